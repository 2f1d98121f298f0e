// While a statement of the run waits for a lock that another session holds,
// standard error names the lock and its holders, as a second, read-only
// session on the destination sees them in pg_locks and pg_stat_activity:
// the run's own session is busy waiting.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "odbc/LockHolders.h"

class DBConnection;
namespace db {
class Destination;
}

class LockWatch {
public:
    // Connects `observer`, which the watch's thread alone uses from then on,
    // to watch the session the run writes through. When it cannot connect,
    // the run goes on without the watch.
    LockWatch(DBConnection& observer, db::Destination& destination);
    ~LockWatch();
    LockWatch(const LockWatch&) = delete;
    LockWatch& operator=(const LockWatch&) = delete;

private:
    void watch() noexcept;
    void show(const std::vector<LockHolder>& holders) const;

    DBConnection& observer;
    long long destinationPid = 0;
    std::mutex guard;
    std::condition_variable wake;
    bool ended = false;
    std::thread thread;
};
