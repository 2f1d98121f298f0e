// One table's part of --verify, over the table's pair: instantiated once per
// table in the table units' sources (db/PlannedTableOf.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <future>
#include <iostream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/Logger.h"
#include "db/ConsoleFigures.h"
#include "db/Destination.h"
#include "db/MigrateTable.h"
#include "db/SqlText.h"
#include "db/Writing.h"
#include "db/verify/AssignedIds.h"
#include "db/verify/Fingerprint.h"
#include "db/verify/ReadBack.h"
#include "db/verify/RowHash.h"
#include "db/verify/Verification.h"
#include "odbc/DBConnection.h"

namespace db::verify {

inline constexpr std::size_t shownRows = 5;

// The source rows as the copy sent them: the table's own reader, then its
// writer's remapping. `each(row, n)` gets the n-th row read.
template <class Src, class Dst, class Each>
void readSource(DBConnection& source, Each each) {
    Src src(source);
    src.open();
    std::uint64_t number = 0;
    for (auto row = src.fetch(); row; row = src.fetch()) {
        Dst::remap(*row);
        each(*row, ++number);
    }
}

// A row over the fields the statement sends, each value written so that
// two rows that differ read differently.
template <class Row, class Tuple>
std::string sentText(const Row& row, const Tuple& markers, std::uint64_t nulls = 0) {
    std::string out;
    appendExactFieldsText(out, row, markers, nulls);
    return out;
}

inline std::string countsDiffer(std::uint64_t source, std::uint64_t destination) {
    return counted(source, "row") + " in the source, " + std::to_string(destination) +
           " in the destination";
}

struct Outcome {
    TableVerification result;
    std::vector<std::string> differingRows;  // log lines
};

// Every destination row against the rows the copy sent, as multisets.
// Where they differ, the source is read a second time, beside a second
// reading of the destination, to find the rows that differ.
template <class Pair>
Outcome compareRows(DBConnection& source, Destination& destination, const Fingerprint& sent) {
    using Src = typename PairTypes<Pair>::Src;
    using Dst = typename PairTypes<Pair>::Dst;
    using Row = typename PairTypes<Pair>::Row;
    static constexpr auto markers = markerTuple<Row>(Dst::writing.markers);
    const char* table = Dst::writing.table;

    Fingerprint stored;
    readBack<Row>(destination, table, markers, [&](const Row& r, std::uint64_t nulls) {
        stored.add(rowHash(r, markers, nulls));
    });

    // Each differing bucket holds at least one differing row.
    std::array<bool, Fingerprint::buckets> suspect{};
    std::size_t suspects = 0;
    for (std::size_t b = 0; b < Fingerprint::buckets && suspects < shownRows; ++b)
        if (!sent.sameBucket(stored, b)) suspect[b] = true, ++suspects;
    Outcome outcome{{table, sent.rowCount(), suspects == 0, ""}, {}};
    if constexpr (requires { Dst::predicted; }) {
        // The same rows, each also under the identifier the run recorded for it.
        if (suspects == 0)
            if (const auto m = firstMisprediction(destination, table, Dst::predicted, markers)) {
                outcome.result.identical = false;
                outcome.result.difference = "row " + std::to_string(m->row) + " of the run: " +
                                            mispredictionText(*m, columnName(Dst::predicted.field));
            }
    }
    if (suspects == 0) return outcome;
    outcome.result.difference =
        sent.rowCount() != stored.rowCount()
            ? countsDiffer(sent.rowCount(), stored.rowCount())
            : counted(sent.rowCount(), "row") +
                  " in the source and in the destination, not the same rows";

    // The rows of the suspect buckets on each side, with how many of each.
    struct Seen {
        std::int64_t count = 0;
        std::string line;
    };
    std::map<std::uint64_t, Seen> read, held;
    auto sourceSide = std::async(std::launch::async, [&] {
        readSource<Src, Dst>(source, [&](const Row& r, std::uint64_t number) {
            const std::uint64_t h = rowHash(r, markers);
            if (!suspect[Fingerprint::bucketOf(h)]) return;
            Seen& s = read[h];
            if (s.count++ == 0)
                s.line = "source row(" + std::to_string(number) + "): " + sentText(r, markers);
        });
    });
    readBack<Row>(destination, table, markers, [&](const Row& r, std::uint64_t nulls) {
        const std::uint64_t h = rowHash(r, markers, nulls);
        if (!suspect[Fingerprint::bucketOf(h)]) return;
        Seen& s = held[h];
        if (s.count++ == 0) s.line = "destination row: " + sentText(r, markers, nulls);
    });
    sourceSide.get();
    for (auto& [hash, s] : held) read[hash].count -= s.count;
    for (const auto& [hash, s] : read) {
        if (outcome.differingRows.size() == shownRows) break;
        if (s.count != 0)
            outcome.differingRows.push_back((s.count > 0 ? s.line : held[hash].line) + "\n");
    }
    return outcome;
}

// A procedure's table is its own business: the row count, and the
// identifiers the run recorded from its calls: no two alike, and where
// later tables refer to them, each in the destination.
template <class Pair>
Outcome compareCalls(Destination& destination, std::uint64_t read) {
    using Dst = typename PairTypes<Pair>::Dst;
    using Row = typename PairTypes<Pair>::Row;
    const char* table = Dst::writing.table;
    const auto stored = static_cast<std::uint64_t>(destination.queryNumber(
        "SELECT COUNT(*) FROM " + destination.schema() + quotedName(table)));
    Outcome outcome{{table, read, read == stored, ""}, {}};
    if (read != stored) {
        outcome.result.difference = countsDiffer(read, stored);
        return outcome;
    }
    const std::vector<std::int32_t> recorded = Dst::recorded.handedBack->ascending();
    const char* column = columnName(Dst::recorded.field);
    if (const auto twice = std::adjacent_find(recorded.begin(), recorded.end());
        twice != recorded.end()) {
        outcome.result.identical = false;
        outcome.result.difference = "the procedure handed back " + std::string(column) + " " +
                                    std::to_string(*twice) + " for two rows";
        return outcome;
    }
    if constexpr (Dst::recorded.map == nullptr) return outcome;
    // Both ascending: one pass over the destination's identifiers.
    auto next = recorded.begin();
    std::size_t missing = 0;
    std::int32_t firstMissing = 0;
    const auto passUntil = [&](std::int64_t id) {
        for (; next != recorded.end() && *next < id; ++next)
            if (missing++ == 0) firstMissing = *next;
    };
    readBack<Row>(
        destination, table, std::tuple{in(Dst::recorded.field)},
        [&](const Row& r, std::uint64_t) {
            passUntil(r.*Dst::recorded.field);
            if (next != recorded.end() && *next == r.*Dst::recorded.field) ++next;
        },
        " ORDER BY 1");
    passUntil(INT64_MAX);
    if (missing > 0) {
        outcome.result.identical = false;
        outcome.result.difference =
            missing == 1
                ? "1 identifier the run recorded is missing: " + std::to_string(firstMissing)
                : std::to_string(missing) +
                      " identifiers the run recorded are missing, the first " +
                      std::to_string(firstMissing);
    }
    return outcome;
}

template <class Pair>
TableVerification verifyTable(DBConnection& source, Destination& destination,
                              const TableFigures& figures, const Fingerprint& sent) {
    Outcome outcome;
    if constexpr (PairTypes<Pair>::Dst::writing.calls())
        outcome = compareCalls<Pair>(destination, figures.rowsMigrated);
    else
        outcome = compareRows<Pair>(source, destination, sent);
    const TableVerification& r = outcome.result;
    const std::string line =
        r.identical ? "Verified " + r.table + " table: " + counted(r.rows, "row") + " identical\n"
                    : "Verification failed for " + r.table + " table: " + r.difference + "\n";
    std::cout << line << std::flush;
    logger.write(line);
    for (const std::string& row : outcome.differingRows) logger.write(row);
    return r;
}

}  // namespace db::verify
