// A stop asked for by the operator while a run goes on: a signal, or on
// Windows a console control event. Asking only records the request; the run
// stops where it asks, at a boundary where what the destination holds and
// what the log says agree.
#pragma once

#include <exception>
#include <optional>
#include <string>

namespace interruption {

// The requests, numbered as POSIX numbers their signals on every platform:
// the exit code is 128 plus this number.
enum Signal { Hangup = 1, Interrupt = 2, Terminate = 15 };

// Records a request; the first one counts. Safe in a signal handler and
// from another thread.
void request(Signal signal) noexcept;

// Throws Interrupted when a stop has been asked for.
void stopIfRequested();

// The stop asked for, if any; for a thread that acts on it without throwing.
std::optional<Signal> requested() noexcept;

}  // namespace interruption

// Ends the run: "Interrupted by SIG<NAME>", exit code 128 plus the signal.
class Interrupted : public std::exception {
public:
    explicit Interrupted(interruption::Signal signal);
    const char* what() const noexcept override { return text.c_str(); }
    int exitCode() const { return 128 + signal; }

private:
    interruption::Signal signal;
    std::string text;
};
