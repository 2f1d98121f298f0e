// A transient line on standard error while a long table is copied: the
// table, the rows so far and the rate. Only on a terminal; erased before the
// table's summary line, so that the console keeps exactly its two lines per table.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace db {

class ProgressLine {
public:
    explicit ProgressLine(const std::string& tableName);
    ~ProgressLine() { erase(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Cheap enough for every row: looks at the clock only every few hundred rows.
    void rowsCopied(std::uint64_t rows) {
        if (enabled && rows % checkEvery == 0) refresh(rows);
    }

    void erase();

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint64_t checkEvery = 128;

    void refresh(std::uint64_t rows);

    const std::string& table;
    const bool enabled;
    const Clock::time_point started = Clock::now();
    Clock::time_point drawn = started;
    std::size_t shownLength = 0;
};

}  // namespace db
