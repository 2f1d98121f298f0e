#include "db/ProgressLine.h"

#include <cstdio>

#include "app/platform/Platform.h"
#include "db/RowText.h"

namespace db {

namespace {
// Redrawn at most this often, and first shown only after as long.
constexpr auto refreshInterval = std::chrono::milliseconds(250);

bool terminalAttached() {
    static const bool attached = platform::standardErrorIsTerminal();
    return attached;
}
}  // namespace

ProgressLine::ProgressLine(const std::string& tableName)
    : table(tableName), enabled(terminalAttached()) {}

void ProgressLine::refresh(std::uint64_t rows) {
    const auto now = Clock::now();
    if (now - drawn < refreshInterval) return;
    drawn = now;
    const double seconds = std::chrono::duration<double>(now - started).count();
    std::string text = "\r" + table + ": ";
    appendValue(text, rows);
    text += " rows, ";
    appendValue(text, static_cast<std::uint64_t>(static_cast<double>(rows) / seconds));
    text += " rows/s";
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
