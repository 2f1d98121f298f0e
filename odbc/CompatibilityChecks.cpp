#include "odbc/CompatibilityChecks.h"

#include <stdexcept>
#include <string_view>

#include "odbc/Query.h"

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
    // No indicator: a NULL version is the driver's error; no row is a failure like any other.
    return queryInteger(connectionHandle, versionQuery) == requiredVersion;
}

void checkCompatibility(DBConnection& source, const DBConnection& destination) {
    if (source.dbmsType() != DBMSType::MicrosoftSQLServer ||
        destination.dbmsType() != DBMSType::PostgreSQL)
        throw std::invalid_argument(kindsMessage);
    if (!source.checkVersion()) throw std::invalid_argument(versionMessage);
}
