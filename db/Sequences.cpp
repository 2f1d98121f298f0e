#include "db/Sequences.h"

#include <iostream>
#include <string_view>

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
    const auto rows =
        destination.queryText(std::string("SELECT ") + (s.sequence.increment > 0 ? "max" : "min") +
                              "(" + quotedName(s.sequence.column) + ")::bigint FROM " +
                              destination.schema() + quotedName(s.table));
    return numberOrNone(rows.at(0).at(0));
}

// The value nextval would give now; none once a sequence without CYCLE has
// given its last.
std::optional<std::int64_t> nextValue(Destination& destination, const CopiedSequence& s) {
    const OwnedSequence& q = s.sequence;
    const auto state =
        destination.queryText("SELECT last_value::text, is_called::int FROM " + q.name);
    const std::int64_t last = number(state.at(0).at(0));
    if (state.at(0).at(1) != "1") return last;
    if (const auto next = q.after(last)) return next;
    if (q.cycles) return q.increment > 0 ? q.minimum : q.maximum;
    return std::nullopt;
}

void tell(const std::string& line) {
    std::cout << line << std::flush;
    logger.write(line);
}

}  // namespace

std::optional<std::int64_t> OwnedSequence::after(std::int64_t value) const {
    std::int64_t next = 0;
    if (__builtin_add_overflow(value, increment, &next) || next > maximum || next < minimum)
        return std::nullopt;
    return next;
}

std::vector<OwnedSequence> ownedSequences(Destination& destination,
                                          const std::vector<std::string>& relations) {
    std::string names;
    for (const std::string& relation : relations)
        names += (names.empty() ? "" : ", ") + sqlLiteral(relation);
    // Owned: a serial column's dependency ('a') or an identity's ('i').
    std::vector<OwnedSequence> sequences;
    for (const TextRow& r : destination.queryText(
             "SELECT t.n::text, a.attname, s.oid::text, s.oid::regclass::text, "
             "pg_has_role(s.relowner, 'USAGE')::int, q.seqstart::text, q.seqincrement::text, "
             "q.seqmin::text, q.seqmax::text, q.seqcycle::int FROM unnest(ARRAY[" +
             names +
             "]::text[]) WITH ORDINALITY AS t(relation, n) JOIN pg_depend d ON d.refobjid = "
             "to_regclass(t.relation) AND d.refclassid = 'pg_class'::regclass AND d.classid = "
             "'pg_class'::regclass AND d.deptype IN ('a', 'i') JOIN pg_class s ON s.oid = "
             "d.objid AND s.relkind = 'S' JOIN pg_attribute a ON a.attrelid = d.refobjid AND "
             "a.attnum = d.refobjsubid JOIN pg_sequence q ON q.seqrelid = s.oid ORDER BY t.n, "
             "a.attnum, s.oid"))
        sequences.push_back({static_cast<std::size_t>(number(r.at(0))) - 1, r.at(1).value_or(""),
                             r.at(2).value_or(""), r.at(3).value_or(""), r.at(4) == "1",
                             number(r.at(5)), number(r.at(6)), number(r.at(7)), number(r.at(8)),
                             r.at(9) == "1"});
    return sequences;
}

std::string CopiedSequence::described() const {
    return "sequence " + sequence.name + " of " + quotedName(table) + "." +
           quotedName(sequence.column);
}

std::vector<CopiedSequence> copiedSequences(Destination& destination) {
    struct Written {
        std::string_view table, column;
        std::size_t relation;
    };
    std::vector<Written> written;
    std::vector<std::string> relations;
    // Each column an INSERT of the plan writes.
    for (const PlannedTable* t : migrationPlan) {
        if (t->calls) continue;
        relations.push_back(destination.schema() + quotedName(t->table));
        for (const char* column : t->markerColumns)
            written.push_back({t->table, column, relations.size() - 1});
    }
    const std::vector<OwnedSequence> owned = ownedSequences(destination, relations);
    std::vector<CopiedSequence> sequences;
    for (const Written& w : written)
        for (const OwnedSequence& s : owned)
            if (s.relation == w.relation && s.column == w.column)
                sequences.push_back({std::string(w.table), s});
    return sequences;
}

bool behind(const CopiedSequence& s, std::int64_t next, std::optional<std::int64_t> extreme) {
    if (!extreme) return false;
    return s.sequence.increment > 0 ? next <= *extreme : next >= *extreme;
}

void resetSequences(Destination& destination, std::vector<SequenceReset>& reset) {
    for (const CopiedSequence& s : copiedSequences(destination)) {
        const std::optional<std::int64_t> extreme = extremeOf(destination, s);
        const std::optional<std::int64_t> next = nextValue(destination, s);
        // Only forward: a sequence the operator numbered past the rows keeps its numbers.
        if (!next || !behind(s, *next, extreme)) continue;
        const std::optional<std::int64_t> past = s.sequence.after(*extreme);
        if (!past) {
            tell("Warning: " + s.described() + " cannot be set past its column: the column's " +
                 s.extreme() + " value is " + std::to_string(*extreme) + ", its " +
                 s.sequence.bound() + " " + std::to_string(s.sequence.boundValue()) +
                 "; its next value stays " + std::to_string(*next) + "\n");
            continue;
        }
        destination.queryText("SELECT setval(" + s.sequence.oid + "::oid::regclass, " +
                              std::to_string(*extreme) + ", true)");
        reset.push_back({s.sequence.name, s.table, s.sequence.column, *past});
        tell("Reset " + s.described() + ": next value " + std::to_string(*past) + "\n");
    }
}

void warnOfSequencesBehind(Destination& destination) {
    for (const CopiedSequence& s : copiedSequences(destination)) {
        const std::optional<std::int64_t> next = nextValue(destination, s);
        const std::optional<std::int64_t> extreme = extremeOf(destination, s);
        if (next && behind(s, *next, extreme))
            tell("Warning: " + s.described() + " is behind its column: its next value is " +
                 std::to_string(*next) + ", the column's " + s.extreme() + " value " +
                 std::to_string(*extreme) + "; --reset-sequences sets it past the copied values\n");
    }
}

}  // namespace db
