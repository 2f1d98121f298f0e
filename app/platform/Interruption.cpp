/*
 * Keeps the process's one stop request in an atomic int, where 0 means none, and hands it to the
 * asking thread as an exception or an optional. Nothing sets it back, so a later check finds the
 * same signal again.
 */
#include "app/platform/Interruption.h"

#include <atomic>

namespace interruption {

namespace {
// Lock-free, so that a signal handler may store into it.
std::atomic<int> pending{0};
static_assert(std::atomic<int>::is_always_lock_free);
}  // namespace

void request(Signal signal) noexcept {
    int none = 0;
    // Stores only while pending is still 0: after Interrupt (2) a later Terminate (15) changes
    // nothing, and the exit code stays 130.
    pending.compare_exchange_strong(none, signal);
}

void stopIfRequested() {
    if (const auto signal = requested()) throw Interrupted(*signal);
}

std::optional<Signal> requested() noexcept {
    if (const int signal = pending.load()) return static_cast<Signal>(signal);
    return std::nullopt;
}

}  // namespace interruption

namespace {
const char* nameOf(interruption::Signal signal) {
    switch (signal) {
        case interruption::Hangup:
            return "SIGHUP";
        case interruption::Interrupt:
            return "SIGINT";
        case interruption::Terminate:
            return "SIGTERM";
    }
    return "";
}
}  // namespace

Interrupted::Interrupted(interruption::Signal signal)
    : signal(signal), text(std::string("Interrupted by ") + nameOf(signal)) {}
