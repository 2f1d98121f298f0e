// The plan's records of the tables in OrderPools.h.
#include "db/tables/OrderPools.h"

#include "db/PlannedTableOf.h"
#include "db/TablePlan.h"

namespace db::tables {

constexpr PlannedTable PoolOrders = plannedTable<DBTablePoolOrdersSrc, DBTablePoolOrdersDst>();
constexpr PlannedTable OrdersInPool =
    plannedTable<DBTableOrdersInPoolSrc, DBTableOrdersInPoolDst>();

}  // namespace db::tables
