#include "db/check/PlanCheck.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <optional>

#include "db/ConsoleFigures.h"
#include "db/Destination.h"
#include "db/PlannedTable.h"
#include "db/Sequences.h"
#include "db/SqlText.h"
#include "db/TablePlan.h"
#include "db/check/CheckedTable.h"
#include "db/check/Estimate.h"
#include "odbc/Diagnostics.h"
#include "odbc/LockHolders.h"
#include "odbc/MigrationLock.h"
#include "odbc/Query.h"
#include "odbc/StatementHandle.h"

namespace db {

namespace {

// What a source column of this SQL type can be read into.
bool fitsText(SQLSMALLINT type) {
    return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR ||
           type == SQL_WCHAR || type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR;
}
bool fitsInteger(SQLSMALLINT type) {
    return type == SQL_INTEGER || type == SQL_SMALLINT || type == SQL_TINYINT || type == SQL_BIT;
}
bool fitsDouble(SQLSMALLINT type) {
    return type == SQL_DOUBLE || type == SQL_FLOAT || type == SQL_REAL || type == SQL_NUMERIC ||
           type == SQL_DECIMAL || type == SQL_BIGINT || fitsInteger(type);
}

using Kind = CheckedField::Kind;

bool sourceFits(const CheckedField& field, SQLSMALLINT type) {
    if (field.kind == Kind::Text)
        return fitsText(type);
    else if (field.kind == Kind::Double)
        return fitsDouble(type);
    else
        return fitsInteger(type);
}

const char* fieldKind(const CheckedField& field) {
    if (field.kind == Kind::Text)
        return "a text";
    else if (field.kind == Kind::Double)
        return "a double";
    else
        return "an integer";
}

// A destination column or procedure argument's type, a domain seen through
// to its base type: a column of a domain has no type modifier of its own,
// the first one on the way down counts.
struct Type {
    std::string shown, base, name;  // as declared, the base type, the base's type name
    char category;
    int length;  // of a text, or numeric's modifier; -1 when unbounded

    std::string described() const {
        return base == shown ? shown : shown + ", a domain over " + base;
    }
};

// The select list that typeOf reads, over the join below; `b.nn` and
// `b.hasdef` say whether a domain on the way is NOT NULL or has a default.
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

// The sequence that a column's default takes its values from, as `ds`.
const char* const defaultSequenceJoin =
    " LEFT JOIN LATERAL (SELECT d.refobjid AS oid FROM pg_attrdef ad JOIN pg_depend d ON "
    "d.classid = 'pg_attrdef'::regclass AND d.objid = ad.oid AND d.refclassid = "
    "'pg_class'::regclass JOIN pg_class q ON q.oid = d.refobjid AND q.relkind = 'S' WHERE "
    "ad.adrelid = a.attrelid AND ad.adnum = a.attnum LIMIT 1) ds ON true";

// A destination column or procedure argument of this type takes the field:
// a text of at least its characters, stored as it comes, or a number that
// holds it exactly. An enum takes a text as the default run sends it.
std::string destinationRefuses(const CheckedField& field, const Type& type) {
    if (field.kind == Kind::Text) {
        if (type.category != 'S' && type.category != 'E') return "which does not take a text";
        if (type.name == "bpchar")
            return "which pads a text with spaces: the copy would not be the source";
        if (type.name == "name")
            return "which keeps at most 63 bytes of a text: the copy would not be the source";
        if (type.length >= 0 && static_cast<std::size_t>(type.length) < field.characters)
            return "shorter than the " + counted(field.characters, "character") + " it may get";
    } else {
        const bool exact =
            type.name == "float8" || (type.name == "numeric" && type.length < 0) ||
            (field.kind == Kind::Integer && (type.name == "int4" || type.name == "int8"));
        if (!exact) return std::string("which does not take ") + fieldKind(field) + " exactly";
    }
    return "";
}

// The sequences owned by columns of the tables given by oid, which their
// TRUNCATE ... RESTART IDENTITY restarts: only their owner may.
struct OwnedSequence {
    std::string table, name, column, oid;
    bool owned;  // by the login, or a role whose rights it has
};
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

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

class Checker {
public:
    Checker(DBConnection& source, DBConnection& destination, const EngineOptions& options,
            const SessionFindings& sessions)
        : source(source), destination(destination), options(options), sessions(sessions) {}

    void table(const CheckedTable& t) {
        current = &report.tables.emplace_back();
        current->table = t.table;
        loads.push_back(loadOf(t));
        checkSource(t);
        checkDestination(t);
    }

