#include "db/check/PlanCheck.h"

#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <tuple>

#include "db/Sequences.h"
#include "db/SqlText.h"
#include "db/TablePlan.h"
#include "odbc/Diagnostics.h"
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

// A destination column or procedure argument of this type takes the field:
// a text of at least its characters, or a number that holds it exactly.
// `length` is the declared length of a text type, -1 when unbounded.
template <class T>
std::string destinationRefuses(const std::string& typeName, char category, int length) {
    if constexpr (isText<T>) {
        if (category != 'S') return "which does not take a text";
        if (length >= 0 && static_cast<std::size_t>(length) < T{}.characters)
            return "shorter than the " + std::to_string(T{}.characters) + " characters it may get";
    } else {
        const bool exact =
            typeName == "float8" || (typeName == "numeric" && length < 0) ||
            (std::is_same_v<T, std::int32_t> && (typeName == "int4" || typeName == "int8"));
        if (!exact) return std::string("which does not take ") + fieldKind<T>() + " exactly";
    }
    return "";
}

class Checker {
public:
    Checker(DBConnection& source, DBConnection& destination)
        : source(source), destination(destination) {}

    template <class Pair>
    void table() {
        current = &report.tables.emplace_back();
        current->table = PairTypes<Pair>::Dst::writing.table;
        checkSource<Pair>();
        checkDestination<Pair>();
    }

