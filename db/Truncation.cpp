/*
 * Builds the TRUNCATE text for one table and runs it on the caller's statement handle, throwing
 * the handle's ODBC error when the call does not succeed.
 */
#include "db/Truncation.h"

#include "db/SqlText.h"
#include "odbc/Cancellable.h"
#include "odbc/Diagnostics.h"

namespace db {

std::string truncationStatement(const std::string& schema, const std::string& tableName,
                                Truncation truncation) {
    // The schema text goes directly before the quoted name, so it must bring its own separating
    // dot.
    return "TRUNCATE " + schema + quotedName(tableName) + " RESTART IDENTITY" +
           (truncation == Truncation::RestartIdentityCascade ? " CASCADE" : "") + ";";
}

void truncate(SQLHSTMT hstmt, const std::string& schema, const std::string& tableName,
              Truncation truncation) {
    const std::string text = truncationStatement(schema, tableName, truncation);
    if (!succeeded(cancellable::executeDirect(hstmt, text)))
        throw odbcError(SQL_HANDLE_STMT, hstmt);
}

}  // namespace db
