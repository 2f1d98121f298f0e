#include "db/ProgressLine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/platform/Platform.h"
#include "db/ConsoleFigures.h"

namespace db {

namespace {

// Redrawn at most this often, and first shown only after as long.
constexpr auto refreshInterval = std::chrono::milliseconds(250);

// A terminal that does not tell its width is taken for the usual one.
constexpr std::size_t usualColumns = 80;

// The characters a line may take: one fewer than the terminal's columns, so
// that the cursor never reaches the last one, where some terminals wrap at once.
std::size_t roomOn(std::size_t columns) {
    return columns > 0 ? columns - 1 : 0;
}

// Read at each redraw: the terminal may have been resized meanwhile.
std::size_t terminalColumns() {
    return platform::standardErrorColumns().value_or(usualColumns);
}

}  // namespace

std::string progressText(const Progress& p, std::size_t columns) {
    // The line's pieces in order, each with the rank in which it goes when
    // the line is too long: 0 never.
    struct Piece {
        std::string text;
        int rank;
    };
    const std::string rate =
        ", " + std::to_string(static_cast<std::uint64_t>(p.rowsPerSecond)) + " rows/s";
    const std::string place =
        " (" + std::to_string(p.place.number) + "/" + std::to_string(p.place.tables) + ")";
    std::vector<Piece> pieces = {{p.table, 0}, {place, 2}, {": " + std::to_string(p.rows), 0}};
    // A source that has grown since its count has no total left to go by.
    if (const auto total = p.place.rows; total && p.rows <= *total) {
        // Whole seconds, rounded up: a time left that jumps by tenths is only noise.
        const auto secondsLeft = p.rowsPerSecond > 0
                                     ? static_cast<std::int64_t>(std::ceil(
                                           static_cast<double>(*total - p.rows) / p.rowsPerSecond))
                                     : 0;
        const std::uint64_t share = *total == 0 ? 100 : p.rows * 100 / *total;
        pieces.insert(pieces.end(), {{" of " + std::to_string(*total), 3},
                                     {" rows", 0},
                                     {", " + std::to_string(share) + " %", 5},
                                     {rate, 1},
                                     {", " + durationText(1000 * secondsLeft) + " left", 4}});
    } else {
        pieces.insert(pieces.end(), {{" rows", 0}, {rate, 1}});
    }
    const auto length = [&] {
        std::size_t n = 0;
        for (const Piece& piece : pieces) n += piece.text.size();
        return n;
    };
    const std::size_t room = roomOn(columns);
    for (int rank = 1; rank <= 5 && length() > room; ++rank)
        std::erase_if(pieces, [&](const Piece& piece) { return piece.rank == rank; });
    std::string text;
    for (const Piece& piece : pieces) text += piece.text;
    if (text.size() > room) text.resize(room);
    return text;
}

bool ProgressLine::shown() {
    static const bool attached = platform::standardErrorIsTerminal();
    return attached;
}

ProgressLine::ProgressLine(const std::string& tableName, const TablePlace& place)
    : progress{tableName, place}, enabled(shown()) {}

void ProgressLine::refresh(std::uint64_t rows) {
    const auto now = Clock::now();
    if (now - drawn < refreshInterval) return;
    drawn = now;
    progress.rows = rows;
    progress.rowsPerSecond =
        static_cast<double>(rows) / std::chrono::duration<double>(now - started).count();
    const std::size_t columns = terminalColumns();
    draw("\r" + progressText(progress, columns), columns);
}

void ProgressLine::draw(std::string line, std::size_t columns) {
    const std::size_t length = line.size() - 1;
    // Blanks over what is left of the last line, as far as the terminal can still show it.
    const std::size_t left = std::min(shownLength, roomOn(columns));
    if (length < left) line.append(left - length, ' ');
    shownLength = length;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void ProgressLine::erase() {
    if (shownLength == 0) return;
    draw("\r", terminalColumns());
    std::fputs("\r", stderr);
    std::fflush(stderr);
}

}  // namespace db