    void finish() {
        current = nullptr;
        checkForeignKeys();
        warnOfSequencesLeftBehind();
        if (!report.ready()) {
            std::cout << "Not ready: " << report.problems.size() << " problems" << std::endl;
            return;
        }
        std::int64_t rows = 0;
        for (const auto& t : report.tables) rows += t.rowsToCopy;
        std::cout << "Ready: " << report.tables.size() << " tables, " << rows
                  << " rows to copy; about " << duration(estimatedSeconds()) << std::endl;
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
        current->rowsToCopy = queryNumber(
            source.hdbc(), "SELECT COUNT(*) FROM " + source.schema() + "[" + src.tableName() + "]");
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

    // The table and what the statement writes, as the catalogs have them.
    template <class Pair>
    void checkDestination() {
        constexpr auto& w = PairTypes<Pair>::Dst::writing;
        calls.push_back(w.calls());
        const std::string table = quotedName(w.table);
        const auto found =
            queryText(destination.hdbc(),
                      "SELECT c.oid::text, has_table_privilege(c.oid, 'TRUNCATE')::int, "
                      "has_table_privilege(c.oid, 'INSERT')::int FROM (SELECT to_regclass(" +
                          sqlLiteral(destination.schema() + table) +
                          ")::oid AS oid) c WHERE c.oid IS NOT NULL");
        if (found.empty()) {
            problem("destination table " + table + " does not exist");
            return;
        }
        planned[*found[0][0]] = {w.table, w.truncation};
        if (found[0][1] != "1") problem("the login may not TRUNCATE destination table " + table);
        const bool mayInsert = found[0][2] == "1";
        if constexpr (w.calls()) {
            checkProcedure<Pair>(table, mayInsert);
        } else {
            if (!mayInsert) problem("the login may not INSERT into destination table " + table);
            checkColumns<Pair>(*found[0][0]);
        }
    }

    struct Type {
        std::string shown, name;
        char category;
        int length;  // of a text, or numeric's modifier; -1 when unbounded
    };
    static Type typeOf(const TextRow& r, std::size_t at) {
        return {r[at].value_or(""), r[at + 1].value_or(""), r[at + 2].value_or(" ")[0],
                std::stoi(r[at + 3].value_or("-1"))};
    }
    static constexpr const char* typeColumns =
        "format_type(t.oid, NULL), t.typname, t.typcategory, ";

    template <class Pair>
    void checkColumns(const std::string& oid) {
        constexpr auto& w = PairTypes<Pair>::Dst::writing;
        using Row = typename PairTypes<Pair>::Row;
        std::map<std::string, Type> columns;
        for (const TextRow& r : queryText(
                 destination.hdbc(),
                 std::string("SELECT a.attname, format_type(a.atttypid, a.atttypmod), t.typname, "
                             "t.typcategory, CASE WHEN a.atttypmod < 0 THEN -1 WHEN t.typname IN "
                             "('varchar', 'bpchar') THEN a.atttypmod - 4 ELSE a.atttypmod END "
                             "FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid WHERE "
                             "a.attrelid = ") +
                     oid + " AND a.attnum > 0 AND NOT a.attisdropped"))
            columns[r[0].value_or("")] = typeOf(r, 1);
        std::apply(
            [&](const auto&... m) {
                (
                    [&] {
                        using T = std::remove_reference_t<decltype(std::declval<Row&>().*m.field)>;
                        const std::string name = columnName(m.field);
                        const auto it = columns.find(name);
                        if (it == columns.end()) {
                            problem("destination table " + quotedName(w.table) + " has no column " +
                                    quotedName(name));
                            return;
                        }
                        const std::string refused = destinationRefuses<T>(
                            it->second.name, it->second.category, it->second.length);
                        if (!refused.empty())
                            problem("destination column " + quotedName(w.table) + "." +
                                    quotedName(name) + " is " + it->second.shown + ", " + refused);
                    }(),
                    ...);
            },
            markerTuple<Row>(w.markers));
    }

    // The procedure a CALL names, with an argument for every marker, OUT
    // parameters included, in the direction the call binds it.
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
            "p.prosecdef::int, coalesce(p.proargmodes[a.n]::text, 'i'), " +
                std::string(typeColumns) +
                "-1 FROM pg_proc p CROSS JOIN LATERAL unnest(coalesce(p.proallargtypes, "
                "p.proargtypes::oid[])) WITH ORDINALITY AS a(type, n) JOIN pg_type t ON t.oid = "
                "a.type WHERE p.proname = " +
                sqlLiteral(w.target()) + " AND " + visible + " ORDER BY p.oid, a.n");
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
            if (args.size() != count) {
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
                                const std::string mode = a[4].value_or("i");
                                const bool input = m.direction == SQL_PARAM_INPUT;
                                const std::string argument = "argument " + std::to_string(k);
                                if (mode != "b" && mode != (input ? "i" : "o"))
                                    issues.push_back(
                                        argument + " is " + (mode == "o" ? "OUT" : "IN") +
                                        ", the call binds it as " + (input ? "input" : "output"));
                                const Type type = typeOf(a, 5);
                                const std::string refused =
                                    destinationRefuses<T>(type.name, type.category, type.length);
                                if (!refused.empty())
                                    issues.push_back(argument + " is " + type.shown + ", " +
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
    // from outside the plan onto a table emptied with CASCADE loses its rows.
    void checkForeignKeys() {
        if (planned.empty()) return;
        std::string oids;
        for (const auto& [oid, table] : planned) oids += (oids.empty() ? "" : ", ") + oid;
        for (const TextRow& r :
             queryText(destination.hdbc(),
                       "SELECT con.conname, con.conrelid::regclass::text, con.conrelid::text, "
                       "con.confrelid::text FROM pg_constraint con WHERE con.contype = 'f' AND "
                       "con.conrelid <> con.confrelid AND con.confrelid IN (" +
                           oids + ") ORDER BY 2, 1")) {
            const Planned& onto = planned.at(r[3].value_or(""));
            const std::string from = r[1].value_or("");
            if (onto.truncation == Truncation::RestartIdentity) {
                problem("foreign key " + quotedName(r[0].value_or("")) + " of table " + from +
                        " refers to " + quotedName(onto.table) +
                        ", which the run empties without CASCADE: its TRUNCATE would fail "
                        "with 0A000");
            } else if (!planned.count(r[2].value_or(""))) {
                const long long rows =
                    queryNumber(destination.hdbc(), "SELECT COUNT(*) FROM " + from);
                warning("table " + from + " refers to " + quotedName(onto.table) +
                        ", which the run empties with CASCADE: its " + std::to_string(rows) +
                        " rows will be deleted");
            }
        }
    }

    // The truncation restarts a sequence that a copied column owns, and the
    // copy then writes the column's values itself, which may lie past it.
    void warnOfSequencesLeftBehind() {
        for (const CopiedSequence& s : copiedSequences(destination)) {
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

    // What a row costs on this destination: an INSERT is one prepared
    // statement executed again, a CALL a statement of its own. Measured with
    // a statement that commits a transaction id, as a written row commits.
    double estimatedSeconds() {
        constexpr int samples = 8;
        const std::string text = "SELECT txid_current()";
        const auto timed = [&](bool freshStatement) {
            StatementHandle statement;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < samples; ++i) {
                if (freshStatement || i == 0) {
                    statement.release();
                    if (!succeeded(statement.allocate(destination.hdbc())))
                        throw odbcError(SQL_HANDLE_DBC, destination.hdbc());
                    if (!succeeded(SQLPrepare(statement.get(), sqlText(text),
                                              static_cast<SQLINTEGER>(text.size()))))
                        throw odbcError(SQL_HANDLE_STMT, statement.get());
                }
                if (!succeeded(SQLExecute(statement.get())))
                    throw odbcError(SQL_HANDLE_STMT, statement.get());
                SQLFreeStmt(statement.get(), SQL_CLOSE);
            }
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                   samples;
        };
        const double perInsert = timed(false);
        const double perCall = timed(true);
        double seconds = 0;
        for (std::size_t t = 0; t < report.tables.size(); ++t)
            seconds +=
                static_cast<double>(report.tables[t].rowsToCopy) * (calls[t] ? perCall : perInsert);
        return seconds;
    }

    static std::string duration(double seconds) {
        const long long s = std::llround(seconds);
        if (s < 90) return std::to_string(s) + (s == 1 ? " second" : " seconds");
        const long long m = std::llround(seconds / 60);
        if (m < 90) return std::to_string(m) + " minutes";
        char hours[32];
        std::snprintf(hours, sizeof hours, "%.1f hours", seconds / 3600);
        return hours;
    }

    struct Planned {
        const char* table;
        Truncation truncation;
    };

    DBConnection& source;
    DBConnection& destination;
    TableCheck* current = nullptr;
    std::vector<bool> calls;                 // per table, whether it is written by a CALL
    std::map<std::string, Planned> planned;  // by the oid of the destination table
};

template <class... Pairs>
CheckReport checkAll(Plan<Pairs...>, DBConnection& source, DBConnection& destination) {
    Checker checker(source, destination);
    checker.report.tables.reserve(sizeof...(Pairs));
    (checker.table<Pairs>(), ...);
    checker.finish();
    return checker.report;
}

}  // namespace

CheckReport checkPlan(DBConnection& source, DBConnection& destination) {
    return checkAll(MigrationPlan{}, source, destination);
}

}  // namespace db
