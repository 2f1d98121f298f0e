#include "db/check/PlanCheck.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>
#include <tuple>

#include "db/Destination.h"
#include "db/Sequences.h"
#include "db/SqlText.h"
#include "db/TablePlan.h"
#include "db/check/Checker.h"
#include "db/check/Estimate.h"
#include "odbc/Diagnostics.h"
#include "odbc/LockHolders.h"
#include "odbc/MigrationLock.h"
#include "odbc/Query.h"
#include "odbc/StatementHandle.h"

namespace db {

namespace check {

std::string typeColumns(const std::string& type, const std::string& typmod) {
    return "format_type(" + type + ", " + typmod +
           "), format_type(b.oid, b.typmod), t.typname, t.typcategory, CASE WHEN b.typmod < 0 "
           "THEN -1 WHEN t.typname IN ('varchar', 'bpchar') THEN b.typmod - 4 ELSE b.typmod END";
}
std::string baseTypeJoin(const std::string& type, const std::string& typmod) {
    return " CROSS JOIN LATERAL (WITH RECURSIVE d(oid, typmod, nn, hasdef, depth) AS (SELECT " +
           type + ", " + typmod +
           ", false, false, 0 UNION ALL SELECT t.typbasetype, CASE WHEN d.typmod >= 0 THEN "
           "d.typmod ELSE t.typtypmod END, d.nn OR t.typnotnull, d.hasdef OR t.typdefaultbin IS "
           "NOT NULL, d.depth + 1 FROM d JOIN pg_type t ON t.oid = d.oid WHERE t.typtype = 'd') "
           "SELECT * FROM d ORDER BY depth DESC LIMIT 1) b JOIN pg_type t ON t.oid = b.oid";
}
Type typeOf(const TextRow& r, std::size_t at) {
    return {r[at].value_or(""), r[at + 1].value_or(""), r[at + 2].value_or(""),
            r[at + 3].value_or(" ")[0], std::stoi(r[at + 4].value_or("-1"))};
}

const char* const defaultSequenceJoin =
    " LEFT JOIN LATERAL (SELECT d.refobjid AS oid FROM pg_attrdef ad JOIN pg_depend d ON "
    "d.classid = 'pg_attrdef'::regclass AND d.objid = ad.oid AND d.refclassid = "
    "'pg_class'::regclass JOIN pg_class q ON q.oid = d.refobjid AND q.relkind = 'S' WHERE "
    "ad.adrelid = a.attrelid AND ad.adnum = a.attnum LIMIT 1) ds ON true";

std::vector<OwnedSequence> ownedSequences(SQLHDBC hdbc, const std::string& tableOids) {
    std::vector<OwnedSequence> found;
    for (const TextRow& r : queryText(
             hdbc,
             "SELECT d.refobjid::text, s.oid::regclass::text, a.attname, s.oid::text, "
             "pg_has_role(s.relowner, 'USAGE')::int FROM pg_depend d JOIN pg_class s ON s.oid = "
             "d.objid AND s.relkind = 'S' JOIN pg_attribute a ON a.attrelid = d.refobjid AND "
             "a.attnum = d.refobjsubid WHERE d.classid = 'pg_class'::regclass AND d.refclassid = "
             "'pg_class'::regclass AND d.deptype IN ('a', 'i') AND d.refobjid IN (" +
                 tableOids + ") ORDER BY 1, 2"))
        found.push_back({r[0].value_or(""), r[1].value_or(""), r[2].value_or(""), r[3].value_or(""),
                         r[4] == "1"});
    return found;
}

namespace {

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

}  // namespace

void Checker::finish() {
    current = nullptr;
    checkForeignKeys();
    checkSessions();
    if (!options.resetSequences) warnOfSequencesLeftBehind();
    if (!report.ready()) {
        std::cout << "Not ready: " << report.problems.size() << " problems" << std::endl;
        return;
    }
    std::int64_t rows = 0;
    for (std::size_t t = 0; t < report.tables.size(); ++t) {
        loads[t].rows = report.tables[t].rowsToCopy;
        rows += loads[t].rows;
    }
    const bool batches = destination.transactions() == Transactions::Single;
    report.estimatedSeconds = estimatedSeconds(destination, loads, batches);
    std::cout << "Ready: " << report.tables.size() << " tables, " << rows << " rows to copy; about "
              << duration(*report.estimatedSeconds) << std::endl;
}

void Checker::problem(const std::string& text) {
    std::cout << "Problem: " << text << std::endl;
    report.problems.push_back(text);
    if (current) current->problems.push_back(text);
}

void Checker::warning(const std::string& text) {
    std::cout << "Warning: " << text << std::endl;
    report.warnings.push_back(text);
}

std::string Checker::relationKind(const std::string& relkind) {
    static const std::map<std::string, std::string> kinds{
        {"v", "a view"},     {"m", "a materialized view"}, {"f", "a foreign table"},
        {"S", "a sequence"}, {"c", "a composite type"},    {"i", "an index"},
        {"I", "an index"},   {"t", "a TOAST table"}};
    const auto it = kinds.find(relkind);
    return it == kinds.end() ? "a relation of kind " + relkind : it->second;
}

void Checker::checkRestartedSequences(const std::vector<OwnedSequence>& sequences,
                                      const std::string& table) {
    for (const OwnedSequence& s : sequences) {
        lockable.push_back(s.oid);
        if (!s.owned)
            problem("the login does not own sequence " + s.name + " of table " + table +
                    ", which the run's TRUNCATE ... RESTART IDENTITY restarts: it would fail "
                    "with 42501");
    }
}

void Checker::cannotReadBack(const std::string& table, bool runConfirmsIds) {
    const std::string text = "the login may not SELECT from destination table " + table +
                             (runConfirmsIds ? ": the run reads back the identifiers it predicts"
                                             : ": --verify reads it back");
    if (options.verify || runConfirmsIds)
        problem(text);
    else
        warning(text);
}

void Checker::checkPredictedIdentity(const std::string& oid, const std::string& table,
                                     const std::string& name) {
    const auto found = queryText(
        destination.hdbc(),
        "SELECT a.attidentity::text, ds.oid::regclass::text, o.oid::regclass::text, "
        "ps.seqstart::text, ps.seqincrement::text FROM pg_attribute a" +
            std::string(defaultSequenceJoin) +
            " LEFT JOIN LATERAL (SELECT d.objid AS oid FROM pg_depend d JOIN pg_class q ON "
            "q.oid = d.objid AND q.relkind = 'S' WHERE d.classid = 'pg_class'::regclass AND "
            "d.refclassid = 'pg_class'::regclass AND d.refobjid = a.attrelid AND "
            "d.refobjsubid = a.attnum AND d.deptype IN ('a', 'i') LIMIT 1) o ON true LEFT "
            "JOIN pg_sequence ps ON ps.seqrelid = o.oid WHERE a.attrelid = " +
            oid + " AND a.attname = " + sqlLiteral(name) + " AND NOT a.attisdropped");
    if (found.empty()) return;  // a missing column is named as such
    const TextRow& r = found[0];
    const std::string column = "destination column " + table + "." + quotedName(name);
    const std::string predicted =
        ": the run predicts 1, 2, 3, ... in the order it inserts "
        "the rows";
    const std::string identity = r[0].value_or("");
    const std::optional<std::string>& taken = r[1];
    const std::optional<std::string>& own = r[2];
    if (identity.empty() && !taken) {
        problem(column + " has no identity or sequence of its own" + predicted);
    } else if (identity.empty() && taken != own) {
        problem(column + " takes its values from sequence " + *taken +
                ", which it does not own: TRUNCATE ... RESTART IDENTITY does not restart it, "
                "and the run predicts 1, 2, 3, ... in the order it inserts the rows");
    } else if (own && (r[3] != "1" || r[4] != "1")) {
        problem(column + " takes its values from sequence " + *own + ", which starts at " +
                r[3].value_or("") + " and grows by " + r[4].value_or("") + predicted);
    }
}

void Checker::checkForeignKeys() {
    if (planned.empty()) return;
    std::vector<std::string> plannedOids, cascading;
    for (const auto& [oid, table] : planned) {
        plannedOids.push_back(oid);
        if (table.truncation == Truncation::RestartIdentityCascade) cascading.push_back(oid);
    }
    struct Reached {
        std::string name;
        bool mayTruncate, maySelect;
        // Counted once, for the first of its foreign keys.
        std::optional<long long> rows = std::nullopt;
    };
    std::map<std::string, Reached> reached;  // by oid
    if (!cascading.empty())
        for (const TextRow& r : queryText(
                 destination.hdbc(),
                 "WITH RECURSIVE emptied(oid) AS (SELECT unnest(ARRAY[" + joined(cascading) +
                     "]::oid[]) UNION SELECT con.conrelid FROM pg_constraint con JOIN emptied "
                     "e ON con.confrelid = e.oid WHERE con.contype = 'f') SELECT e.oid::text, "
                     "e.oid::regclass::text, has_table_privilege(e.oid, 'TRUNCATE')::int, "
                     "has_table_privilege(e.oid, 'SELECT')::int FROM emptied e WHERE e.oid "
                     "NOT IN (" +
                     joined(plannedOids) + ") ORDER BY 2"))
            reached[r[0].value_or("")] = {r[1].value_or(""), r[2] == "1", r[3] == "1"};
    std::vector<std::string> ontoOids = plannedOids;
    std::map<std::string, std::vector<OwnedSequence>> restarted;  // by table oid
    if (!reached.empty()) {
        for (const auto& [oid, table] : reached) ontoOids.push_back(oid);
        std::vector<std::string> reachedOids(ontoOids.begin() + plannedOids.size(), ontoOids.end());
        for (OwnedSequence& s : ownedSequences(destination.hdbc(), joined(reachedOids)))
            restarted[s.table].push_back(std::move(s));
    }
    for (const TextRow& r :
         queryText(destination.hdbc(),
                   "SELECT con.conname, con.conrelid::regclass::text, con.conrelid::text, "
                   "con.confrelid::text, con.confrelid::regclass::text FROM pg_constraint con "
                   "WHERE con.contype = 'f' AND con.conrelid <> con.confrelid AND "
                   "con.confrelid IN (" +
                       joined(ontoOids) + ") ORDER BY 2, 1")) {
        const std::string from = r[1].value_or(""), fromOid = r[2].value_or("");
        const auto onto = planned.find(r[3].value_or(""));
        if (onto != planned.end() && onto->second.truncation == Truncation::RestartIdentity) {
            problem("foreign key " + quotedName(r[0].value_or("")) + " of table " + from +
                    " refers to " + quotedName(onto->second.table) +
                    ", which the run empties without CASCADE: its TRUNCATE would fail "
                    "with 0A000");
            continue;
        }
        const auto outside = reached.find(fromOid);
        if (outside == reached.end()) continue;
        std::optional<long long>& counted = outside->second.rows;
        if (outside->second.maySelect && !counted)
            counted = queryNumber(destination.hdbc(), "SELECT COUNT(*) FROM " + from);
        const std::string rows =
            counted ? "its " + std::to_string(*counted) + " rows" : "all its rows";
        std::vector<std::string> sequences;
        for (const OwnedSequence& s : restarted[fromOid])
            sequences.push_back(s.name + " (column " + quotedName(s.column) + ")");
        warning("table " + from + " refers to " +
                (onto != planned.end() ? quotedName(onto->second.table) : r[4].value_or("")) +
                ", which the run empties with CASCADE: " + rows + " will be deleted" +
                (sequences.empty()
                     ? ""
                     : std::string(" and its sequence") + (sequences.size() == 1 ? " " : "s ") +
                           joined(sequences) + " restarted"));
    }
    for (const auto& [oid, table] : reached) {
        lockable.push_back(oid);
        if (!table.mayTruncate)
            problem("the login may not TRUNCATE table " + table.name +
                    ", which the run empties with CASCADE: the run would fail with 42501");
        checkRestartedSequences(restarted[oid], table.name);
    }
}

void Checker::checkSessions() {
    if (migrationLockTaken(destination)) {
        const auto holders = advisoryLockHolders(destination.hdbc(), migrationLockKey);
        problem("another migration holds the destination lock" +
                (holders.empty() ? std::string() : ": " + describeHolder(holders.front())));
    }
    for (const LockHolder& h : lockHolders(destination.hdbc(), lockable))
        problem("another session holds a lock on " + h.relation + " (" + describeHolder(h) +
                "): the run would wait at its TRUNCATE for as long as that lock is held");
}

void Checker::warnOfSequencesLeftBehind() {
    Destination writer(destination);
    for (const CopiedSequence& s : copiedSequences(writer)) {
        std::optional<std::int64_t> extreme;
        try {
            const auto rows = queryText(
                source.hdbc(), std::string("SELECT ") + (s.increment > 0 ? "MAX" : "MIN") + "([" +
                                   s.column + "]) FROM " + source.schema() + "[" + s.table + "]");
            if (!rows.empty() && !rows[0].empty() && rows[0][0]) extreme = std::stoll(*rows[0][0]);
        } catch (const std::exception&) {
            continue;  // the source table's own problem is named already
        }
        if (behind(s, s.start, extreme))
            warning(s.described() + " would be left behind its column: the run restarts it at " +
                    std::to_string(s.start) + ", and the source's " + s.extreme() + " " + s.column +
                    " is " + std::to_string(*extreme) +
                    "; --reset-sequences sets it past the copied values");
    }
}

}  // namespace check

CheckReport checkPlan(DBConnection& source, DBConnection& destination,
                      const EngineOptions& options) {
    check::Checker checker(source, destination, options);
    checker.report.tables.reserve(migrationPlan.size());
    for (const PlannedTable* table : migrationPlan) table->check(checker);
    checker.finish();
    return checker.report;
}

}  // namespace db
