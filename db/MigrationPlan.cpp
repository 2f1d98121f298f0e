#include "db/MigrationPlan.h"

#include <memory>
#include <optional>
#include <span>
#include <stdexcept>

#include "db/Destination.h"
#include "db/PlannedTable.h"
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
void migrateInOrder(std::span<const PlannedTable* const> tables, DBConnection& source,
                    Destination& destination, TableFigures* figures, std::size_t number,
                    Fingerprint* sent, const TableCompleted& tableCompleted, RowsSoFar* rowsSoFar) {
    const std::unique_ptr<TableCopy> pair = tables.front()->build(source, destination);
    if (sent) pair->fingerprintInto(*sent);
    pair->migrate(*figures,
                  {.number = number,
                   .tables = number + tables.size() - 1,
                   .rows = rowsToShow(source, pair->tableName())},
                  rowsSoFar);
    // A run that lost its lock may have let a second run in: it goes no further.
    destination.confirmMigrationLock();
    tableCompleted(number);
    if (tables.size() > 1)
        migrateInOrder(tables.subspan(1), source, destination, figures + 1, number + 1,
                       sent ? sent + 1 : nullptr, tableCompleted, rowsSoFar);
}

}  // namespace

std::vector<TableFigures> planFigures() {
    std::vector<TableFigures> figures(migrationPlan.size());
    for (std::size_t t = 0; t < migrationPlan.size(); ++t)
        figures[t].table = migrationPlan[t]->table;
    return figures;
}

bool runMigrationPlan(DBConnection& source, Destination& destination, const EngineOptions& options,
                      std::vector<TableFigures>& figures,
                      std::vector<SequenceReset>& sequencesReset,
                      const TableCompleted& tableCompleted, RowsSoFar* rowsSoFar) {
    std::vector<Fingerprint> sent(options.verify ? figures.size() : 0);
    if (figures.size() != migrationPlan.size())
        throw std::logic_error("figures are not the plan's");
    migrateInOrder(migrationPlan, source, destination, figures.data(), 1,
                   sent.empty() ? nullptr : sent.data(), tableCompleted, rowsSoFar);
    if (options.resetSequences) resetSequences(destination, sequencesReset);
    if (!options.verify) return true;
    const bool identical = verifyPlan(source, destination, figures, sent);
    warnOfSequencesBehind(destination);
    return identical;
}

}  // namespace db
