#include "db/verify/Verification.h"

#include <array>
#include <iostream>
#include <map>
#include <tuple>

#include "app/Logger.h"
#include "db/SqlText.h"
#include "db/TablePlan.h"
#include "db/verify/AssignedIds.h"
#include "db/verify/ReadBack.h"
#include "db/verify/RowHash.h"
#include "odbc/Query.h"

namespace db {

namespace {

// Caps both the buckets searched and the rows logged. Differing buckets hold different hashes, so
// five of them are enough to fill five lines.
constexpr std::size_t shownRows = 5;

// A multiset of row hashes, split into buckets by the hash's top bits: two
// sides whose buckets all agree hold the same rows; where they disagree, a
// second reading of those buckets only finds the rows that differ.
class Fingerprint {
public:
    static constexpr std::size_t buckets = 4096;
    static std::size_t bucketOf(std::uint64_t hash) { return hash >> 52; }

    void add(std::uint64_t hash) {
        ++rows;
        Bucket& b = parts[bucketOf(hash)];
        ++b.rows;
        b.sum += hash;  // modulo 2^64
    }
    std::uint64_t rowCount() const { return rows; }
    bool sameBucket(const Fingerprint& other, std::size_t b) const {
        return parts[b].rows == other.parts[b].rows && parts[b].sum == other.parts[b].sum;
    }

private:
    struct Bucket {
        std::uint64_t rows = 0, sum = 0;
    };
    std::uint64_t rows = 0;
    std::array<Bucket, buckets> parts{};
};

// The source rows as the copy sent them: the table's own reader, then its
// writer's remapping. `each(row, n)` gets the n-th row read.
template <class Src, class Dst, class Each>
void readSource(DBConnection& source, Each each) {
    Src src(source);
    src.open();
    std::uint64_t number = 0;
    for (auto row = src.fetch(); row; row = src.fetch()) {
        // Changes the row in place to what the writer sent. Without it, remapped fields would hash
        // differently from the fingerprint and sound rows would be listed as differing.
        Dst::remap(*row);
        each(*row, ++number);
    }
}

template <class Row, class Tuple, class Each>
void readDestination(DBConnection& destination, const char* table, const Tuple& markers, Each each,
                     std::string_view order = "") {
    DBTableReadBack<Row> back(destination, table, markers, order);
    back.open();
    for (auto row = back.fetch(); row; row = back.fetch()) each(*row, back.nulls());
}

// A row over the fields the statement sends, each value written so that
// two rows that differ read differently.
template <class Row, class Tuple>
std::string sentText(const Row& row, const Tuple& markers, std::uint64_t nulls = 0) {
    std::string out;
    appendExactFieldsText(out, row, markers, nulls);
    return out;
}

std::string countsDiffer(std::uint64_t source, std::uint64_t destination) {
    return std::to_string(source) + " rows in the source, " + std::to_string(destination) +
           " in the destination";
}

struct Outcome {
    TableVerification result;
    std::vector<std::string> differingRows;  // log lines
};

// Every destination row against the source row as sent, as multisets.
template <class Pair>
Outcome compareRows(DBConnection& source, DBConnection& destination) {
    using Src = typename PairTypes<Pair>::Src;
    using Dst = typename PairTypes<Pair>::Dst;
    using Row = typename PairTypes<Pair>::Row;
    static constexpr auto markers = markerTuple<Row>(Dst::writing.markers);
    const char* table = Dst::writing.table;

    Fingerprint read, stored;
    readSource<Src, Dst>(source,
                         [&](const Row& r, std::uint64_t) { read.add(rowHash(r, markers)); });
    readDestination<Row>(destination, table, markers, [&](const Row& r, std::uint64_t nulls) {
        stored.add(rowHash(r, markers, nulls));
    });

    // Each differing bucket holds at least one differing row.
    std::array<bool, Fingerprint::buckets> suspect{};
    std::size_t suspects = 0;
    for (std::size_t b = 0; b < Fingerprint::buckets && suspects < shownRows; ++b)
        if (!read.sameBucket(stored, b)) suspect[b] = true, ++suspects;
    Outcome outcome{{table, read.rowCount(), suspects == 0, ""}, {}};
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
        read.rowCount() != stored.rowCount()
            ? countsDiffer(read.rowCount(), stored.rowCount())
            : std::to_string(read.rowCount()) +
                  " rows in the source and in the destination, not the same rows";

    // The rows of the suspect buckets, with how many more the source has.
    struct Seen {
        std::int64_t surplus = 0;
        std::string sourceLine, destinationLine;
    };
    std::map<std::uint64_t, Seen> seen;
    readSource<Src, Dst>(source, [&](const Row& r, std::uint64_t number) {
        const std::uint64_t h = rowHash(r, markers);
        if (!suspect[Fingerprint::bucketOf(h)]) return;
        Seen& s = seen[h];
        ++s.surplus;
        if (s.sourceLine.empty())
            s.sourceLine = "source row(" + std::to_string(number) + "): " + sentText(r, markers);
    });
    readDestination<Row>(destination, table, markers, [&](const Row& r, std::uint64_t nulls) {
        const std::uint64_t h = rowHash(r, markers, nulls);
        if (!suspect[Fingerprint::bucketOf(h)]) return;
        Seen& s = seen[h];
        --s.surplus;
        if (s.destinationLine.empty())
            s.destinationLine = "destination row: " + sentText(r, markers, nulls);
    });
    for (const auto& [hash, s] : seen) {
        if (outcome.differingRows.size() == shownRows) break;
        if (s.surplus != 0)
            outcome.differingRows.push_back((s.surplus > 0 ? s.sourceLine : s.destinationLine) +
                                            "\n");
    }
    return outcome;
}

// A procedure's table is its own business: the row count, and the
// identifiers the run recorded from its calls.
template <class Pair>
Outcome compareCalls(DBConnection& source, DBConnection& destination) {
    using Src = typename PairTypes<Pair>::Src;
    using Dst = typename PairTypes<Pair>::Dst;
    using Row = typename PairTypes<Pair>::Row;
    const char* table = Dst::writing.table;
    std::uint64_t read = 0;
    readSource<Src, Dst>(source, [&](const Row&, std::uint64_t) { ++read; });
    const auto stored = static_cast<std::uint64_t>(queryNumber(
        destination.hdbc(), "SELECT COUNT(*) FROM " + destination.schema() + quotedName(table)));
    Outcome outcome{{table, read, read == stored, ""}, {}};
    if (read != stored) {
        outcome.result.difference = countsDiffer(read, stored);
        return outcome;
    }
    if constexpr (requires { Dst::recorded; }) {
        // Both ascending: one pass over the destination's identifiers.
        const std::vector<std::int32_t> recorded = Dst::recorded.map->destinations();
        auto next = recorded.begin();
        std::size_t missing = 0;
        std::int32_t firstMissing = 0;
        const auto passUntil = [&](std::int64_t id) {
            for (; next != recorded.end() && *next < id; ++next)
                if (missing++ == 0) firstMissing = *next;
        };
        readDestination<Row>(
            destination, table, std::tuple{in(Dst::recorded.field)},
            [&](const Row& r, std::uint64_t) {
                passUntil(r.*Dst::recorded.field);
                if (next != recorded.end() && *next == r.*Dst::recorded.field) ++next;
            },
            " ORDER BY 1");
        passUntil(INT64_MAX);
        if (missing > 0) {
            outcome.result.identical = false;
            outcome.result.difference = std::to_string(missing) +
                                        " identifiers the run recorded are missing, the first " +
                                        std::to_string(firstMissing);
        }
    }
    return outcome;
}

template <class Pair>
TableVerification verifyTable(DBConnection& source, DBConnection& destination) {
    Outcome outcome;
    if constexpr (PairTypes<Pair>::Dst::writing.calls())
        outcome = compareCalls<Pair>(source, destination);
    else
        outcome = compareRows<Pair>(source, destination);
    const TableVerification& r = outcome.result;
    const std::string line =
        r.identical
            ? "Verified " + r.table + " table: " + std::to_string(r.rows) + " rows identical\n"
            : "Verification failed for " + r.table + " table: " + r.difference + "\n";
    std::cout << line << std::flush;
    logger.write(line);
    for (const std::string& row : outcome.differingRows) logger.write(row);
    return r;
}

template <class... Pairs>
bool verifyAll(Plan<Pairs...>, DBConnection& source, DBConnection& destination,
               std::vector<TableFigures>& figures) {
    std::size_t t = 0;
    ((figures.at(t++).verified = verifyTable<Pairs>(source, destination).identical), ...);
    for (const auto& table : figures)
        if (!table.verified.value_or(false)) return false;
    return true;
}

}  // namespace

bool verifyPlan(DBConnection& source, DBConnection& destination,
                std::vector<TableFigures>& figures) {
    return verifyAll(MigrationPlan{}, source, destination, figures);
}

}  // namespace db
