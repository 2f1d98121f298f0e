// The plan's records of the tables in Ratings.h.
#include "db/tables/Ratings.h"

#include "db/PlannedTableOf.h"
#include "db/TablePlan.h"

namespace db::tables {

constexpr PlannedTable RatingAgencies =
    plannedTable<DBTableRatingAgenciesSrc, DBTableRatingAgenciesDst>();
constexpr PlannedTable RatingScales =
    plannedTable<DBTableRatingScalesSrc, DBTableRatingScalesDst>();

}  // namespace db::tables
