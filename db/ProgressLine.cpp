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
    // A source that has grown since its count has no total left to go by.
    const bool counted = total && rows <= *total;
    std::string text = heading + groupedDigits(rows);
    if (counted) text += " of " + groupedDigits(*total);
    text += " rows, ";
    if (counted) text += std::to_string(rows * 100 / *total) + " %, ";
    text += groupedDigits(static_cast<std::uint64_t>(rate)) + " rows/s";
    // Whole seconds, rounded up: a time left that jumps by tenths is only noise.
    if (counted)
        text += ", " +
                durationText(1000 * static_cast<std::int64_t>(
                                        std::ceil(static_cast<double>(*total - rows) / rate))) +
                " left";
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
