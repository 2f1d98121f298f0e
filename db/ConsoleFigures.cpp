#include "db/ConsoleFigures.h"

namespace db {

std::string counted(std::uint64_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string durationText(std::int64_t milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    // 9,949 ms gives 99 tenths, "9.9 s"; 9,950 ms gives 100 and falls through to "10 s".
    const std::int64_t tenths = (milliseconds + 50) / 100;
    if (tenths < 100) {
        std::string text = std::to_string(tenths / 10);
        if (tenths % 10 != 0) text.append(".").append(std::to_string(tenths % 10));
        return text + " s";
    }
    const std::int64_t seconds = (milliseconds + 500) / 1000;
    if (seconds < 60) return std::to_string(seconds) + " s";
    const auto unitsOf = [](std::int64_t large, const char* largeUnit, std::int64_t small,
                            const char* smallUnit) {
        std::string text = std::to_string(large) + largeUnit;
        if (small != 0) text.append(" ").append(std::to_string(small)).append(smallUnit);
        return text;
    };
    if (seconds < 3600) return unitsOf(seconds / 60, " min", seconds % 60, " s");
    const std::int64_t minutes = (seconds + 30) / 60;
    return unitsOf(minutes / 60, " h", minutes % 60, " min");
}

}  // namespace db
