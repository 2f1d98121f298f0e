// The log lines of rows taken and not arrived yet, at the end of the copy's
// pipeline: a writer that sends rows in batches holds them until their
// batch has arrived, 50,000 rows' for a COPY statement. Past a few hundred
// kilobytes the older lines wait in a spool file instead of memory, so
// that memory stays flat whatever the width of a table's rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "app/Logger.h"
#include "app/platform/Platform.h"
#include "db/RowError.h"
#include "db/RowText.h"

namespace db {

class HeldLines {
public:
    explicit HeldLines(std::string table) : table(std::move(table)) {}

    // Composes the line of row `number` as the source gave it.
    template <RowRecord Row>
    void add(std::uint64_t number, const Row& row) {
        if (tail.size() >= spillAt) spill();
        lastStart = tail.size();
        tail.add(number, row);
        ++tailLines;
    }

    // Takes back the line added last.
    void dropLast() {
        tail.cut(lastStart);
        --tailLines;
    }

    // Writes the first `count` lines held to the log, each an entry of its own.
    void write(std::uint64_t count) {
        while (count > 0 && spooledLines > 0) count -= writeSpooled(count);
        if (count > 0) writeTail(count);
    }

private:
    static constexpr std::size_t spillAt = 256 * 1024;

    // Where the spool will not take them, the lines stay in memory.
    void spill() {
        if (!spoolWorks || !spool.append(tail.text())) {
            spoolWorks = false;
            return;
        }
        spooledLines += tailLines;
        tail.cut(0);
        tailLines = 0;
    }

    // Up to `count` of the spooled lines, whole lines at a time; how many.
    std::uint64_t writeSpooled(std::uint64_t count) {
        std::size_t got;
        piece.resize(spillAt);
        try {
            got = spool.read(readFrom, piece.data(), piece.size());
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(
                std::string("Error: Can't read the row lines held in a temporary file: ") +
                e.what());
        }
        std::uint64_t lines = 0;
        std::size_t end = 0;
        for (std::size_t at = 0; lines < count && lines < spooledLines; ++lines) {
            const std::size_t lineEnd = std::string_view(piece.data(), got).find('\n', at);
            if (lineEnd == std::string_view::npos) break;
            at = end = lineEnd + 1;
        }
        // A line is far shorter than a piece of the spool.
        if (lines == 0) throw std::logic_error("a held line is longer than a spool piece");
        writeEntries(std::string_view(piece.data(), end), lines);
        readFrom += end;
        spooledLines -= lines;
        if (spooledLines == 0) {
            spool.clear();
            readFrom = 0;
        }
        return lines;
    }

    void writeTail(std::uint64_t count) {
        std::size_t end = tail.size();
        if (count < tailLines) {
            end = 0;
            for (std::uint64_t k = 0; k < count; ++k) end = tail.text().find('\n', end) + 1;
        }
        writeEntries(tail.text().substr(0, end), count);
        tail.drop(end);
        lastStart = lastStart > end ? lastStart - end : 0;
        tailLines -= count;
    }

    // One line is one entry, with nothing to split.
    void writeEntries(std::string_view text, std::uint64_t lines) const {
        try {
            if (lines == 1)
                logger.write(text);
            else
                logger.writeLines(text);
        } catch (const LogWriteError& e) {
            // The entries of one write go in whole or not at all: its first
            // line names the first row whose line the log lacks.
            const std::uint64_t row = lineRow(text);
            throw RowError<std::runtime_error>({table, row, row, "", 0, e.failure()});
        }
    }

    std::string table;
    RowLines tail;  // the newest lines
    std::uint64_t tailLines = 0;
    std::size_t lastStart = 0;  // where the newest line begins in `tail`
    platform::SpoolFile spool;  // the older lines, from `readFrom` on
    bool spoolWorks = true;
    std::uint64_t spooledLines = 0;
    std::uint64_t readFrom = 0;
    std::string piece;  // a piece of the spool read back
};

}  // namespace db
