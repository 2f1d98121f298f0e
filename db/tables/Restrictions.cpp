// The plan's record of Restrictions.
#include "db/tables/Restrictions.h"

#include "db/PlannedTableOf.h"
#include "db/TablePlan.h"

namespace db::tables {

constexpr PlannedTable Restrictions =
    plannedTable<DBTableRestrictionsSrc, DBTableRestrictionsDst>();

}  // namespace db::tables
