// The plan's records of the tables in NegotiatedOrders.h.
#include "db/tables/NegotiatedOrders.h"

#include "db/PlannedTableOf.h"
#include "db/TablePlan.h"

namespace db::tables {

constexpr PlannedTable GroupNegOrders =
    plannedTable<DBTableGroupNegOrdersSrc, DBTableGroupNegOrdersDst>();
constexpr PlannedTable NegOrders = plannedTable<DBTableNegOrdersSrc, DBTableNegOrdersDst>();

}  // namespace db::tables
