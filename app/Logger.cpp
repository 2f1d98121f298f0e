#include "app/Logger.h"

#include <ctime>

Logger logger;

bool Logger::openLog(const std::string& path) {
    file.open(path, std::ios::out);
    opened = file.is_open();
    return opened;
}

void Logger::write(std::string_view message) {
    if (!opened) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char stamp[80];
    const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %X", &local);
    file.write(stamp, static_cast<std::streamsize>(n));
    file << " :: ";
    file.write(message.data(), static_cast<std::streamsize>(message.size()));
}

void Logger::closeLog() {
    file.close();
    opened = false;
}
