/*
 * Tries a PostgreSQL session advisory lock without waiting for it; the boolean answer is cast to
 * an integer so that queryInteger can compare it with 1.
 */
#include "odbc/MigrationLock.h"

#include <string>

#include "odbc/DBConnection.h"
#include "odbc/Query.h"

bool takeMigrationLock(const DBConnection& destination) {
    const std::string query =
        "SELECT pg_try_advisory_lock(" + std::to_string(migrationLockKey) + ")::integer;";
    return queryInteger(destination.hdbc(), query) == 1;
}

bool migrationLockTaken(const DBConnection& destination) {
    // PostgreSQL counts repeated takes within a session, so a connection that already holds the
    // lock gets false here and still holds it afterwards.
    if (!takeMigrationLock(destination)) return true;
    queryInteger(destination.hdbc(),
                 "SELECT pg_advisory_unlock(" + std::to_string(migrationLockKey) + ")::integer;");
    return false;
}
