#include "db/ProgressLine.h"

#include <cmath>
#include <cstdio>

#include "app/platform/Platform.h"
#include "db/ConsoleFigures.h"

namespace db {

namespace {
// Redrawn at most this often, and first shown only after as long.
constexpr auto refreshInterval = std::chrono::milliseconds(250);
}  // namespace

bool ProgressLine::shown() {
    static const bool attached = platform::standardErrorIsTerminal();
    return attached;
}

ProgressLine::ProgressLine(const std::string& tableName, const TablePlace& place)
    : heading("\r" + tableName + " (" + std::to_string(place.number) + "/" +
              std::to_string(place.tables) + "): "),
      total(place.rows),
      enabled(shown()) {}

void ProgressLine::refresh(std::uint64_t rows) {
    const auto now = Clock::now();
    if (now - drawn < refreshInterval) return;
    drawn = now;
    const double seconds = std::chrono::duration<double>(now - started).count();
    const double rate = static_cast<double>(rows) / seconds;
    const std::string rateText = groupedDigits(static_cast<std::uint64_t>(rate)) + " rows/s";
    std::string text = heading + groupedDigits(rows);
    // A source that has grown since its count has no total left to go by.
    if (total && rows <= *total) {
        // Whole seconds, rounded up: a time left that jumps by tenths is only noise.
        const auto secondsLeft =
            static_cast<std::int64_t>(std::ceil(static_cast<double>(*total - rows) / rate));
        text += " of " + groupedDigits(*total) + " rows, " + std::to_string(rows * 100 / *total) +
                " %, " + rateText + ", " + durationText(1000 * secondsLeft) + " left";
    } else {
        text += " rows, " + rateText;
    }
    const std::size_t length = text.size() - 1;
    if (length < shownLength) text.append(shownLength - length, ' ');
    shownLength = length;
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void ProgressLine::erase() {
    if (shownLength == 0) return;
    std::string blank(shownLength + 2, ' ');
    blank.front() = blank.back() = '\r';
    std::fputs(blank.c_str(), stderr);
    std::fflush(stderr);
    shownLength = 0;
}

}  // namespace db
