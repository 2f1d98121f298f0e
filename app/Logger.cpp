#include "app/Logger.h"

#include <ctime>

Logger logger;

bool Logger::openLog(const std::string& path) {
    // Every row writes a line: a large buffer keeps that to few system calls.
    file.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    file.open(path, std::ios::out);
    opened = file.is_open();
    return opened;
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
    file.write(prefix.data(), static_cast<std::streamsize>(prefix.size()));
    file.write(message.data(), static_cast<std::streamsize>(message.size()));
}

void Logger::closeLog() {
    file.close();
    opened = false;
}
