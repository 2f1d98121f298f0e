// The fixed plan of tables a run copies, in order.
#pragma once

class DBConnection;

namespace db {

// Copies every table of the plan; returns when the last one is done.
void runMigrationPlan(DBConnection& source, DBConnection& destination);

}  // namespace db
