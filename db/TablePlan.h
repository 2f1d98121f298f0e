// The 22 tables in the order a run copies them. Each table's record is
// built in the source of its unit in db/tables/, one source per table family,
// which alone compiles the table's copy, check and verification.
#pragma once

#include <array>

#include "db/PlannedTable.h"

namespace db {

namespace tables {
extern const PlannedTable SystemData;
extern const PlannedTable GroupDesc;
extern const PlannedTable Clients;
extern const PlannedTable GroupOrders;
extern const PlannedTable Orders;
extern const PlannedTable SecGroups;
extern const PlannedTable SecGrMemb;
extern const PlannedTable SecMinQt;
extern const PlannedTable ImportLog;
extern const PlannedTable LoadedPositions;
extern const PlannedTable RatingAgencies;
extern const PlannedTable RatingScales;
extern const PlannedTable LoadedSecurities;
extern const PlannedTable LoadedSecuritiesClientPrices;
extern const PlannedTable Restrictions;
extern const PlannedTable PoolOrders;
extern const PlannedTable OrdersInPool;
extern const PlannedTable GroupStopOrders;
extern const PlannedTable StopOrders;
extern const PlannedTable GroupNegOrders;
extern const PlannedTable NegOrders;
extern const PlannedTable ExportOrder;
}  // namespace tables

// A table that records identifiers in a map comes before every table that
// translates through it.
// clang-format off
inline constexpr std::array<const PlannedTable*, 22> migrationPlan{
    &tables::SystemData,                              //  1
    &tables::GroupDesc,                               //  2
    &tables::Clients,                                 //  3
    &tables::GroupOrders,                             //  4
    &tables::Orders,                                  //  5
    &tables::SecGroups,                               //  6
    &tables::SecGrMemb,                               //  7
    &tables::SecMinQt,                                //  8
    &tables::ImportLog,                               //  9
    &tables::LoadedPositions,                         // 10
    &tables::RatingAgencies,                          // 11
    &tables::RatingScales,                            // 12
    &tables::LoadedSecurities,                        // 13
    &tables::LoadedSecuritiesClientPrices,            // 14
    &tables::Restrictions,                            // 15
    &tables::PoolOrders,                              // 16
    &tables::OrdersInPool,                            // 17
    &tables::GroupStopOrders,                         // 18
    &tables::StopOrders,                              // 19
    &tables::GroupNegOrders,                          // 20
    &tables::NegOrders,                               // 21
    &tables::ExportOrder,                             // 22
};
// clang-format on

}  // namespace db
