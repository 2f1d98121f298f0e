// One ODBC environment and connection, with the schema prefix of its tables
// and the kind of database that answered.
#pragma once

#include <cstdint>
#include <string>

#include "odbc/Odbc.h"
#include "odbc/Password.h"

enum class DBMSType : std::int32_t { Other = 0, MicrosoftSQLServer = 1, PostgreSQL = 2 };

// The product names that select the two known kinds.
extern const std::string microsoftSqlServerName;
extern const std::string postgreSqlName;

class DBConnection {
public:
    // Makes no ODBC call.
    DBConnection(const std::string& connectionName, const std::string& login,
                 const Password& password, const std::string& schema);
    ~DBConnection();
    DBConnection(const DBConnection&) = delete;
    DBConnection& operator=(const DBConnection&) = delete;

    // Connects and identifies the product; false when it is neither known kind.
    // Every ODBC failure throws std::runtime_error.
    bool connect();

    // Whether the source database is at the one schema version the migration accepts.
    bool checkVersion();

    SQLHDBC hdbc() const { return connectionHandle; }
    const std::string& schema() const { return schemaPrefix; }
    DBMSType dbmsType() const { return kind; }

private:
    std::string connectionName;
    std::string login;
    Password password;
    std::string schemaPrefix;
    SQLHENV henv = SQL_NULL_HENV;
    SQLHDBC connectionHandle = SQL_NULL_HDBC;
    DBMSType kind = DBMSType::Other;
};
