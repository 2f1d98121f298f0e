/*
 * Runs one SQL text per call on a statement handle of its own and returns nothing, one integer, or
 * all rows as optional texts. Execution and fetching go through cancellable, so a stop asked for
 * meanwhile surfaces as its exception. A failed return code becomes an OdbcError read from the
 * handle concerned: the connection while allocating, the statement afterwards. queryText holds the
 * whole result in memory, which suits small results.
 */
#include "odbc/Query.h"

#include "odbc/Cancellable.h"
#include "odbc/Diagnostics.h"
#include "odbc/StatementHandle.h"

void executeStatement(SQLHDBC hdbc, const std::string& sql) {
    StatementHandle statement;
    if (!succeeded(statement.allocate(hdbc))) throw odbcError(SQL_HANDLE_DBC, hdbc);
    if (!succeeded(cancellable::executeDirect(statement.get(), sql)))
        throw odbcError(SQL_HANDLE_STMT, statement.get());
}

SQLINTEGER queryInteger(SQLHDBC hdbc, std::string_view query) {
    StatementHandle statement;
    if (!succeeded(statement.allocate(hdbc))) throw odbcError(SQL_HANDLE_DBC, hdbc);
    const SQLHSTMT hstmt = statement.get();
    if (!succeeded(cancellable::executeDirect(hstmt, query)))
        throw odbcError(SQL_HANDLE_STMT, hstmt);
    // SQL_NO_DATA does not count as success, so a query without a row throws here.
    if (!succeeded(cancellable::fetch(hstmt))) throw odbcError(SQL_HANDLE_STMT, hstmt);
    SQLINTEGER value = -1;
    // Without an indicator to report it through, a NULL makes SQLGetData fail, so the initial -1
    // is not returned for it.
    if (!succeeded(SQLGetData(hstmt, 1, SQL_C_LONG, &value, sizeof value, nullptr)))
        throw odbcError(SQL_HANDLE_STMT, hstmt);
    return value;
}

std::vector<TextRow> queryText(SQLHDBC hdbc, const std::string& sql) {
    StatementHandle statement;
    if (!succeeded(statement.allocate(hdbc))) throw odbcError(SQL_HANDLE_DBC, hdbc);
    const SQLHSTMT hstmt = statement.get();
    const auto check = [&](SQLRETURN rc) {
        if (!succeeded(rc)) throw odbcError(SQL_HANDLE_STMT, hstmt);
    };
    check(cancellable::executeDirect(hstmt, sql));
    SQLSMALLINT columns = 0;
    check(SQLNumResultCols(hstmt, &columns));
    std::vector<TextRow> rows;
    // Only SQL_NO_DATA ends the loop; an error enters the body and is thrown by check.
    for (SQLRETURN rc = cancellable::fetch(hstmt); rc != SQL_NO_DATA;
         rc = cancellable::fetch(hstmt)) {
        check(rc);
        TextRow& row = rows.emplace_back();
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
            std::string value;
            char part[1024];
            SQLLEN indicator = 0;
            // A long text comes in parts, each cut to the buffer.
            for (;;) {
                const SQLRETURN got =
                    SQLGetData(hstmt, c, SQL_C_CHAR, part, sizeof part, &indicator);
                if (got == SQL_NO_DATA) break;
                check(got);
                if (indicator == SQL_NULL_DATA) break;
                // The indicator tells what was left before this call, not what was written, and a
                // full buffer holds 1023 bytes and a zero. A text of 2500 bytes comes with
                // indicators 2500, 1477 and 454, and adds 1023, 1023 and 454 bytes.
                const std::size_t length =
                    indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof part)
                        ? sizeof part - 1
                        : static_cast<std::size_t>(indicator);
                value.append(part, length);
                // A cut part returns SQL_SUCCESS_WITH_INFO and asks for another round; plain
                // success marks the last one.
                if (got == SQL_SUCCESS) break;
            }
            if (indicator == SQL_NULL_DATA)
                row.emplace_back();
            else
                row.emplace_back(std::move(value));
        }
    }
    return rows;
}

// No row, no column and NULL all give 0, the same as a stored 0. A text that does not start with a
// number makes std::stoll throw.
long long queryNumber(SQLHDBC hdbc, const std::string& sql) {
    const auto rows = queryText(hdbc, sql);
    if (rows.empty() || rows[0].empty() || !rows[0][0]) return 0;
    return std::stoll(*rows[0][0]);
}
