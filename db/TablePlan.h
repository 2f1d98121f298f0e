// The 22 tables in the order a run copies them, as a list of types. Each
// pair's reader and writer come from a unit in db/tables/, one header per
// table family.
#pragma once

#include <type_traits>
#include <utility>

#include "db/MigrateTable.h"
#include "db/tables/ClientGroups.h"
#include "db/tables/ExportOrders.h"
#include "db/tables/GroupOrders.h"
#include "db/tables/LoadedPositionsAndSecurities.h"
#include "db/tables/NegotiatedOrders.h"
#include "db/tables/OrderPools.h"
#include "db/tables/Ratings.h"
#include "db/tables/Restrictions.h"
#include "db/tables/SecurityGroups.h"
#include "db/tables/StopOrders.h"
#include "db/tables/SystemDataAndImportLog.h"

namespace db {

template <class... Pairs>
struct Plan {};

// A pair's reader and writer types, for what handles a table without
// building its pair: the check and the verification.
template <class Pair>
struct PairTypes;
template <class S, class D>
struct PairTypes<TablePair<S, D>> {
    using Src = S;
    using Dst = D;
    // The row record the reader fills and the writer sends.
    using Row = std::remove_reference_t<decltype(*std::declval<S&>().read())>;
};

// A table that records identifiers in a map comes before every table that
// translates through it.
// clang-format off
using MigrationPlan = Plan<
    TablePair<DBTableSystemDataSrc, DBTableSystemDataDst>,                         //  1
    TablePair<DBTableGroupDescSrc, DBTableGroupDescDst>,                           //  2
    TablePair<DBTableClientsSrc, DBTableClientsDst>,                               //  3
    TablePair<DBTableGroupOrdersSrc, DBTableGroupOrdersDst>,                       //  4
    TablePair<DBTableOrdersSrc, DBTableOrdersDst>,                                 //  5
    TablePair<DBTableSecGroupsSrc, DBTableSecGroupsDst>,                           //  6
    TablePair<DBTableSecGrMembSrc, DBTableSecGrMembDst>,                           //  7
    TablePair<DBTableSecMinQtSrc, DBTableSecMinQtDst>,                             //  8
    TablePair<DBTableImportLogSrc, DBTableImportLogDst>,                           //  9
    TablePair<DBTableLoadedPositionsSrc, DBTableLoadedPositionsDst>,               // 10
    TablePair<DBTableRatingAgenciesSrc, DBTableRatingAgenciesDst>,                 // 11
    TablePair<DBTableRatingScalesSrc, DBTableRatingScalesDst>,                     // 12
    TablePair<DBTableLoadedSecuritiesSrc, DBTableLoadedSecuritiesDst>,             // 13
    TablePair<DBTableLoadedSecuritiesClientPricesSrc,
              DBTableLoadedSecuritiesClientPricesDst>,                             // 14
    TablePair<DBTableRestrictionsSrc, DBTableRestrictionsDst>,                     // 15
    TablePair<DBTablePoolOrdersSrc, DBTablePoolOrdersDst>,                         // 16
    TablePair<DBTableOrdersInPoolSrc, DBTableOrdersInPoolDst>,                     // 17
    TablePair<DBTableGroupStopOrdersSrc, DBTableGroupStopOrdersDst>,               // 18
    TablePair<DBTableStopOrdersSrc, DBTableStopOrdersDst>,                         // 19
    TablePair<DBTableGroupNegOrdersSrc, DBTableGroupNegOrdersDst>,                 // 20
    TablePair<DBTableNegOrdersSrc, DBTableNegOrdersDst>,                           // 21
    TablePair<DBTableExportOrderSrc, DBTableExportOrderDst>                        // 22
>;
// clang-format on

}  // namespace db
