// Identifiers a destination assigned, read back and compared with those the
// run predicted: the rows are matched by the fingerprint of what was sent,
// so that a pool numbered otherwise is found whatever else it holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "db/IdMap.h"
#include "db/Writing.h"
#include "db/verify/ReadBack.h"
#include "db/verify/RowHash.h"

namespace db {

struct Misprediction {
    // The row's number as the log counts the table's rows: every row read
    // is sent, so the n-th row was predicted to get n.
    std::uint64_t row;
    std::int32_t predicted;
    std::optional<std::int32_t> assigned;  // none when no row holds what was sent
};

// "the destination gave it PoolID 4, the run predicted 3"
inline std::string mispredictionText(const Misprediction& m, const char* column) {
    const std::string predicted = "the run predicted " + std::to_string(m.predicted);
    if (!m.assigned) return "no destination row holds it, " + predicted;
    return "the destination gave it " + std::string(column) + " " + std::to_string(*m.assigned) +
           ", " + predicted;
}

// The first row, in sending order, that the destination does not hold under
// its predicted identifier. Two passes at most over the table, in identifier
// order, holding nothing beyond the predictions.
template <class Row, class Markers>
std::optional<Misprediction> firstMisprediction(Destination& destination, const char* table,
                                                const PredictedIdField<Row>& id,
                                                const Markers& sent) {
    const PredictedIds& predicted = *id.ids;
    if (predicted.count() == 0) return std::nullopt;
    const auto read = [&](auto each) {
        readBack<Row>(
            destination, table, std::tuple_cat(std::tuple{in(id.field)}, sent),
            [&](const Row& row, std::uint64_t nulls) {
                return each(row.*id.field, rowHash(row, sent, nulls >> 1));
            },
            " ORDER BY 1");
    };
    // Rows numbered below the one looked for, or under its number but
    // holding something else, are passed: they may be extra rows of the
    // destination's own.
    std::int32_t next = 1;
    read([&](std::int32_t assigned, std::uint64_t hash) {
        if (assigned == next && hash == predicted.sentAs(next)) ++next;
        return next <= predicted.count() && assigned <= next;
    });
    if (next > predicted.count()) return std::nullopt;

    Misprediction m{static_cast<std::uint64_t>(next), next, std::nullopt};
    const std::uint64_t wanted = predicted.sentAs(next);
    read([&](std::int32_t assigned, std::uint64_t hash) {
        if (hash != wanted) return true;
        // An identical row may stand at its own number before it.
        if (!m.assigned || *m.assigned < next) m.assigned = assigned;
        return assigned < next;
    });
    return m;
}

}  // namespace db
