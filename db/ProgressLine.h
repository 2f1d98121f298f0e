// A transient line on standard error while a long table is copied: the
// table and its place in the plan, the rows so far and the rate, and with a
// count of the table's rows the total, the share done and the time left.
// Only on a terminal, and always shorter than the terminal is wide, so that
// it never wraps: it drops what matters least first. Erased before the
// table's summary line, so that the console keeps exactly its two lines per
// table.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace db {

// Where a table stands in its run.
struct TablePlace {
    std::size_t number = 1;  // 1 for the first table
    std::size_t tables = 1;
    // The source's rows as counted before the table is read; none uncounted.
    std::optional<std::uint64_t> rows;
};

// What the line tells at one moment.
struct Progress {
    std::string table;
    TablePlace place;
    std::uint64_t rows = 0;
    double rowsPerSecond = 0;
};

// The line for a terminal `columns` wide, in fewer characters than that.
// Where the whole line does not fit, the rate goes first, then the table's
// place in the plan, the total, the time left and the share done; what
// still does not fit is cut.
std::string progressText(const Progress& progress, std::size_t columns);

class ProgressLine {
public:
    ProgressLine(const std::string& tableName, const TablePlace& place);
    ~ProgressLine() { erase(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Whether lines are drawn at all: a count taken for nothing else is not worth its time.
    static bool shown();

    // Cheap enough for every row: looks at the clock only every few hundred rows.
    void rowsCopied(std::uint64_t rows) {
        if (enabled && rows % checkEvery == 0) refresh(rows);
    }

    void erase();

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint64_t checkEvery = 128;

    void refresh(std::uint64_t rows);
    // `line`, which starts with "\r", then blanks over what is left of the
    // last line on a terminal `columns` wide.
    void draw(std::string line, std::size_t columns);

    Progress progress;
    const bool enabled;
    const Clock::time_point started = Clock::now();
    Clock::time_point drawn = started;
    std::size_t shownLength = 0;
};

}  // namespace db