    void finish() {
        current = nullptr;
        checkForeignKeys();
        checkSessions();
        if (!options.resetSequences) warnOfSequencesLeftBehind();
        if (!report.ready()) {
            std::cout << "Not ready: " << counted(report.problems.size(), "problem") << std::endl;
            return;
        }
        std::int64_t rows = 0;
        for (std::size_t t = 0; t < report.tables.size(); ++t) {
            loads[t].rows = report.tables[t].rowsToCopy;
            rows += loads[t].rows;
        }
        const bool batches = destination.transactions() == Transactions::Single;
        report.estimatedSeconds = estimatedSeconds(destination, loads, batches);
        std::cout << "Ready: " << counted(report.tables.size(), "table") << ", "
                  << counted(static_cast<std::uint64_t>(rows), "row") << " to copy; about "
                  << duration(*report.estimatedSeconds) << std::endl;
    }

    CheckReport report;

private:
    void problem(const std::string& text) {
        std::cout << "Problem: " << text << std::endl;
        report.problems.push_back(text);
        if (current) current->problems.push_back(text);
    }
    void warning(const std::string& text) {
        std::cout << "Warning: " << text << std::endl;
        report.warnings.push_back(text);
    }

    static TableLoad loadOf(const CheckedTable& t) {
        TableLoad load{0, t.calls, {}};
        for (const CheckedField& m : t.markers)
            if (m.direction == SQL_PARAM_INPUT) load.inputTypes.push_back(m.cType);
        return load;
    }

    // The SELECT the run issues, prepared and described but not run, and
    // the rows it would read.
    void checkSource(const CheckedTable& t) {
        const std::string what = "source table " + t.sourceTable + ": ";
        StatementHandle statement;
        if (!succeeded(statement.allocate(source.hdbc())))
            throw odbcError(SQL_HANDLE_DBC, source.hdbc());
        const SQLHSTMT hstmt = statement.get();
        const std::string& select = t.select;
        SQLSMALLINT columns = 0;
        if (!succeeded(
                SQLPrepare(hstmt, sqlText(select), static_cast<SQLINTEGER>(select.size()))) ||
            !succeeded(SQLNumResultCols(hstmt, &columns))) {
            problem(what + sqlErrorMessage(SQL_HANDLE_STMT, hstmt));
            return;
        }
        const std::size_t fields = t.fields.size();
        if (columns != static_cast<SQLSMALLINT>(fields)) {
            problem(what + counted(static_cast<std::uint64_t>(columns), "column") + " for " +
                    counted(fields, "field"));
            return;
        }
        SQLUSMALLINT number = 0;
        for (const CheckedField& c : t.fields) checkSourceColumn(hstmt, ++number, c, what);
        current->rowsToCopy =
            queryNumber(source.hdbc(), sourceRowCount(source.schema(), t.sourceTable));
    }

    void checkSourceColumn(SQLHSTMT hstmt, SQLUSMALLINT number, const CheckedField& column,
                           const std::string& what) {
        SQLCHAR name[256] = "";
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!succeeded(SQLDescribeCol(hstmt, number, name, sizeof name, &nameLength, &type, &size,
                                      &digits, &nullable))) {
            problem(what + sqlErrorMessage(SQL_HANDLE_STMT, hstmt));
            return;
        }
        if (!sourceFits(column, type))
            problem(what + "column " + column.column + " (SQL type " + std::to_string(type) +
                    ") cannot be read into " + fieldKind(column) + " field");
    }

    // The table and what the statement writes, as the catalogs have them:
    // what its TRUNCATE, its INSERT or CALL and a verification would meet.
    void checkDestination(const CheckedTable& w) {
        const std::string table = quotedName(w.table);
        const auto found = queryText(
            destination.hdbc(),
            "SELECT c.oid::text, c.relkind::text, has_table_privilege(c.oid, 'TRUNCATE')::int, "
            "has_table_privilege(c.oid, 'INSERT')::int, has_table_privilege(c.oid, "
            "'SELECT')::int FROM pg_class c WHERE c.oid = to_regclass(" +
                sqlLiteral(destination.schema() + table) + ")");
        if (found.empty()) {
            problem("destination table " + table + " does not exist");
            return;
        }
        const std::string oid = found[0][0].value_or("");
        planned[oid] = {w.table, w.truncation};
        lockable.push_back(oid);
        if (const std::string kind = found[0][1].value_or(""); kind != "r" && kind != "p") {
            problem("destination table " + table + " is " + relationKind(kind) +
                    ", not a table: its TRUNCATE would fail with 42809");
            return;
        }
        if (found[0][2] != "1") problem("the login may not TRUNCATE destination table " + table);
        checkRestartedSequences(ownedSequences(destination.hdbc(), oid), table);
        for (const TextRow& r : queryText(
                 destination.hdbc(), "SELECT rulename FROM pg_rewrite WHERE ev_class = " + oid +
                                         " AND ev_type = '3' ORDER BY 1"))
            problem("destination table " + table + " has rule " + quotedName(r[0].value_or("")) +
                    " on INSERT, which rewrites the rows the run writes: the copy would not be "
                    "the source");
        const bool mayInsert = found[0][3] == "1";
        if (w.calls) {
            checkProcedure(w, table, mayInsert);
            if (found[0][4] != "1") cannotReadBack(table);
        } else {
            checkColumns(w, oid);
        }
        if (w.predicted) checkPredictedIdentity(oid, table, w.predicted);
    }

