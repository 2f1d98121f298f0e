#include "db/check/Estimate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

#include "db/batch/BatchStatements.h"
#include "odbc/Cancellable.h"
#include "odbc/DBConnection.h"
#include "odbc/Diagnostics.h"
#include "odbc/Query.h"
#include "odbc/StatementHandle.h"

namespace db {

namespace {

constexpr int batchSamples = 3;

// How long the estimate of a default run times its statements, over all
// tables, each table its share by its rows: long enough for the machine's
// ups and downs to even out, as they do over a whole run.
constexpr double samplingSeconds = 1.0;
constexpr int fewestSamples = 8;
constexpr int warmUp = 2;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void prepare(StatementHandle& statement, SQLHDBC hdbc, const std::string& text) {
    statement.release();
    if (!succeeded(statement.allocate(hdbc))) throw odbcError(SQL_HANDLE_DBC, hdbc);
    if (!succeeded(cancellable::prepare(statement.get(), text)))
        throw odbcError(SQL_HANDLE_STMT, statement.get());
}

void execute(const StatementHandle& statement) {
    if (!succeeded(cancellable::execute(statement.get())))
        throw odbcError(SQL_HANDLE_STMT, statement.get());
    SQLFreeStmt(statement.get(), SQL_CLOSE);
}

// A row for a table's markers, bound as the run binds them: an integer that
// differs from row to row, a double, a text of one character.
struct SampleRow {
    std::int32_t integer = 1;
    double number = 0.5;
    char text[2] = "x";
};

void bindSample(const StatementHandle& statement, const std::vector<SQLSMALLINT>& types,
                SampleRow& row) {
    for (std::size_t k = 0; k < types.size(); ++k) {
        const SQLSMALLINT type = types[k];
        const bool text = type != SQL_C_LONG && type != SQL_C_DOUBLE;
        SQLPOINTER value = type == SQL_C_LONG     ? static_cast<SQLPOINTER>(&row.integer)
                           : type == SQL_C_DOUBLE ? static_cast<SQLPOINTER>(&row.number)
                                                  : static_cast<SQLPOINTER>(row.text);
        if (!succeeded(SQLBindParameter(statement.get(), static_cast<SQLUSMALLINT>(k + 1),
                                        SQL_PARAM_INPUT, text ? SQL_C_CHAR : type,
                                        type == SQL_C_LONG     ? SQL_INTEGER
                                        : type == SQL_C_DOUBLE ? SQL_DOUBLE
                                                               : SQL_CHAR,
                                        text ? sizeof row.text : 0, 0, value, 0, nullptr)))
            throw odbcError(SQL_HANDLE_STMT, statement.get());
    }
}

// The table's INSERT as the run sends it, into a temporary table of the
// written columns' types and of the same name, which shadows the table for
// as long as it lives; none where the login may not make one.
class TemporaryCopy {
public:
    TemporaryCopy(SQLHDBC hdbc, const TableLoad& table) : hdbc(hdbc) {
        const std::string name = table.table.substr(table.table.find('"'));
        std::string columns;
        for (const std::string& c : table.columns) columns += (columns.empty() ? "" : ", ") + c;
        StatementHandle statement;
        if (!succeeded(statement.allocate(hdbc))) throw odbcError(SQL_HANDLE_DBC, hdbc);
        if (!succeeded(cancellable::executeDirect(
                statement.get(), "CREATE TEMPORARY TABLE pg_temp." + name + " AS SELECT " +
                                     columns + " FROM " + table.table + " WITH NO DATA")))
            return;
        dropped = "DROP TABLE pg_temp." + name;
        insert = table.insert.substr(0, table.insert.find_last_not_of("; ") + 1);
    }
    // Not a cancellable call: it may run while a stop unwinds the check.
    ~TemporaryCopy() {
        if (dropped.empty()) return;
        StatementHandle statement;
        if (succeeded(statement.allocate(hdbc)))
            SQLExecDirect(statement.get(), sqlText(dropped), SQL_NTS);
    }
    TemporaryCopy(const TemporaryCopy&) = delete;
    TemporaryCopy& operator=(const TemporaryCopy&) = delete;

