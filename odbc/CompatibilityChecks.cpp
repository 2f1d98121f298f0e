#include "odbc/CompatibilityChecks.h"

#include <stdexcept>
#include <string_view>

#include "odbc/Diagnostics.h"
#include "odbc/StatementHandle.h"

const char* const kindsMessage =
    "Error: Migration is only possible from Microsoft SQL Server to PostgreSQL";
const char* const versionMessage =
    "Error: Migration is possible only for version 29 of the Dorvane database";

namespace {
// Names dbo itself: the version lives there whatever schema the tables are read from.
constexpr std::string_view versionQuery =
    "SELECT [KeyValue] FROM [dbo].[SystemData] WHERE [KeyName] = 'dbver';";
constexpr SQLINTEGER requiredVersion = 29;
}  // namespace

bool DBConnection::checkVersion() {
    StatementHandle statement;
    if (!succeeded(statement.allocate(connectionHandle)))
        throw odbcError(SQL_HANDLE_DBC, connectionHandle);
    const SQLHSTMT hstmt = statement.get();
    if (!succeeded(SQLExecDirect(hstmt, sqlText(versionQuery),
                                 static_cast<SQLINTEGER>(versionQuery.size()))))
        throw odbcError(SQL_HANDLE_STMT, hstmt);
    // No row is a failure like any other.
    if (!succeeded(SQLFetch(hstmt))) throw odbcError(SQL_HANDLE_STMT, hstmt);
    // No indicator: a NULL version is the driver's error.
    SQLINTEGER version = -1;
    if (!succeeded(SQLGetData(hstmt, 1, SQL_C_LONG, &version, sizeof version, nullptr)))
        throw odbcError(SQL_HANDLE_STMT, hstmt);
    statement.release();
    return version == requiredVersion;
}

void checkCompatibility(DBConnection& source, const DBConnection& destination) {
    if (source.dbmsType() != DBMSType::MicrosoftSQLServer ||
        destination.dbmsType() != DBMSType::PostgreSQL)
        throw std::invalid_argument(kindsMessage);
    if (!source.checkVersion()) throw std::invalid_argument(versionMessage);
}
