#include "db/MigrationPlan.h"

#include "odbc/DBConnection.h"

namespace db {

void runMigrationPlan(DBConnection&, DBConnection&) {}

}  // namespace db
