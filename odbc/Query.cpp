#include "odbc/Query.h"

#include "odbc/Diagnostics.h"
#include "odbc/StatementHandle.h"

SQLINTEGER queryInteger(SQLHDBC hdbc, std::string_view query) {
    StatementHandle statement;
    if (!succeeded(statement.allocate(hdbc))) throw odbcError(SQL_HANDLE_DBC, hdbc);
    const SQLHSTMT hstmt = statement.get();
    if (!succeeded(SQLExecDirect(hstmt, sqlText(query), static_cast<SQLINTEGER>(query.size()))))
        throw odbcError(SQL_HANDLE_STMT, hstmt);
    if (!succeeded(SQLFetch(hstmt))) throw odbcError(SQL_HANDLE_STMT, hstmt);
    SQLINTEGER value = -1;
    if (!succeeded(SQLGetData(hstmt, 1, SQL_C_LONG, &value, sizeof value, nullptr)))
        throw odbcError(SQL_HANDLE_STMT, hstmt);
    return value;
}
