#include "app/LockWatch.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "app/platform/Platform.h"
#include "db/Destination.h"
#include "db/ProgressLine.h"
#include "odbc/Cancellable.h"
#include "odbc/DBConnection.h"
#include "odbc/Query.h"

namespace {
// A call under way this long is looked at, and again at this pace while it lasts.
constexpr auto tick = std::chrono::milliseconds(250);
}  // namespace

LockWatch::LockWatch(DBConnection& observer, db::Destination& destination) : observer(observer) {
    try {
        observer.connect();
        executeStatement(observer.hdbc(), "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
        destinationPid = destination.queryNumber("SELECT pg_backend_pid()");
    } catch (const std::exception&) {
        // A login limited to one session, a server out of connections: the
        // run does not depend on the watch.
        return;
    }
    thread = std::thread([this] { watch(); });
}

LockWatch::~LockWatch() {
    if (!thread.joinable()) return;
    {
        const std::lock_guard lock(guard);
        ended = true;
    }
    wake.notify_all();
    thread.join();
}

void LockWatch::watch() noexcept {
    std::vector<LockHolder> shown;
    std::unique_lock lock(guard);
    while (!wake.wait_for(lock, tick, [&] { return ended; })) {
        lock.unlock();
        try {
            if (cancellable::oldestCall() < tick) {
                shown.clear();
            } else {
                std::vector<LockHolder> holders = blockersOf(observer.hdbc(), destinationPid);
                cancellable::noteLockHolders(holders, tick);
                if (!holders.empty() && holders != shown) show(holders);
                shown = std::move(holders);
            }
        } catch (const std::exception&) {
            // A stop, or the observer's session gone: nothing more to watch.
            return;
        }
        lock.lock();
    }
}

void LockWatch::show(const std::vector<LockHolder>& holders) const {
    // On a terminal over the progress line, which the run draws again below it.
    std::string line = db::ProgressLine::shown() ? "\r" : "";
    line.append("Waiting for ").append(lockText(holders)).append("\n");
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}
