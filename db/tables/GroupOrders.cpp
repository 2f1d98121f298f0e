// The plan's records of the tables in GroupOrders.h.
#include "db/tables/GroupOrders.h"

#include "db/PlannedTableOf.h"
#include "db/TablePlan.h"

namespace db::tables {

constexpr PlannedTable GroupOrders = plannedTable<DBTableGroupOrdersSrc, DBTableGroupOrdersDst>();
constexpr PlannedTable Orders = plannedTable<DBTableOrdersSrc, DBTableOrdersDst>();

}  // namespace db::tables
