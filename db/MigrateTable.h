// Copying one table: open, prepare, then fetch and insert row after row,
// with a start and a summary line on the console and in the log and one log
// line per migrated row. The one copy loop of every mode: a writer that
// sends rows in batches only tells it which rows have not arrived yet. The
// copy is then a pipeline: a read stage fetches ahead on a thread of its
// own, this loop checks the rows, composes their lines and hands them to the
// writer, whose send stage sends a batch while the next is taken.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/Logger.h"
#include "app/platform/Interruption.h"
#include "db/ProgressLine.h"
#include "db/RowError.h"
#include "db/RowText.h"
#include "db/RowsSoFar.h"
#include "db/TableFigures.h"
#include "db/pipeline/HeldLines.h"
#include "db/pipeline/ReadStage.h"

class DBConnection;

namespace db {

class Destination;

// A table's reader and writer, built in place in that order and never moved:
// their bindings point into themselves.
template <class Src, class Dst>
struct TablePair {
    TablePair(DBConnection& source, Destination& destination) : src(source), dst(destination) {}
    Src src;
    Dst dst;
};

// A pair's reader and writer types, for what handles a table without
// building its pair: the check and the verification.
template <class Pair>
struct PairTypes;
template <class S, class D>
struct PairTypes<TablePair<S, D>> {
    using Src = S;
    using Dst = D;
    // The row record the reader fills and the writer sends.
    using Row = std::remove_reference_t<decltype(*std::declval<S&>().read())>;
};

// The system clock in 100-nanosecond ticks.
inline std::int64_t clockTicks() {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// `rowsSoFar`, if any, is told `figures` as the rows go, when it asks.
template <class Pair>
void migrateTable(Pair& pair, TableFigures& figures, const TablePlace& place = {},
                  RowsSoFar* rowsSoFar = nullptr) {
    pair.src.open();
    pair.dst.prepare();

    const std::string start = "Start migrate " + pair.src.tableName() + " table\n";
    std::cout << start << std::flush;
    logger.write(start);

    const std::int64_t startTicks = clockTicks();
    std::uint64_t& rowsRead = figures.rowsRead;
    std::uint64_t& rowsMigrated = figures.rowsMigrated;
    const auto elapsedMs = [&] { return (clockTicks() - startTicks) / 10000; };
    // The lines of the rows taken and not yet written: a writer that sends
    // rows in batches holds them until their batch has arrived. A row whose
    // insert failed may have a line after them.
    HeldLines lines(pair.src.tableName());
    std::uint64_t linesHeld = 0;
    const auto writeLines = [&](std::uint64_t count) {
        if (count == 0) return;
        lines.write(count);
        linesHeld -= count;
        rowsMigrated += count;
    };
    ProgressLine progress(pair.src.tableName(), place);
    // The thread that calls SQLFetch then does nothing else.
    std::optional<ReadStage<std::remove_reference_t<decltype(pair.src)>>> ahead;
    if (pair.dst.batches()) ahead.emplace(pair.src);
    const auto next = [&] { return ahead ? ahead->next() : pair.src.read(); };
    // Whether the error, if any, came from reading the next row or from
    // handing over the last one read.
    bool reading = true;
    try {
        while (auto row = next()) {
            reading = false;
            ++rowsRead;
            pair.src.check(*row, rowsRead);
            // Composed before insert, so it shows the row as the source gave it.
            lines.add(rowsRead, *row);
            if (pair.dst.insert(*row)) {
                ++linesHeld;
                writeLines(linesHeld - pair.dst.rowsPending());
            } else {
                lines.dropLast();
            }
            progress.rowsCopied(rowsRead);
            if (rowsSoFar) rowsSoFar->atRowBoundary();
            // A row boundary: a run by rows leaves exactly the rows the log
            // names. A run in batches rolls back; its read stage acts on a
            // stop once per block.
            if (!ahead) interruption::stopIfRequested();
            reading = true;
        }
        reading = false;
        pair.dst.flush();
        ahead.reset();
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        // An error of the source's rows met while a batch holds rows read
        // before it: they go out and are logged first, as they would have one
        // by one, and the error says which row it met, which the destination's
        // errors of a batch say too. A destination error among those rows
        // comes first, as it would have.
        if (pair.dst.batches()) {
            if (std::exception_ptr placed =
                    sourceErrorAt(error, pair.src.tableName(), rowsRead + (reading ? 1 : 0),
                                  reading ? MetWhile::Reading : MetWhile::HandingOver)) {
                try {
                    pair.dst.flush();
                    error = placed;
                } catch (...) {
                    error = std::current_exception();
                }
            }
        }
        // The rows that reached the destination are logged before the error.
        // A row whose insert failed may be pending without a line counted.
        pair.dst.settle();
        const std::uint64_t pending = pair.dst.rowsPending();
        writeLines(linesHeld > pending ? linesHeld - pending : 0);
        figures.milliseconds = elapsedMs();
        std::rethrow_exception(error);
    }
    writeLines(linesHeld);
    figures.milliseconds = elapsedMs();
    // Before any later table relies on what the destination assigned.
    pair.dst.confirm();

    const std::string summary = "Complete migrate " + pair.src.tableName() +
                                " table. Total rows read = " + std::to_string(rowsRead) +
                                " Total migrated rows = " + std::to_string(rowsMigrated) +
                                ". Migration time is " + std::to_string(*figures.milliseconds) +
                                " milliseconds\n";
    progress.erase();
    std::cout << summary << std::flush;
    logger.write(summary);

    pair.dst.releaseStatement();
    pair.src.releaseStatement();
}

}  // namespace db
