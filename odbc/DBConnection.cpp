#include "odbc/DBConnection.h"

#include <cstring>
#include <stdexcept>

#include "odbc/Diagnostics.h"

const std::string microsoftSqlServerName = "Microsoft SQL Server";
const std::string postgreSqlName = "PostgreSQL";

namespace {
// ODBC counts the texts of SQLConnect in SQLSMALLINT.
constexpr std::size_t longestConnectText = 32767;
// A server that accepts the connection and never answers must not hold the run.
constexpr SQLULEN loginTimeoutSeconds = 30;

void requireConnectLength(const std::string& text, const std::string& what) {
    if (text.size() > longestConnectText)
        throw std::invalid_argument("Error: " + what + " is longer than 32767 bytes");
}

// In range: the constructor refused longer texts.
SQLSMALLINT length(const std::string& s) {
    return static_cast<SQLSMALLINT>(s.size());
}
}  // namespace

DBConnection::DBConnection(const std::string& connectionName, const std::string& login,
                           const Password& password, const std::string& schema)
    : connectionName(connectionName), login(login), password(password), schemaPrefix(schema) {
    requireConnectLength(connectionName, "The data source name");
    requireConnectLength(login, "The login for data source " + connectionName);
    requireConnectLength(password.text(), "The password for data source " + connectionName);
}

DBConnection::~DBConnection() {
    if (connectionHandle != SQL_NULL_HDBC) {
        SQLDisconnect(connectionHandle);
        SQLFreeHandle(SQL_HANDLE_DBC, connectionHandle);
    }
    if (henv != SQL_NULL_HENV) SQLFreeEnv(henv);
}

bool DBConnection::connect() {
    // No environment attribute is set: the driver manager treats the program
    // as an ODBC 2 application.
    if (!succeeded(SQLAllocEnv(&henv))) throw odbcError(SQL_HANDLE_ENV, henv);
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, henv, &connectionHandle)))
        throw odbcError(SQL_HANDLE_ENV, henv);
    // Not checked: a driver that cannot time out still connects as before.
    SQLSetConnectAttr(connectionHandle, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(loginTimeoutSeconds), 0);
    if (!succeeded(SQLConnect(connectionHandle, sqlText(connectionName), length(connectionName),
                              sqlText(login), length(login), sqlText(password.text()),
                              length(password.text()))))
        throw odbcError(SQL_HANDLE_DBC, connectionHandle);
    password.wipe();
    if (connectionHandle == SQL_NULL_HDBC) throw std::runtime_error("");

    char name[512];
    std::memset(name, 0, sizeof name);
    if (!succeeded(SQLGetInfo(connectionHandle, SQL_DBMS_NAME, name, sizeof name, nullptr)))
        throw std::runtime_error("");
    if (name == microsoftSqlServerName) {
        kind = DBMSType::MicrosoftSQLServer;
        return true;
    }
    if (name == postgreSqlName) {
        kind = DBMSType::PostgreSQL;
        return true;
    }
    return false;
}
