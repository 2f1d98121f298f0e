#include "db/MigrationPlan.h"

#include <stdexcept>

#include "db/TablePlan.h"
#include "db/verify/Verification.h"

namespace db {

namespace {

// Each pair lives until every later table is done; the pairs are then
// destroyed in reverse order, also when a table fails.
template <class Pair, class... Rest>
void migrateInOrder(DBConnection& source, DBConnection& destination, TableFigures* figures) {
    Pair pair(source, destination);
    migrateTable(pair, *figures);
    if constexpr (sizeof...(Rest) > 0) migrateInOrder<Rest...>(source, destination, figures + 1);
}

template <class... Pairs>
void migrate(Plan<Pairs...>, DBConnection& source, DBConnection& destination,
             std::vector<TableFigures>& figures) {
    if (figures.size() != sizeof...(Pairs)) throw std::logic_error("figures are not the plan's");
    migrateInOrder<Pairs...>(source, destination, figures.data());
}

template <class... Pairs>
std::vector<TableFigures> figuresOf(Plan<Pairs...>) {
    std::vector<TableFigures> figures(sizeof...(Pairs));
    std::size_t t = 0;
    ((figures[t++].table = PairTypes<Pairs>::Dst::writing.table), ...);
    return figures;
}

}  // namespace

std::vector<TableFigures> planFigures() {
    return figuresOf(MigrationPlan{});
}

bool runMigrationPlan(DBConnection& source, DBConnection& destination, const EngineOptions& options,
                      std::vector<TableFigures>& figures,
                      std::vector<SequenceReset>& sequencesReset) {
    migrate(MigrationPlan{}, source, destination, figures);
    if (options.resetSequences) resetSequences(destination, sequencesReset);
    if (!options.verify) return true;
    const bool identical = verifyPlan(source, destination, figures);
    warnOfSequencesBehind(destination);
    return identical;
}

}  // namespace db
