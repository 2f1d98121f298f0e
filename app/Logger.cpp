#include "app/Logger.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <stdexcept>

Logger logger;

LogWriteError::LogWriteError(const std::string& reason)
    : std::runtime_error("Error: Can't write log file: " + reason),
      text("Can't write log file: " + reason) {}

Logger::Opening Logger::openLog(const std::string& path) {
    const std::lock_guard lock(guard);
    const Opening result = file.open(path);
    opened = result == Opening::Opened;
    return result;
}

void Logger::write(std::string_view message) {
    const std::lock_guard lock(guard);
    if (!opened) return;
    startEntries();
    entry.append(prefix).append(message);
    finishEntries(message);
}

void Logger::writeLines(std::string_view lines) {
    const std::lock_guard lock(guard);
    if (!opened || lines.empty()) return;
    startEntries();
    for (std::size_t at = 0; at < lines.size();) {
        // When no line end is left, find gives npos and the minimum falls back to the last
        // character, so the step stops exactly at the end: "a\nb" is cut at 2, then at 3.
        const std::size_t end = std::min(lines.find('\n', at), lines.size() - 1) + 1;
        entry.append(prefix).append(lines.substr(at, end - at));
        at = end;
    }
    finishEntries(lines);
}

void Logger::startEntries() {
    const std::time_t now = std::time(nullptr);
    if (now != stampedSecond) {
        const std::tm local = platform::localTime(now);
        char stamp[80];
        const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %X", &local);
        prefix.assign(stamp, n).append(" :: ");
        stampedSecond = now;
    }
    // An entry that follows one without a line end still starts a line.
    entry.clear();
    if (lineOpen) entry += '\n';
}

void Logger::finishEntries(std::string_view written) {
    lineOpen = !written.empty() && written.back() != '\n';
    if (const auto reason = file.write(entry)) fail(*reason);
}

void Logger::closeLog() {
    const std::lock_guard lock(guard);
    if (!opened) return;
    opened = false;
    if (const auto reason = file.close()) fail(*reason);
}

void Logger::writeLast(std::string_view message) noexcept {
    std::unique_lock lock(guard, std::chrono::seconds(1));
    if (!lock || !opened) return;
    try {
        startEntries();
        entry.append(prefix).append(message);
        file.write(entry);
    } catch (...) {
    }
}

void Logger::fail(const std::string& reason) {
    // Nothing more is written to a log that is known to be incomplete.
    opened = false;
    file.close();
    throw LogWriteError(reason);
}
