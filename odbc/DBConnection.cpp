#include "odbc/DBConnection.h"

#include <cstring>
#include <stdexcept>

#include "odbc/Diagnostics.h"

const std::string microsoftSqlServerName = "Microsoft SQL Server";
const std::string postgreSqlName = "PostgreSQL";

DBConnection::DBConnection(const std::string& connectionName, const std::string& login,
                           const Password& password, const std::string& schema)
    : connectionName(connectionName), login(login), password(password), schemaPrefix(schema) {}

DBConnection::~DBConnection() {
    if (connectionHandle != SQL_NULL_HDBC) {
        SQLDisconnect(connectionHandle);
        SQLFreeHandle(SQL_HANDLE_DBC, connectionHandle);
    }
    if (henv != SQL_NULL_HENV) SQLFreeEnv(henv);
}

namespace {
SQLSMALLINT length(const std::string& s) {
    return static_cast<SQLSMALLINT>(s.size());
}
}  // namespace

bool DBConnection::connect() {
    // No environment attribute is set: the driver manager treats the program
    // as an ODBC 2 application.
    if (!succeeded(SQLAllocEnv(&henv))) throw odbcError(SQL_HANDLE_ENV, henv);
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, henv, &connectionHandle)))
        throw odbcError(SQL_HANDLE_ENV, henv);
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
