#include "odbc/SessionLimits.h"

#include <string>

#include "odbc/Cancellable.h"
#include "odbc/DBConnection.h"
#include "odbc/Query.h"

namespace {

void setLimits(const DBConnection& session, int lockWaitSeconds) {
    std::string limits =
        "('tcp_keepalives_idle', '60'), ('tcp_keepalives_interval', '10'), "
        "('tcp_keepalives_count', '6'), ('client_connection_check_interval', '10000'), "
        "('idle_in_transaction_session_timeout', '3600000'), ('idle_session_timeout', '0')";
    if (lockWaitSeconds > 0)
        limits += ", ('lock_timeout', '" + std::to_string(lockWaitSeconds * 1000LL) + "')";
    queryText(session.hdbc(),
              "SELECT set_config(name, setting, false) FROM (VALUES " + limits +
                  ") AS limits(name, setting) WHERE name IN (SELECT name FROM pg_settings)");
}

}  // namespace

void limitSession(const DBConnection& destination, int lockWaitSeconds) {
    setLimits(destination, lockWaitSeconds);
    cancellable::setLockWaitLimit(lockWaitSeconds);
}

void limitObserverSession(const DBConnection& observer) {
    setLimits(observer, 0);
}