    static std::string relationKind(const std::string& relkind) {
        static const std::map<std::string, std::string> kinds{
            {"v", "a view"},     {"m", "a materialized view"}, {"f", "a foreign table"},
            {"S", "a sequence"}, {"c", "a composite type"},    {"i", "an index"},
            {"I", "an index"},   {"t", "a TOAST table"}};
        const auto it = kinds.find(relkind);
        return it == kinds.end() ? "a relation of kind " + relkind : it->second;
    }

    // TRUNCATE ... RESTART IDENTITY restarts the sequences the table's
    // columns own, and only their owner may.
    void checkRestartedSequences(const std::vector<OwnedSequence>& sequences,
                                 const std::string& table) {
        for (const OwnedSequence& s : sequences) {
            lockable.push_back(s.oid);
            if (!s.owned)
                problem("the login does not own sequence " + s.name + " of table " + table +
                        ", which the run's TRUNCATE ... RESTART IDENTITY restarts: it would fail "
                        "with 42501");
        }
    }

    // Every run reads back the identifiers the destination gave the rows it
    // predicts; --verify reads back every table.
    void cannotReadBack(const std::string& table, bool runConfirmsIds = false) {
        const std::string text =
            "the login may not SELECT from destination table " + table +
            (runConfirmsIds ? ": the run reads back the identifiers it predicts"
                            : ": --verify reads it back");
        if (options.verify || runConfirmsIds)
            problem(text);
        else
            warning(text);
    }

    // Every column the INSERT writes takes its field and may be written;
    // every other column fills itself.
    void checkColumns(const CheckedTable& w, const std::string& oid) {
        const std::string table = quotedName(w.table);
        struct Found {
            std::string name;
            Type type;
            bool notNull, hasDefault;
            std::string identity, generated;
            bool mayInsert, maySelect;
            std::optional<std::string> defaultSequence;
            bool mayUseSequence;
        };
        std::vector<Found> columns;
        for (const TextRow& r : queryText(
                 destination.hdbc(),
                 "SELECT a.attname, " + typeColumns("a.atttypid", "a.atttypmod") +
                     ", (a.attnotnull OR b.nn)::int, (a.atthasdef OR b.hasdef)::int, "
                     "a.attidentity::text, a.attgenerated::text, has_column_privilege(a.attrelid, "
                     "a.attnum, 'INSERT')::int, has_column_privilege(a.attrelid, a.attnum, "
                     "'SELECT')::int, ds.oid::regclass::text, (has_sequence_privilege(ds.oid, "
                     "'USAGE') OR has_sequence_privilege(ds.oid, 'UPDATE'))::int FROM "
                     "pg_attribute a" +
                     baseTypeJoin("a.atttypid", "a.atttypmod") + defaultSequenceJoin +
                     " WHERE a.attrelid = " + oid +
                     " AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum"))
            columns.push_back({r[0].value_or(""), typeOf(r, 1), r[6] == "1", r[7] == "1",
                               r[8].value_or(""), r[9].value_or(""), r[10] == "1", r[11] == "1",
                               r[12], r[13] == "1"});
        const auto column = [&](const Found& c) {
            return "destination column " + table + "." + quotedName(c.name);
        };
        std::vector<const Found*> written, insertDenied;
        bool selectDenied = false;
        for (const CheckedField& m : w.markers) {
            const std::string name = m.column;
            const auto it = std::find_if(columns.begin(), columns.end(),
                                         [&](const Found& c) { return c.name == name; });
            if (it == columns.end()) {
                problem("destination table " + table + " has no column " + quotedName(name));
                continue;
            }
            written.push_back(&*it);
            const std::string refused = destinationRefuses(m, it->type);
            if (!refused.empty())
                problem(column(*it) + " is " + it->type.described() + ", " + refused);
            if (it->identity == "a")
                problem(column(*it) +
                        " is an identity GENERATED ALWAYS, which the INSERT writes: "
                        "the run would fail with 428C9");
            if (!it->generated.empty())
                problem(column(*it) +
                        " is a generated column, which the INSERT writes: the run "
                        "would fail with 428C9");
            if (!it->mayInsert) insertDenied.push_back(&*it);
            if (!it->maySelect) selectDenied = true;
        }
        // A grant on exactly the columns written is as good as one on the table.
        if (!insertDenied.empty() && insertDenied.size() == written.size())
            problem("the login may not INSERT into destination table " + table);
        else
            for (const Found* c : insertDenied)
                problem("the login may not INSERT into " + column(*c));
        if (selectDenied) cannotReadBack(table, w.predicted != nullptr);
        for (const Found& c : columns) {
            if (std::find(written.begin(), written.end(), &c) != written.end()) continue;
            if (c.notNull && !c.hasDefault && c.identity.empty() && c.generated.empty())
                problem(column(c) +
                        " is NOT NULL without a default, and the INSERT does not write it: the "
                        "run would fail with 23502");
            if (c.defaultSequence && !c.mayUseSequence)
                problem("the login may not use sequence " + *c.defaultSequence +
                        ", which the default of " + column(c) +
                        " takes its values from: the run would fail with 42501");
        }
    }

