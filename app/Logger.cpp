#include "app/Logger.h"

#include <ctime>
#include <stdexcept>

Logger logger;

Logger::Opening Logger::openLog(const std::string& path) {
    const Opening result = file.open(path);
    opened = result == Opening::Opened;
    return result;
}

void Logger::write(std::string_view message) {
    if (!opened) return;
    const std::time_t now = std::time(nullptr);
    if (now != stampedSecond) {
        std::tm local{};
#ifdef _WIN32
        localtime_s(&local, &now);
#else
        localtime_r(&now, &local);
#endif
        char stamp[80];
        const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %X", &local);
        prefix.assign(stamp, n).append(" :: ");
        stampedSecond = now;
    }
    entry.assign(prefix).append(message);
    if (const auto reason = file.write(entry)) fail(*reason);
}

void Logger::closeLog() {
    if (!opened) return;
    opened = false;
    if (const auto reason = file.close()) fail(*reason);
}

void Logger::fail(const std::string& reason) {
    // Nothing more is written to a log that is known to be incomplete.
    opened = false;
    file.close();
    throw std::runtime_error("Error: Can't write log file: " + reason);
}
