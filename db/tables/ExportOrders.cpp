// The plan's record of ExportOrder.
#include "db/tables/ExportOrders.h"

#include "db/PlannedTableOf.h"
#include "db/TablePlan.h"

namespace db::tables {

constexpr PlannedTable ExportOrder = plannedTable<DBTableExportOrderSrc, DBTableExportOrderDst>();

}  // namespace db::tables
