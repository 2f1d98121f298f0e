#include "db/check/Estimate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "db/batch/BatchStatements.h"
#include "odbc/Cancellable.h"
#include "odbc/DBConnection.h"
#include "odbc/Diagnostics.h"
#include "odbc/Query.h"
#include "odbc/StatementHandle.h"

namespace db {

namespace {

constexpr int samples = 8;
constexpr int batchSamples = 3;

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

// What a row costs statement by statement: an INSERT is one prepared
// statement executed again, a CALL a statement of its own. Measured with a
// statement that commits a transaction id, as a written row commits.
double rowByRow(DBConnection& destination, const std::vector<TableLoad>& tables) {
    const std::string text = "SELECT txid_current()";
    const auto timed = [&](bool freshStatement) {
        StatementHandle statement;
        const auto start = Clock::now();
        for (int i = 0; i < samples; ++i) {
            if (freshStatement || i == 0) prepare(statement, destination.hdbc(), text);
            execute(statement);
        }
        return secondsSince(start) / samples;
    };
    const double perInsert = timed(false);
    const double perCall = timed(true);
    double seconds = 0;
    for (const TableLoad& t : tables)
        seconds += static_cast<double>(t.rows) * (t.calls ? perCall : perInsert);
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
    const bool temporary =
        queryInteger(hdbc, "SELECT has_database_privilege(current_database(), 'TEMP')::integer") ==
        1;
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
