// Emptying a destination table just before it is filled, its identities
// restarted so that the identifiers the destination assigns start afresh.
#pragma once

#include <string>

#include "odbc/Odbc.h"

namespace db {

// CASCADE also empties every table that refers to this one.
enum class Truncation { RestartIdentity, RestartIdentityCascade };

std::string truncationStatement(const std::string& schema, const std::string& tableName,
                                Truncation truncation);

// Runs the statement on `hstmt`; a failure throws its diagnostic text.
void truncate(SQLHSTMT hstmt, const std::string& schema, const std::string& tableName,
              Truncation truncation);

}  // namespace db
