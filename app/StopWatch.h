// A thread beside the run for stop requests. When one arrives it cancels the
// database calls under way, so that the run stops where it asks; when the
// run has still not ended a few seconds later (a server that no longer
// answers, a network that froze), it ends the program itself, with the
// stop's exit code.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class StopWatch {
public:
    static constexpr std::chrono::seconds grace{5};

    // `lastWords(entry, exitCode)` runs on the watch's thread just before it
    // ends the program with `exitCode`: `entry` tells of the stop and of what
    // the destination holds.
    using LastWords = std::function<void(const std::string& entry, int exitCode)>;
    explicit StopWatch(LastWords lastWords);
    ~StopWatch();
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;

    // What a program ended by the watch leaves on the destination, as the
    // end of the last entry; set as the run goes from stage to stage.
    void leaves(const char* consequence);

private:
    void watch();
    void cancel();

    LastWords lastWords;
    std::mutex guard;
    std::condition_variable wake;
    const char* consequence = "the destination is unchanged";
    bool cancelled = false;  // no more cancel rounds
    bool ended = false;      // the run ended by itself
    std::thread canceller;
    // Last: it starts once everything it reads is in place.
    std::thread thread;
};
