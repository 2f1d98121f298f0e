// One ODBC environment and connection, with the schema prefix of its tables
// and the kind of database that answered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "odbc/Odbc.h"
#include "odbc/Password.h"

enum class DBMSType : std::int32_t { Other = 0, MicrosoftSQLServer = 1, PostgreSQL = 2 };

// The product names that select the two known kinds.
extern const std::string microsoftSqlServerName;
extern const std::string postgreSqlName;

// The longest password a connection takes. With --single-transaction it
// travels braced in a connection string, which ODBC counts in SQLSMALLINT
// (32,767 bytes): a password of closing braces, each doubled, beside the
// longest data source name (32 bytes) and login (1,023, the configuration's
// limit) still fits. Measured with unixODBC and psqlODBC: one byte more
// fails with S1090 there.
constexpr std::size_t longestPassword = 15840;

// How a connection's statements take effect: each on its own, or all of them
// in one transaction that the run commits or rolls back.
enum class Transactions { PerStatement, Single };

// How long connecting may take unless the configuration says otherwise: a
// server that accepts the connection and never answers must not hold the run.
inline constexpr std::uint32_t defaultLoginTimeoutSeconds = 30;

class DBConnection {
public:
    // Makes no ODBC call.
    DBConnection(const std::string& connectionName, const std::string& login,
                 const Password& password, const std::string& schema,
                 std::uint32_t loginTimeoutSeconds = defaultLoginTimeoutSeconds,
                 Transactions transactions = Transactions::PerStatement);
    ~DBConnection();
    DBConnection(const DBConnection&) = delete;
    DBConnection& operator=(const DBConnection&) = delete;

    // Connects and identifies the product; false when it is neither known kind.
    // Every ODBC failure throws std::runtime_error. Once a known kind has
    // answered, `sameLogin` gets the password, before it is wiped: a second
    // session to the same data source logs in there.
    using SameLogin = std::function<void(const Password&)>;
    bool connect(const SameLogin& sameLogin = nullptr);

    // Whether the source database is at the one schema version the migration accepts.
    bool checkVersion();

    // With Transactions::Single: autocommit off from here on.
    void beginTransaction();
    void commit();
    // Never throws: a connection that is gone has lost its transaction with it.
    void rollBack() noexcept;
    bool inTransaction() const { return transactionOpen; }
    Transactions transactions() const { return transactionMode; }

    SQLHDBC hdbc() const { return connectionHandle; }
    const std::string& dataSource() const { return connectionName; }
    const std::string& loginName() const { return login; }
    std::uint32_t loginTimeout() const { return loginTimeoutSeconds; }
    const std::string& schema() const { return schemaPrefix; }
    DBMSType dbmsType() const { return kind; }

private:
    std::string connectionName;
    std::string login;
    Password password;
    std::string schemaPrefix;
    std::uint32_t loginTimeoutSeconds;
    Transactions transactionMode;
    bool transactionOpen = false;
    SQLHENV henv = SQL_NULL_HENV;
    SQLHDBC connectionHandle = SQL_NULL_HDBC;
    DBMSType kind = DBMSType::Other;
};
