#include "app/StopWatch.h"

#include <cstdlib>

#include "app/platform/Interruption.h"
#include "odbc/Cancellable.h"

namespace {
constexpr auto tick = std::chrono::milliseconds(100);
// A cancel that reached a call just before the driver started it is lost:
// the calls still under way are cancelled again.
constexpr auto cancelAgain = std::chrono::seconds(1);
}  // namespace

StopWatch::StopWatch(LastWords lastWords)
    : lastWords(std::move(lastWords)), thread([this] { watch(); }) {}

StopWatch::~StopWatch() {
    std::thread cancelling;
    {
        const std::lock_guard lock(guard);
        cancelled = true;
        cancelling = std::move(canceller);
    }
    wake.notify_all();
    // A cancel that hangs (the server cannot be reached) leaves the watch
    // armed: it ends the program when its time is up.
    if (cancelling.joinable()) cancelling.join();
    {
        const std::lock_guard lock(guard);
        ended = true;
    }
    wake.notify_all();
    thread.join();
}

void StopWatch::leaves(const char* text) {
    const std::lock_guard lock(guard);
    consequence = text;
}

void StopWatch::watch() {
    std::unique_lock lock(guard);
    std::optional<interruption::Signal> signal;
    while (!(signal = interruption::requested()))
        if (wake.wait_for(lock, tick, [&] { return ended; })) return;
    // On a thread of its own: SQLCancel connects to the server, which may not answer.
    if (!cancelled) canceller = std::thread([this] { cancel(); });
    if (wake.wait_for(lock, grace, [&] { return ended; })) return;
    const Interrupted stop(*signal);
    lastWords(std::string(stop.what()) + ": the database did not answer within " +
                  std::to_string(grace.count()) + " seconds; " + consequence,
              stop.exitCode());
    std::_Exit(stop.exitCode());
}

void StopWatch::cancel() {
    std::unique_lock lock(guard);
    do {
        lock.unlock();
        cancellable::cancelAll();
        lock.lock();
    } while (!wake.wait_for(lock, cancelAgain, [&] { return cancelled; }));
}
