#include "app/LockWatch.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "app/platform/Platform.h"
#include "db/ProgressLine.h"
#include "odbc/Cancellable.h"
#include "odbc/DBConnection.h"
#include "odbc/Query.h"
#include "odbc/SessionLimits.h"

namespace {
// A call under way this long is looked at, and again at this pace while it lasts.
constexpr auto tick = std::chrono::milliseconds(250);
}  // namespace

LockWatch::LockWatch(DBConnection& observer, long long watchedPid, db::sessions::Reach expected)
    : observer(observer), watchedPid(watchedPid) {
    thread = std::thread([this, expected = std::move(expected)] {
        logIn(expected);
        watch();
    });
}

LockWatch::~LockWatch() {
    {
        const std::lock_guard lock(guard);
        ended = true;
    }
    wake.notify_all();
    thread.join();
}

std::string LockWatch::failure() {
    std::unique_lock lock(guard);
    wake.wait(lock, [&] { return loginFailure.has_value(); });
    return *loginFailure;
}

void LockWatch::logIn(const db::sessions::Reach& expected) noexcept {
    const std::string session = "the lock watch's session to data source " + observer.dataSource();
    std::string failed;
    try {
        observer.connect();
    } catch (const std::exception& e) {
        // A login limited to fewer sessions, a server out of connections.
        failed = session + " cannot connect: " + e.what();
    }
    if (failed.empty()) {
        try {
            limitObserverSession(observer);
            executeStatement(observer.hdbc(),
                             "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
            const db::sessions::Reach reached =
                db::sessions::reachOf(queryText(observer.hdbc(), db::sessions::reachQuery));
            // Its pids would be another server's.
            if (!(reached == expected))
                failed = session +
                         " does not reach what the data source reaches: the data "
                         "source reaches " +
                         expected.text() + ", the lock watch's session " + reached.text();
        } catch (const std::exception& e) {
            failed = session + " failed: " + e.what();
        }
    }
    {
        const std::lock_guard lock(guard);
        loginFailure = failed;
    }
    wake.notify_all();
}

void LockWatch::watch() noexcept {
    std::vector<LockHolder> shown;
    std::unique_lock lock(guard);
    if (!loginFailure->empty()) return;
    while (!wake.wait_for(lock, tick, [&] { return ended; })) {
        lock.unlock();
        try {
            if (cancellable::oldestCall() < tick) {
                shown.clear();
            } else {
                std::vector<LockHolder> holders = blockersOf(observer.hdbc(), watchedPid);
                // A wait the server has just given up on shows no holder
                // until its call returns: the holders it met stay noted.
                if (!holders.empty()) cancellable::noteLockHolders(holders, tick);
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
