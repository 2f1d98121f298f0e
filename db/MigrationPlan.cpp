#include "db/MigrationPlan.h"

#include <optional>
#include <stdexcept>

#include "db/Destination.h"
#include "db/ProgressLine.h"
#include "db/SqlText.h"
#include "db/TablePlan.h"
#include "db/verify/Verification.h"
#include "odbc/DBConnection.h"
#include "odbc/Query.h"

namespace db {

namespace {

// The table's rows for the progress line, counted just before they are
// read; none where the count fails, and none asked for without a line to show.
std::optional<std::uint64_t> rowsToShow(DBConnection& source, const std::string& table) {
    if (!ProgressLine::shown()) return std::nullopt;
    try {
        const long long rows = queryNumber(source.hdbc(), sourceRowCount(source.schema(), table));
        if (rows >= 0) return static_cast<std::uint64_t>(rows);
    } catch (const std::exception&) {
        // The copy does not need it: the line goes without a total.
    }
    return std::nullopt;
}

// Each pair lives until every later table is done; the pairs are then
// destroyed in reverse order, also when a table fails. `number` counts from
// 1. `sent`, when the copy is to be verified, takes each table's rows as sent.
template <class Pair, class... Rest>
void migrateInOrder(DBConnection& source, Destination& destination, TableFigures* figures,
                    std::size_t number, Fingerprint* sent, const TableCompleted& tableCompleted,
                    RowsSoFar* rowsSoFar) {
    Pair pair(source, destination);
    if (sent) pair.dst.fingerprintInto(*sent);
    migrateTable(pair, *figures,
                 {.number = number,
                  .tables = number + sizeof...(Rest),
                  .rows = rowsToShow(source, pair.src.tableName())},
                 rowsSoFar);
    tableCompleted(number);
    if constexpr (sizeof...(Rest) > 0)
        migrateInOrder<Rest...>(source, destination, figures + 1, number + 1,
                                sent ? sent + 1 : nullptr, tableCompleted, rowsSoFar);
}

template <class... Pairs>
void migrate(Plan<Pairs...>, DBConnection& source, Destination& destination,
             std::vector<TableFigures>& figures, std::vector<Fingerprint>& sent,
             const TableCompleted& tableCompleted, RowsSoFar* rowsSoFar) {
    if (figures.size() != sizeof...(Pairs) || (!sent.empty() && sent.size() != sizeof...(Pairs)))
        throw std::logic_error("figures are not the plan's");
    migrateInOrder<Pairs...>(source, destination, figures.data(), 1,
                             sent.empty() ? nullptr : sent.data(), tableCompleted, rowsSoFar);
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

bool runMigrationPlan(DBConnection& source, Destination& destination, const EngineOptions& options,
                      std::vector<TableFigures>& figures,
                      std::vector<SequenceReset>& sequencesReset,
                      const TableCompleted& tableCompleted, RowsSoFar* rowsSoFar) {
    std::vector<Fingerprint> sent(options.verify ? figures.size() : 0);
    migrate(MigrationPlan{}, source, destination, figures, sent, tableCompleted, rowsSoFar);
    if (options.resetSequences) resetSequences(destination, sequencesReset);
    if (!options.verify) return true;
    const bool identical = verifyPlan(source, destination, figures, sent);
    warnOfSequencesBehind(destination);
    return identical;
}

}  // namespace db
