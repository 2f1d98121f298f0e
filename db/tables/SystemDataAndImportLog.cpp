// The plan's records of the tables in SystemDataAndImportLog.h.
#include "db/tables/SystemDataAndImportLog.h"

#include "db/PlannedTableOf.h"
#include "db/TablePlan.h"

namespace db::tables {

constexpr PlannedTable SystemData = plannedTable<DBTableSystemDataSrc, DBTableSystemDataDst>();
constexpr PlannedTable ImportLog = plannedTable<DBTableImportLogSrc, DBTableImportLogDst>();

}  // namespace db::tables
