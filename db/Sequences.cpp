#include "db/Sequences.h"

#include <iostream>

#include "app/Logger.h"
#include "db/Destination.h"
#include "db/PlannedTable.h"
#include "db/SqlText.h"
#include "db/TablePlan.h"
#include "odbc/DBConnection.h"
#include "odbc/Query.h"

namespace db {

namespace {

std::int64_t number(const std::optional<std::string>& text) {
    return std::stoll(text.value_or("0"));
}

std::optional<std::int64_t> numberOrNone(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::stoll(*text);
}

// The column's extreme value in the destination, none for an empty table.
std::optional<std::int64_t> extremeOf(Destination& destination, const CopiedSequence& s) {
    const auto rows = destination.queryText(
        std::string("SELECT ") + (s.increment > 0 ? "max" : "min") + "(" + quotedName(s.column) +
        ")::bigint FROM " + destination.schema() + quotedName(s.table));
    return numberOrNone(rows.at(0).at(0));
}

void tell(const std::string& line) {
    std::cout << line << std::flush;
    logger.write(line);
}

}  // namespace

std::string CopiedSequence::described() const {
    return "sequence " + name + " of " + quotedName(table) + "." + quotedName(column);
}

std::vector<CopiedSequence> copiedSequences(Destination& destination) {
    std::string written;
    std::size_t position = 0;
    // Each column an INSERT of the plan writes.
    for (const PlannedTable* t : migrationPlan) {
        if (t->calls) continue;
        for (const char* column : t->markerColumns) {
            written += position ? ", (" : "(";
            written += std::to_string(++position) + ", " + sqlLiteral(t->table) + ", " +
                       sqlLiteral(column) + ", " +
                       sqlLiteral(destination.schema() + quotedName(t->table)) + ")";
        }
    }
    // Owned: a serial column's dependency ('a') or an identity's ('i').
    std::vector<CopiedSequence> sequences;
    for (const TextRow& r : destination.queryText(
             "SELECT w.t, w.c, s.oid::text, s.oid::regclass::text, q.seqstart::text, "
             "q.seqincrement::text FROM (VALUES " +
             written +
             ") AS w(n, t, c, r) JOIN pg_attribute a ON a.attrelid = to_regclass(w.r) AND "
             "a.attname = w.c JOIN pg_depend d ON d.refclassid = 'pg_class'::regclass AND "
             "d.refobjid = a.attrelid AND d.refobjsubid = a.attnum AND d.classid = "
             "'pg_class'::regclass AND d.deptype IN ('a', 'i') JOIN pg_class s ON s.oid = "
             "d.objid AND s.relkind = 'S' JOIN pg_sequence q ON q.seqrelid = s.oid ORDER BY "
             "w.n, s.oid"))
        sequences.push_back({r.at(0).value_or(""), r.at(1).value_or(""), r.at(2).value_or(""),
                             r.at(3).value_or(""), number(r.at(4)), number(r.at(5))});
    return sequences;
}

bool behind(const CopiedSequence& s, std::int64_t next, std::optional<std::int64_t> extreme) {
    if (!extreme) return false;
    return s.increment > 0 ? next <= *extreme : next >= *extreme;
}

void resetSequences(Destination& destination, std::vector<SequenceReset>& reset) {
    for (const CopiedSequence& s : copiedSequences(destination)) {
        const std::optional<std::int64_t> extreme = extremeOf(destination, s);
        // An empty table's sequence starts afresh.
        const std::string value = std::to_string(extreme.value_or(s.start));
        destination.queryText("SELECT setval(" + s.oid + "::oid::regclass, " + value + ", " +
                              (extreme ? "true" : "false") + ")");
        const std::int64_t next = extreme ? *extreme + s.increment : s.start;
        reset.push_back({s.name, s.table, s.column, next});
        tell("Reset " + s.described() + ": next value " + std::to_string(next) + "\n");
    }
}

void warnOfSequencesBehind(Destination& destination) {
    for (const CopiedSequence& s : copiedSequences(destination)) {
        const auto state =
            destination.queryText("SELECT last_value::text, is_called::int FROM " + s.name);
        const std::int64_t last = number(state.at(0).at(0));
        const std::int64_t next = state.at(0).at(1) == "1" ? last + s.increment : last;
        const std::optional<std::int64_t> extreme = extremeOf(destination, s);
        if (behind(s, next, extreme))
            tell("Warning: " + s.described() + " is behind its column: its next value is " +
                 std::to_string(next) + ", the column's " + s.extreme() + " value " +
                 std::to_string(*extreme) + "; --reset-sequences sets it past the copied values\n");
    }
}

}  // namespace db
