// The checker of --check. What it asks of one table is templates over the
// table's pair, instantiated once per table in the table units' sources
// (db/PlannedTableOf.h); what it asks of the whole destination is in
// PlanCheck.cpp.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "db/Bindings.h"
#include "db/EngineOptions.h"
#include "db/MigrateTable.h"
#include "db/SqlText.h"
#include "db/Truncation.h"
#include "db/Writing.h"
#include "db/check/Estimate.h"
#include "db/check/PlanCheck.h"
#include "odbc/DBConnection.h"
#include "odbc/Diagnostics.h"
#include "odbc/Query.h"
#include "odbc/StatementHandle.h"

namespace db::check {

// What a source column of this SQL type can be read into.
inline bool fitsText(SQLSMALLINT type) {
    return type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR ||
           type == SQL_WCHAR || type == SQL_WVARCHAR || type == SQL_WLONGVARCHAR;
}
inline bool fitsInteger(SQLSMALLINT type) {
    return type == SQL_INTEGER || type == SQL_SMALLINT || type == SQL_TINYINT || type == SQL_BIT;
}
inline bool fitsDouble(SQLSMALLINT type) {
    return type == SQL_DOUBLE || type == SQL_FLOAT || type == SQL_REAL || type == SQL_NUMERIC ||
           type == SQL_DECIMAL || type == SQL_BIGINT || fitsInteger(type);
}

template <class T>
bool sourceFits(SQLSMALLINT type) {
    if constexpr (isText<T>)
        return fitsText(type);
    else if constexpr (std::is_same_v<T, double>)
        return fitsDouble(type);
    else
        return fitsInteger(type);
}

template <class T>
const char* fieldKind() {
    if constexpr (isText<T>)
        return "a text";
    else if constexpr (std::is_same_v<T, double>)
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
std::string typeColumns(const std::string& type, const std::string& typmod);
std::string baseTypeJoin(const std::string& type, const std::string& typmod);
Type typeOf(const TextRow& r, std::size_t at);

// The sequence that a column's default takes its values from, as `ds`.
extern const char* const defaultSequenceJoin;

// A destination column or procedure argument of this type takes the field:
// a text of at least its characters, stored as it comes, or a number that
// holds it exactly. An enum takes a text as the default run sends it.
template <class T>
std::string destinationRefuses(const Type& type) {
    if constexpr (isText<T>) {
        if (type.category != 'S' && type.category != 'E') return "which does not take a text";
        if (type.name == "bpchar")
            return "which pads a text with spaces: the copy would not be the source";
        if (type.name == "name")
            return "which keeps at most 63 bytes of a text: the copy would not be the source";
        if (type.length >= 0 && static_cast<std::size_t>(type.length) < T{}.characters)
            return "shorter than the " + std::to_string(T{}.characters) + " characters it may get";
    } else {
        const bool exact =
            type.name == "float8" || (type.name == "numeric" && type.length < 0) ||
            (std::is_same_v<T, std::int32_t> && (type.name == "int4" || type.name == "int8"));
        if (!exact) return std::string("which does not take ") + fieldKind<T>() + " exactly";
    }
    return "";
}

// The sequences owned by columns of the tables given by oid, which their
// TRUNCATE ... RESTART IDENTITY restarts: only their owner may.
struct OwnedSequence {
    std::string table, name, column, oid;
    bool owned;  // by the login, or a role whose rights it has
};
std::vector<OwnedSequence> ownedSequences(SQLHDBC hdbc, const std::string& tableOids);

class Checker {
public:
    Checker(DBConnection& source, DBConnection& destination, const EngineOptions& options)
        : source(source), destination(destination), options(options) {}

    // One table of the plan, in plan order.
    template <class Pair>
    void table() {
        current = &report.tables.emplace_back();
        current->table = PairTypes<Pair>::Dst::writing.table;
        loads.push_back(loadOf<Pair>());
        checkSource<Pair>();
        checkDestination<Pair>();
    }

    // Once every table is checked: the foreign keys, the sessions and the
    // sequences of the whole destination, then the verdict.
    void finish();

    CheckReport report;

private:
    void problem(const std::string& text);
    void warning(const std::string& text);

    template <class Pair>
    static TableLoad loadOf() {
        constexpr auto& w = PairTypes<Pair>::Dst::writing;
        typename PairTypes<Pair>::Row row{};
        TableLoad load{0, w.calls(), {}};
        for (const ParamBinding& p : paramBindings(row, w.markers))
            if (p.inputOutputType == SQL_PARAM_INPUT) load.inputTypes.push_back(p.valueType);
        return load;
    }

    // The SELECT the run issues, prepared and described but not run, and
    // the rows it would read.
    template <class Pair>
    void checkSource() {
        using Row = typename PairTypes<Pair>::Row;
        const typename PairTypes<Pair>::Src src(source);
        const std::string what = "source table " + src.tableName() + ": ";
        StatementHandle statement;
        if (!succeeded(statement.allocate(source.hdbc())))
            throw odbcError(SQL_HANDLE_DBC, source.hdbc());
        const SQLHSTMT hstmt = statement.get();
        const std::string& select = src.statementText();
        SQLSMALLINT columns = 0;
        if (!succeeded(
                SQLPrepare(hstmt, sqlText(select), static_cast<SQLINTEGER>(select.size()))) ||
            !succeeded(SQLNumResultCols(hstmt, &columns))) {
            problem(what + sqlErrorMessage(SQL_HANDLE_STMT, hstmt));
            return;
        }
        constexpr auto fields = std::tuple_size_v<decltype(RowColumns<Row>::list)>;
        if (columns != static_cast<SQLSMALLINT>(fields)) {
            problem(what + std::to_string(columns) + " columns for " + std::to_string(fields) +
                    " fields");
            return;
        }
        std::apply(
            [&](const auto&... c) {
                SQLUSMALLINT number = 0;
                (checkSourceColumn(hstmt, ++number, c, what), ...);
            },
            RowColumns<Row>::list);
        current->rowsToCopy =
            queryNumber(source.hdbc(), sourceRowCount(source.schema(), src.tableName()));
    }

    template <class Row, class T>
    void checkSourceColumn(SQLHSTMT hstmt, SQLUSMALLINT number, const Column<Row, T>& column,
                           const std::string& what) {
        SQLCHAR name[256] = "";
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!succeeded(SQLDescribeCol(hstmt, number, name, sizeof name, &nameLength, &type, &size,
                                      &digits, &nullable))) {
            problem(what + sqlErrorMessage(SQL_HANDLE_STMT, hstmt));
            return;
        }
        if (!sourceFits<T>(type))
            problem(what + "column " + column.name + " (SQL type " + std::to_string(type) +
                    ") cannot be read into " + fieldKind<T>() + " field");
    }

    // The table and what the statement writes, as the catalogs have them:
    // what its TRUNCATE, its INSERT or CALL and a verification would meet.
    template <class Pair>
    void checkDestination() {
        using Dst = typename PairTypes<Pair>::Dst;
        constexpr auto& w = Dst::writing;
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
        if constexpr (w.calls()) {
            checkProcedure<Pair>(table, mayInsert);
            if (found[0][4] != "1") cannotReadBack(table);
        } else {
            checkColumns<Pair>(oid);
        }
        if constexpr (requires { Dst::predicted; })
            checkPredictedIdentity(oid, table, columnName(Dst::predicted.field));
    }

    static std::string relationKind(const std::string& relkind);

    // TRUNCATE ... RESTART IDENTITY restarts the sequences the table's
    // columns own, and only their owner may.
    void checkRestartedSequences(const std::vector<OwnedSequence>& sequences,
                                 const std::string& table);

    // Every run reads back the identifiers the destination gave the rows it
    // predicts; --verify reads back every table.
    void cannotReadBack(const std::string& table, bool runConfirmsIds = false);

    // Every column the INSERT writes takes its field and may be written;
    // every other column fills itself.
    template <class Pair>
    void checkColumns(const std::string& oid) {
        constexpr auto& w = PairTypes<Pair>::Dst::writing;
        using Row = typename PairTypes<Pair>::Row;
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
        std::apply(
            [&](const auto&... m) {
                (
                    [&] {
                        using T = std::remove_reference_t<decltype(std::declval<Row&>().*m.field)>;
                        const std::string name = columnName(m.field);
                        const auto it =
                            std::find_if(columns.begin(), columns.end(),
                                         [&](const Found& c) { return c.name == name; });
                        if (it == columns.end()) {
                            problem("destination table " + table + " has no column " +
                                    quotedName(name));
                            return;
                        }
                        written.push_back(&*it);
                        const std::string refused = destinationRefuses<T>(it->type);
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
                    }(),
                    ...);
            },
            markerTuple<Row>(w.markers));
        // A grant on exactly the columns written is as good as one on the table.
        if (!insertDenied.empty() && insertDenied.size() == written.size())
            problem("the login may not INSERT into destination table " + table);
        else
            for (const Found* c : insertDenied)
                problem("the login may not INSERT into " + column(*c));
        if (selectDenied)
            cannotReadBack(
                table, requires { PairTypes<Pair>::Dst::predicted; });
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
                                const std::string& name);

    // The procedure a CALL names, with an argument for every marker, OUT
    // parameters included, in the direction the call binds it; further
    // arguments must be inputs with defaults.
    // A procedure that runs with the login's rights needs the login's INSERT
    // on its table; one declared SECURITY DEFINER brings its owner's.
    template <class Pair>
    void checkProcedure(const std::string& table, bool mayInsert) {
        constexpr auto& w = PairTypes<Pair>::Dst::writing;
        using Row = typename PairTypes<Pair>::Row;
        const std::string procedure = quotedName(w.target());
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
                baseTypeJoin("a.type", "-1") + " WHERE p.proname = " + sqlLiteral(w.target()) +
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
            constexpr auto markers = markerTuple<Row>(w.markers);
            constexpr std::size_t count = std::tuple_size_v<decltype(markers)>;
            const auto defaulted = static_cast<std::size_t>(std::stoi(head[4].value_or("0")));
            const bool tailDefaulted =
                args.size() >= count && args.size() - count <= defaulted &&
                std::all_of(args.begin() + count, args.end(),
                            [](const TextRow* a) { return (*a)[5] == "i" || (*a)[5] == "b"; });
            if (!tailDefaulted) {
                issues.push_back("takes " + std::to_string(args.size()) + " arguments, the call " +
                                 std::to_string(count));
            } else {
                std::apply(
                    [&](const auto&... m) {
                        std::size_t k = 0;
                        (
                            [&] {
                                using T = std::remove_reference_t<decltype(std::declval<Row&>().*
                                                                           m.field)>;
                                const TextRow& a = *args[k++];
                                const std::string mode = a[5].value_or("i");
                                const bool input = m.direction == SQL_PARAM_INPUT;
                                const std::string argument = "argument " + std::to_string(k);
                                if (mode != "b" && mode != (input ? "i" : "o"))
                                    issues.push_back(
                                        argument + " is " + (mode == "o" ? "OUT" : "IN") +
                                        ", the call binds it as " + (input ? "input" : "output"));
                                const Type type = typeOf(a, 6);
                                const std::string refused = destinationRefuses<T>(type);
                                if (!refused.empty())
                                    issues.push_back(argument + " is " + type.described() + ", " +
                                                     refused);
                            }(),
                            ...);
                    },
                    markers);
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
    void checkForeignKeys();

    // Sessions that would keep the run out or hold it up.
    void checkSessions();

    // The truncation restarts a sequence that a copied column owns, and the
    // copy then writes the column's values itself, which may lie past it.
    void warnOfSequencesLeftBehind();

    struct Planned {
        const char* table;
        Truncation truncation;
    };

    DBConnection& source;
    DBConnection& destination;
    const EngineOptions& options;
    TableCheck* current = nullptr;
    std::vector<TableLoad> loads;            // per table
    std::map<std::string, Planned> planned;  // by the oid of the destination table
    // Every relation the run's TRUNCATEs lock, by oid.
    std::vector<std::string> lockable;
};

}  // namespace db::check
