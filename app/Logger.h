// The run's log: each entry is the local time, " :: " and the message exactly
// as given. No line end is added.
#pragma once

#include <ctime>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/platform/Platform.h"

// "Error: Can't write log file: <reason>"; what() is that text, and
// `failure` the same without its "Error: ", for an error that says where.
class LogWriteError : public std::runtime_error {
public:
    explicit LogWriteError(const std::string& reason);
    const std::string& failure() const { return text; }

private:
    std::string text;
};

class Logger {
public:
    using Opening = platform::LogFile::Opening;

    // Creates the file, or empties it once this run holds it.
    Opening openLog(const std::string& path);
    // Does nothing at all while no file is open. Each entry reaches the file
    // as it is written, or the log is closed and LogWriteError thrown.
    void write(std::string_view message);
    // Each line of `lines` (each ending with a line end) as an entry of its
    // own, all of them in one write.
    void writeLines(std::string_view lines);
    // Throws as write does when closing fails.
    void closeLog();
    // The entry of a program that ends from another thread than the run's:
    // left out when the run's thread holds the log for over a second (a
    // file system that hangs). Never throws.
    void writeLast(std::string_view message) noexcept;

private:
    [[noreturn]] void fail(const std::string& reason);
    void startEntries();
    void finishEntries(std::string_view written);

    // Entries come from the run's thread, and a last one from a watch.
    std::timed_mutex guard;
    platform::LogFile file;
    bool opened = false;
    // The stamp and separator of the current second, formatted once.
    std::time_t stampedSecond = -1;
    std::string prefix;
    std::string entry;  // one buffer, so that an entry is one write
    bool lineOpen = false;
};

extern Logger logger;
