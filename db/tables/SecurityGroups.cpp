// The plan's records of the tables in SecurityGroups.h.
#include "db/tables/SecurityGroups.h"

#include "db/PlannedTableOf.h"
#include "db/TablePlan.h"

namespace db::tables {

constexpr PlannedTable SecGroups = plannedTable<DBTableSecGroupsSrc, DBTableSecGroupsDst>();
constexpr PlannedTable SecGrMemb = plannedTable<DBTableSecGrMembSrc, DBTableSecGrMembDst>();
constexpr PlannedTable SecMinQt = plannedTable<DBTableSecMinQtSrc, DBTableSecMinQtDst>();

}  // namespace db::tables
