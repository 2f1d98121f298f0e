#include "db/MigrationPlan.h"

#include "db/TablePlan.h"

namespace db {

namespace {

// Each pair lives until every later table is done; the pairs are then
// destroyed in reverse order, also when a table fails.
template <class Pair, class... Rest>
void migrateInOrder(DBConnection& source, DBConnection& destination) {
    Pair pair(source, destination);
    migrateTable(pair);
    if constexpr (sizeof...(Rest) > 0) migrateInOrder<Rest...>(source, destination);
}

template <class... Pairs>
void migrate(Plan<Pairs...>, DBConnection& source, DBConnection& destination) {
    migrateInOrder<Pairs...>(source, destination);
}

}  // namespace

RunOutcome runMigrationPlan(DBConnection& source, DBConnection& destination,
                            const Options& options) {
    migrate(MigrationPlan{}, source, destination);
    RunOutcome outcome;
    if (options.verify) outcome.verification = verifyPlan(source, destination);
    return outcome;
}

}  // namespace db