    // The run knows the identifiers the destination gives this table's rows
    // before it sends them: 1, 2, 3, ... from an identity of the column's
    // own, which the truncation has just restarted.
    void checkPredictedIdentity(const std::string& oid, const std::string& table,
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

    // The procedure a CALL names, with an argument for every marker, OUT
    // parameters included, in the direction the call binds it; further
    // arguments must be inputs with defaults.
    // A procedure that runs with the login's rights needs the login's INSERT
    // on its table; one declared SECURITY DEFINER brings its owner's.
    void checkProcedure(const CheckedTable& w, const std::string& table, bool mayInsert) {
        const std::string procedure = quotedName(w.target);
        std::string schema = destination.schema();
        const std::string visible = schema.empty()
                                        ? "pg_function_is_visible(p.oid)"
                                        : "p.pronamespace = to_regnamespace(" +
                                              sqlLiteral(schema.substr(0, schema.size() - 1)) + ")";
        const auto arguments = queryText(
            destination.hdbc(),
            "SELECT p.oid::text, p.prokind::text, has_function_privilege(p.oid, 'EXECUTE')::int, "
            "p.prosecdef::int, p.pronargdefaults::text, coalesce(p.proargmodes[a.n]::text, "
            "'i'), " +
                typeColumns("a.type", "-1") +
                " FROM pg_proc p CROSS JOIN LATERAL unnest(coalesce(p.proallargtypes, "
                "p.proargtypes::oid[])) WITH ORDINALITY AS a(type, n)" +
                baseTypeJoin("a.type", "-1") + " WHERE p.proname = " + sqlLiteral(w.target) +
                " AND " + visible + " ORDER BY p.oid, a.n");
        if (arguments.empty()) {
            problem("destination procedure " + procedure + " does not exist");
            return;
        }
        // Overloads: the call works when one of them takes it.
        std::map<std::string, std::vector<const TextRow*>> candidates;
        for (const TextRow& r : arguments) candidates[r[0].value_or("")].push_back(&r);
        std::vector<std::string> firstIssues;
        for (const auto& [oid, args] : candidates) {
            std::vector<std::string> issues;
            const TextRow& head = *args.front();
            if (head[1] != "p") issues.push_back("is not a procedure");
            if (head[2] != "1") issues.push_back("may not be called by the login");
            if (head[3] != "1" && !mayInsert)
                issues.push_back("runs with the rights of the login, which may not INSERT into " +
                                 table);
            const std::size_t count = w.markers.size();
            const auto defaulted = static_cast<std::size_t>(std::stoi(head[4].value_or("0")));
            const bool tailDefaulted =
                args.size() >= count && args.size() - count <= defaulted &&
                std::all_of(args.begin() + count, args.end(),
                            [](const TextRow* a) { return (*a)[5] == "i" || (*a)[5] == "b"; });
            if (!tailDefaulted) {
                issues.push_back("takes " + counted(args.size(), "argument") + ", the call " +
                                 std::to_string(count));
            } else {
                std::size_t k = 0;
                for (const CheckedField& m : w.markers) {
                    const TextRow& a = *args[k++];
                    const std::string mode = a[5].value_or("i");
                    const bool input = m.direction == SQL_PARAM_INPUT;
                    const std::string argument = "argument " + std::to_string(k);
                    if (mode != "b" && mode != (input ? "i" : "o"))
                        issues.push_back(argument + " is " + (mode == "o" ? "OUT" : "IN") +
                                         ", the call binds it as " + (input ? "input" : "output"));
                    const Type type = typeOf(a, 6);
                    const std::string refused = destinationRefuses(m, type);
                    if (!refused.empty())
                        issues.push_back(argument + " is " + type.described() + ", " + refused);
                }
            }
            if (issues.empty()) return;
            if (firstIssues.empty()) firstIssues = issues;
        }
        for (const std::string& issue : firstIssues)
            problem("destination procedure " + procedure + " " + issue);
    }

    // A foreign key onto a table emptied without CASCADE stops the run; one
    // from outside the plan onto a table emptied with CASCADE loses its rows,
    // and the tables referring to that one theirs, with their sequences
    // restarted.
    void checkForeignKeys() {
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
            std::vector<std::string> reachedOids(ontoOids.begin() + plannedOids.size(),
                                                 ontoOids.end());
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
            std::optional<long long>& held = outside->second.rows;
            if (outside->second.maySelect && !held)
                held = queryNumber(destination.hdbc(), "SELECT COUNT(*) FROM " + from);
            const std::string rows =
                held ? "its " + counted(static_cast<std::uint64_t>(*held), "row") : "all its rows";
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

    // The run's own sessions, and the sessions that would keep the run out
    // or hold it up.
    void checkSessions() {
        for (const std::string& text : sessions.problems) problem(text);
        for (const std::string& text : sessions.warnings) warning(text);
        if (migrationLockTaken(destination)) {
            const auto holders = advisoryLockHolders(destination.hdbc(), migrationLockKey);
            problem("another migration holds the destination lock" +
                    (holders.empty() ? std::string() : ": " + describeHolder(holders.front())));
        }
        for (const LockHolder& h : lockHolders(destination.hdbc(), lockable)) {
            // What an autovacuum worker holds, which gives way to the TRUNCATE;
            // a manual VACUUM holds it too, and does not.
            if (h.hidden && h.vacuumLike)
                warning("another session holds SHARE UPDATE EXCLUSIVE on " + h.relation + " (" +
                        describeHolder(h) +
                        "): an autovacuum worker, which gives way to the run's TRUNCATE, or a "
                        "manual VACUUM, for which the run would wait at its TRUNCATE for as long "
                        "as it runs");
            else
                problem("another session holds a lock on " + h.relation + " (" + describeHolder(h) +
                        "): the run would wait at its TRUNCATE for as long as that lock is held");
        }
    }

    // The truncation restarts a sequence that a copied column owns, and the
    // copy then writes the column's values itself, which may lie past it.
    void warnOfSequencesLeftBehind() {
        Destination writer(destination);
        for (const CopiedSequence& s : copiedSequences(writer)) {
            std::optional<std::int64_t> extreme;
            try {
                const auto rows =
                    queryText(source.hdbc(),
                              std::string("SELECT ") + (s.increment > 0 ? "MAX" : "MIN") + "([" +
                                  s.column + "]) FROM " + source.schema() + "[" + s.table + "]");
                if (!rows.empty() && !rows[0].empty() && rows[0][0])
                    extreme = std::stoll(*rows[0][0]);
            } catch (const std::exception&) {
                continue;  // the source table's own problem is named already
            }
            if (behind(s, s.start, extreme))
                warning(s.described() +
                        " would be left behind its column: the run restarts it at " +
                        std::to_string(s.start) + ", and the source's " + s.extreme() + " " +
                        s.column + " is " + std::to_string(*extreme) +
                        "; --reset-sequences sets it past the copied values");
        }
    }

    struct Planned {
        const char* table;
        Truncation truncation;
    };

    DBConnection& source;
    DBConnection& destination;
    const EngineOptions& options;
    const SessionFindings& sessions;
    TableCheck* current = nullptr;
    std::vector<TableLoad> loads;            // per table
    std::map<std::string, Planned> planned;  // by the oid of the destination table
    // Every relation the run's TRUNCATEs lock, by oid.
    std::vector<std::string> lockable;
};

}  // namespace

CheckReport checkPlan(DBConnection& source, DBConnection& destination, const EngineOptions& options,
                      const SessionFindings& sessions) {
    Checker checker(source, destination, options, sessions);
    checker.report.tables.reserve(migrationPlan.size());
    for (const PlannedTable* t : migrationPlan) checker.table(t->checked(source));
    checker.finish();
    return checker.report;
}

}  // namespace db
