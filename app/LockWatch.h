// While a statement of the run waits for a lock that another session holds,
// standard error names the lock and its holders, as a second, read-only
// session on the destination sees them in pg_locks and pg_stat_activity:
// the run's own session is busy waiting.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/sessions/OneDestination.h"
#include "odbc/LockHolders.h"

class DBConnection;

class LockWatch {
public:
    // Connects `observer` on the watch's own thread, which alone uses it
    // from then on, to watch backend `watchedPid`: the run does not wait for
    // a second login. An observer that cannot connect, or that reaches
    // something else than `expected`, watches nothing, and the run goes on
    // without it.
    LockWatch(DBConnection& observer, long long watchedPid, db::sessions::Reach expected);
    ~LockWatch();
    LockWatch(const LockWatch&) = delete;
    LockWatch& operator=(const LockWatch&) = delete;

    // Once the observer's login is over (waited for): empty while it
    // watches, else why it does not, e.g. "the lock watch's session to data
    // source dv_destination cannot connect: SQL Error: ...".
    std::string failure();

private:
    void logIn(const db::sessions::Reach& expected) noexcept;
    void watch() noexcept;
    void show(const std::vector<LockHolder>& holders) const;

    DBConnection& observer;
    const long long watchedPid;
    std::mutex guard;
    std::condition_variable wake;
    std::optional<std::string> loginFailure;  // set once the login is over
    bool ended = false;
    std::thread thread;
};
