#include "odbc/MigrationLock.h"

#include "odbc/DBConnection.h"
#include "odbc/LockHolders.h"
#include "odbc/Query.h"

std::string takeMigrationLockQuery() {
    return "SELECT pg_try_advisory_lock(" + std::to_string(migrationLockKey) + ")::integer";
}

std::string migrationLockHeldQuery() {
    return "SELECT count(*) FROM pg_locks WHERE pid = pg_backend_pid() AND " +
           advisoryLockCondition(migrationLockKey);
}

bool migrationLockTaken(const DBConnection& destination) {
    if (queryInteger(destination.hdbc(), takeMigrationLockQuery()) != 1) return true;
    queryInteger(destination.hdbc(),
                 "SELECT pg_advisory_unlock(" + std::to_string(migrationLockKey) + ")::integer;");
    return false;
}
