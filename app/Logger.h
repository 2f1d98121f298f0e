// The run's log: each entry is the local time, " :: " and the message exactly
// as given. No line end is added.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "app/Platform.h"

class Logger {
public:
    using Opening = platform::LogFile::Opening;

    // Creates the file, or empties it once this run holds it.
    Opening openLog(const std::string& path);
    // Does nothing at all while no file is open. Each entry reaches the file
    // as it is written, or the log is closed and std::runtime_error thrown
    // with "Error: Can't write log file: <reason>".
    void write(std::string_view message);
    // Throws as write does when closing fails.
    void closeLog();

private:
    [[noreturn]] void fail(const std::string& reason);

    platform::LogFile file;
    bool opened = false;
    // The stamp and separator of the current second, formatted once.
    std::time_t stampedSecond = -1;
    std::string prefix;
    std::string entry;  // one buffer, so that an entry is one write
};

extern Logger logger;
