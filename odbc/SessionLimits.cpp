/*
 * Raises the destination session's own settings with a single SELECT over a list of name and value
 * pairs, then passes the lock wait limit on to cancellable; the connection must already be open.
 */
#include "odbc/SessionLimits.h"

#include <string>

#include "odbc/Cancellable.h"
#include "odbc/DBConnection.h"
#include "odbc/Query.h"

void limitSession(const DBConnection& destination, int lockWaitSeconds) {
    std::string limits =
        "('tcp_keepalives_idle', '60'), ('tcp_keepalives_interval', '10'), "
        "('tcp_keepalives_count', '6'), ('client_connection_check_interval', '10000'), "
        "('idle_in_transaction_session_timeout', '3600000')";
    // lock_timeout counts milliseconds, so 5 seconds becomes '5000'; the LL widens the product
    // before it could overflow an int.
    if (lockWaitSeconds > 0)
        limits += ", ('lock_timeout', '" + std::to_string(lockWaitSeconds * 1000LL) + "')";
    // set_config raises an error for an unknown name, hence the filter on pg_settings; false keeps
    // a value for the session, not just the transaction.
    queryText(destination.hdbc(),
              "SELECT set_config(name, setting, false) FROM (VALUES " + limits +
                  ") AS limits(name, setting) WHERE name IN (SELECT name FROM pg_settings)");
    cancellable::setLockWaitLimit(lockWaitSeconds);
}
