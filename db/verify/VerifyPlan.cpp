#include "db/verify/Verification.h"

#include "db/PlannedTable.h"
#include "db/TablePlan.h"

namespace db {

bool verifyPlan(DBConnection& source, Destination& destination, std::vector<TableFigures>& figures,
                const std::vector<Fingerprint>& sent) {
    for (std::size_t t = 0; t < migrationPlan.size(); ++t)
        figures.at(t).verified =
            migrationPlan[t]->verify(source, destination, figures.at(t), sent.at(t)).identical;
    for (const auto& table : figures)
        if (!table.verified.value_or(false)) return false;
    return true;
}

}  // namespace db
