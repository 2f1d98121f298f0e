// The plan's records of the tables in StopOrders.h.
#include "db/tables/StopOrders.h"

#include "db/PlannedTableOf.h"
#include "db/TablePlan.h"

namespace db::tables {

constexpr PlannedTable GroupStopOrders =
    plannedTable<DBTableGroupStopOrdersSrc, DBTableGroupStopOrdersDst>();
constexpr PlannedTable StopOrders = plannedTable<DBTableStopOrdersSrc, DBTableStopOrdersDst>();

}  // namespace db::tables
