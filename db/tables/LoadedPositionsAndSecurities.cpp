// The plan's records of the tables in LoadedPositionsAndSecurities.h.
#include "db/tables/LoadedPositionsAndSecurities.h"

#include "db/PlannedTableOf.h"
#include "db/TablePlan.h"

namespace db::tables {

constexpr PlannedTable LoadedPositions =
    plannedTable<DBTableLoadedPositionsSrc, DBTableLoadedPositionsDst>();
constexpr PlannedTable LoadedSecurities =
    plannedTable<DBTableLoadedSecuritiesSrc, DBTableLoadedSecuritiesDst>();
constexpr PlannedTable LoadedSecuritiesClientPrices =
    plannedTable<DBTableLoadedSecuritiesClientPricesSrc, DBTableLoadedSecuritiesClientPricesDst>();

}  // namespace db::tables
