#include "odbc/DBConnection.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "odbc/Diagnostics.h"

const std::string microsoftSqlServerName = "Microsoft SQL Server";
const std::string postgreSqlName = "PostgreSQL";

namespace {
// ODBC counts the texts of SQLConnect in SQLSMALLINT.
constexpr std::size_t longestConnectText = 32767;

void requireConnectLength(const std::string& text, const std::string& what,
                          std::size_t longest = longestConnectText) {
    if (text.size() > longest)
        throw std::invalid_argument("Error: " + what + " is longer than " +
                                    std::to_string(longest) + " bytes");
}

// A connection string value in braces, which keep its ';', '=' and blanks
// its own; a closing brace inside is doubled.
void appendBraced(Password& text, std::string_view value) {
    text.append("{");
    for (std::size_t at = 0; at < value.size();) {
        const std::size_t brace = value.find('}', at);
        text.append(value.substr(at, brace - at));
        if (brace == std::string_view::npos) break;
        text.append("}}");
        at = brace + 1;
    }
    text.append("}");
}

// In range: the constructor refused longer texts.
SQLSMALLINT length(const std::string& s) {
    return static_cast<SQLSMALLINT>(s.size());
}
}  // namespace

DBConnection::DBConnection(const std::string& connectionName, const std::string& login,
                           const Password& password, const std::string& schema,
                           std::uint32_t loginTimeoutSeconds, Transactions transactions)
    : connectionName(connectionName),
      login(login),
      password(password),
      schemaPrefix(schema),
      loginTimeoutSeconds(loginTimeoutSeconds),
      transactionMode(transactions) {
    requireConnectLength(connectionName, "The data source name");
    requireConnectLength(login, "The login for data source " + connectionName);
    requireConnectLength(password.text(), "The password for data source " + connectionName,
                         longestPassword);
    // The driver would take the password up to the NUL only.
    if (password.text().find('\0') != std::string::npos)
        throw std::invalid_argument("Error: The password for data source " + connectionName +
                                    " holds a NUL byte");
    // The driver takes braces around the password only: the name and the
    // login go into the connection string as they are, and must not end
    // their value early or start another.
    if (transactions == Transactions::Single)
        for (const auto& [text, what] :
             {std::pair{&connectionName, "data source name"}, std::pair{&login, "login"}})
            if (text->find_first_of(";{}") != std::string::npos)
                throw std::invalid_argument("Error: The " + std::string(what) +
                                            " for data source " + connectionName +
                                            " holds ';', '{' or '}', which a run with "
                                            "--single-transaction cannot pass to the driver");
}

DBConnection::~DBConnection() {
    if (connectionHandle != SQL_NULL_HDBC) {
        SQLDisconnect(connectionHandle);
        SQLFreeHandle(SQL_HANDLE_DBC, connectionHandle);
    }
    if (henv != SQL_NULL_HENV) SQLFreeEnv(henv);
}

bool DBConnection::connect(const SameLogin& sameLogin) {
    // No environment attribute is set: the driver manager treats the program
    // as an ODBC 2 application.
    if (!succeeded(SQLAllocEnv(&henv))) throw odbcError(SQL_HANDLE_ENV, henv);
    if (!succeeded(SQLAllocHandle(SQL_HANDLE_DBC, henv, &connectionHandle)))
        throw odbcError(SQL_HANDLE_ENV, henv);
    // Not checked: a driver that cannot time out still connects as before.
    SQLSetConnectAttr(connectionHandle, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(loginTimeoutSeconds)), 0);
    SQLRETURN connected;
    if (transactionMode == Transactions::PerStatement) {
        connected = SQLConnect(connectionHandle, sqlText(connectionName), length(connectionName),
                               sqlText(login), length(login), sqlText(password.text()),
                               length(password.text()));
    } else {
        // Rollback level "transaction": a failed statement ends the whole
        // transaction, and no statement is wrapped in a savepoint of its own.
        Password text;
        text.append("DSN=");
        text.append(connectionName);
        text.append(";UID=");
        text.append(login);
        text.append(";PWD=");
        appendBraced(text, password.text());
        text.append(";Protocol=7.4-1");
        // No completed string is asked for: it would be one more copy of the password.
        connected = SQLDriverConnect(connectionHandle, nullptr, sqlText(text.text()),
                                     static_cast<SQLSMALLINT>(text.text().size()), nullptr, 0,
                                     nullptr, SQL_DRIVER_NOPROMPT);
    }
    // Wiped on every way out, after whoever logs in with it too.
    struct Wiped {
        Password& password;
        ~Wiped() { password.wipe(); }
    } wiped{password};
    if (!succeeded(connected)) throw odbcError(SQL_HANDLE_DBC, connectionHandle);
    if (connectionHandle == SQL_NULL_HDBC) throw std::runtime_error("");

    char name[512];
    std::memset(name, 0, sizeof name);
    if (!succeeded(SQLGetInfo(connectionHandle, SQL_DBMS_NAME, name, sizeof name, nullptr)))
        throw std::runtime_error("");
    if (name == microsoftSqlServerName)
        kind = DBMSType::MicrosoftSQLServer;
    else if (name == postgreSqlName)
        kind = DBMSType::PostgreSQL;
    else
        return false;
    if (sameLogin) sameLogin(password);
    return true;
}

void DBConnection::beginTransaction() {
    if (!succeeded(SQLSetConnectAttr(connectionHandle, SQL_ATTR_AUTOCOMMIT,
                                     reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
        throw odbcError(SQL_HANDLE_DBC, connectionHandle);
    transactionOpen = true;
}

void DBConnection::commit() {
    if (succeeded(SQLEndTran(SQL_HANDLE_DBC, connectionHandle, SQL_COMMIT))) {
        transactionOpen = false;
        return;
    }
    // A COMMIT the server refused has rolled back. One whose answer was lost
    // with the connection may have committed: nobody can say it rolled back.
    OdbcError error = odbcError(SQL_HANDLE_DBC, connectionHandle);
    if (error.sqlState.starts_with("08")) transactionOpen = false;
    throw error;
}

void DBConnection::rollBack() noexcept {
    transactionOpen = false;
    SQLEndTran(SQL_HANDLE_DBC, connectionHandle, SQL_ROLLBACK);
}
