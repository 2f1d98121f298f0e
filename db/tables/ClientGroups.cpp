// The plan's records of the tables in ClientGroups.h.
#include "db/tables/ClientGroups.h"

#include "db/PlannedTableOf.h"
#include "db/TablePlan.h"

namespace db::tables {

constexpr PlannedTable GroupDesc = plannedTable<DBTableGroupDescSrc, DBTableGroupDescDst>();
constexpr PlannedTable Clients = plannedTable<DBTableClientsSrc, DBTableClientsDst>();

}  // namespace db::tables