    std::string insert;  // empty when there is no copy

private:
    SQLHDBC hdbc;
    std::string dropped;
};

bool mayCreateTemporaryTables(SQLHDBC hdbc) {
    return queryInteger(hdbc,
                        "SELECT has_database_privilege(current_database(), 'TEMP')::integer") == 1;
}

// The seconds a row of the table takes as `text` stands in for it, from as
// many executions as its share of the sampling time allows, and no more
// than it has rows.
double perRow(SQLHDBC hdbc, const TableLoad& t, const std::string& text, double budget) {
    StatementHandle statement;
    SampleRow row;
    int timed = 0;
    Clock::time_point start;
    for (int i = 0;; ++i) {
        if (i == warmUp) start = Clock::now();
        if (t.calls || i == 0) {
            prepare(statement, hdbc, text);
            bindSample(statement, t.inputTypes, row);
        }
        row.integer = i + 1;
        execute(statement);
        if (i >= warmUp && ++timed >= fewestSamples &&
            (timed >= t.rows || secondsSince(start) >= budget))
            break;
    }
    return secondsSince(start) / timed;
}

// What a row costs statement by statement, table by table: what the run's
// statement costs the destination, with a sample row, and the commit that
// follows it. An INSERT goes into a temporary copy of its table, whose rows
// the write-ahead log does not carry: a message to logical decoding in the
// same statement, which changes nothing, writes the record a row would, so
// that the commit waits for the disk as a row's does where the
// destination's settings say so. A CALL, whose procedure must not run, is
// stood in for by that message with the call's markers, on a statement of
// its own as in the run. Where the login may not make a temporary table, or
// the sample row does not fit it, the message stands in for the INSERT too;
// where the login may not write one, a transaction id, whose commit does not
// wait for the disk.
double rowByRow(DBConnection& destination, const std::vector<TableLoad>& tables) {
    const SQLHDBC hdbc = destination.hdbc();
    // Looked up by name: later servers give it a fourth argument with a default.
    const std::string logged =
        queryInteger(hdbc,
                     "SELECT coalesce(bool_or(has_function_privilege(oid, 'EXECUTE')), "
                     "false)::integer FROM pg_proc WHERE proname = 'pg_logical_emit_message' AND "
                     "pronamespace = 'pg_catalog'::regnamespace AND proargtypes[2] = "
                     "'text'::regtype") == 1
            ? "SELECT pg_catalog.pg_logical_emit_message(true, 'dv_migrate', ''::text)"
            : "SELECT txid_current()";
    const bool temporary = mayCreateTemporaryTables(hdbc);
    double rows = 0;
    for (const TableLoad& t : tables) rows += static_cast<double>(t.rows);
    double seconds = 0;
    for (const TableLoad& t : tables) {
        if (t.rows == 0) continue;
        const double budget = samplingSeconds * static_cast<double>(t.rows) / rows;
        std::optional<double> cost;
        if (!t.calls && temporary) {
            const TemporaryCopy copy(hdbc, t);
            try {
                if (!copy.insert.empty())
                    cost =
                        perRow(hdbc, t,
                               "WITH w AS (" + copy.insert + " RETURNING 1) " + logged + " FROM w",
                               budget);
            } catch (const OdbcError&) {
                // The sample row does not fit the table: an enum, a domain's CHECK.
            }
        }
        if (!cost) {
            std::string markers;
            for (std::size_t k = 0; k < t.inputTypes.size(); ++k) markers += k ? ", ?" : "?";
            cost = perRow(hdbc, t,
                          logged + (markers.empty() ? "" : " FROM (VALUES (" + markers + ")) v"),
                          budget);
        }
        seconds += static_cast<double>(t.rows) * *cost;
    }
    return seconds;
}

// Keeps a transaction open for as long as it lives, and rolls it back.
class RolledBackTransaction {
public:
    explicit RolledBackTransaction(DBConnection& connection) : connection(connection) {
        connection.beginTransaction();
    }
    ~RolledBackTransaction() { connection.rollBack(); }
    RolledBackTransaction(const RolledBackTransaction&) = delete;
    RolledBackTransaction& operator=(const RolledBackTransaction&) = delete;

private:
    DBConnection& connection;
};

// One column of a batch: its array literal of `rows` alike values.
std::string sampleArray(SQLSMALLINT valueType, std::size_t rows) {
    const std::int32_t integer = 1234567;
    const double number = 1234.5678;
    const char* const text = "sample text";
    const void* value = valueType == SQL_C_LONG     ? static_cast<const void*>(&integer)
                        : valueType == SQL_C_DOUBLE ? static_cast<const void*>(&number)
                                                    : static_cast<const void*>(text);
    std::string array = "{";
    for (std::size_t k = 0; k < rows; ++k) {
        if (k) array += ',';
        appendArrayElement(array, valueType, value);
    }
    return array + '}';
}

// What a table costs in batches: the INSERT from arrays that the batch
// writer sends, of as many rows as the table's first batch, timed on the
// table's marker types into a temporary table of the same column types, in
// a transaction rolled back at the end. Without the right to create
// temporary tables the arrays are only read.
double inBatches(DBConnection& destination, const std::vector<TableLoad>& tables) {
    const SQLHDBC hdbc = destination.hdbc();
    const RolledBackTransaction transaction(destination);
    const bool temporary = mayCreateTemporaryTables(hdbc);
    const std::string table = "pg_temp.\"dv_migrate_estimate\"";
    double seconds = 0;
    for (const TableLoad& t : tables) {
        if (t.rows == 0 || t.inputTypes.empty()) continue;
        const std::size_t rows =
            std::min<std::size_t>(static_cast<std::size_t>(t.rows), rowsPerBatch);
        std::vector<std::string> types, arrays;
        std::string columns, markers;
        for (const SQLSMALLINT valueType : t.inputTypes) {
            const std::string type = arrayType(valueType);
            columns.append(columns.empty() ? "c" : ", c")
                .append(std::to_string(types.size() + 1))
                .append(" ")
                .append(type, 0, type.size() - 2);
            markers.append(markers.empty() ? "?" : ", ?");
            types.push_back(type);
            arrays.push_back(sampleArray(valueType, rows));
        }
        std::string text = arrayInsert("VALUES (" + markers + ")", types);
        if (temporary) {
            executeStatement(hdbc, "CREATE TEMPORARY TABLE " + table + " (" + columns + ")");
            text = "INSERT INTO " + table + " " + text;
        } else {
            text = "SELECT count(*) FROM (" + text + ") v";
        }
        StatementHandle statement;
        prepare(statement, hdbc, text);
        std::vector<SQLLEN> lengths(arrays.size());
        for (std::size_t k = 0; k < arrays.size(); ++k) {
            lengths[k] = static_cast<SQLLEN>(arrays[k].size());
            if (!succeeded(SQLBindParameter(statement.get(), static_cast<SQLUSMALLINT>(k + 1),
                                            SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR,
                                            arrays[k].size(), 0, arrays[k].data(), lengths[k],
                                            &lengths[k])))
                throw odbcError(SQL_HANDLE_STMT, statement.get());
        }
        const auto start = Clock::now();
        for (int i = 0; i < batchSamples; ++i) execute(statement);
        seconds += static_cast<double>(t.rows) * secondsSince(start) / batchSamples /
                   static_cast<double>(rows);
        if (temporary) executeStatement(hdbc, "DROP TABLE " + table);
    }
    return seconds;
}

}  // namespace

double estimatedSeconds(DBConnection& destination, const std::vector<TableLoad>& tables,
                        bool batches) {
    return batches ? inBatches(destination, tables) : rowByRow(destination, tables);
}

std::string duration(double seconds) {
    const long long s = std::llround(seconds);
    if (s < 90) return std::to_string(s) + (s == 1 ? " second" : " seconds");
    const long long m = std::llround(seconds / 60);
    if (m < 90) return std::to_string(m) + " minutes";
    char hours[32];
    std::snprintf(hours, sizeof hours, "%.1f hours", seconds / 3600);
    return hours;
}

}  // namespace db
