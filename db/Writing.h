// How a destination table unit writes its table, stated once: the table it
// empties and fills, the truncation, the statement's pieces and its markers.
// The writer is built from it, and the check and the verification read it
// without building a writer, which would empty the table.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "db/Bindings.h"
#include "db/IdMap.h"
#include "db/RowError.h"
#include "db/Truncation.h"

namespace db {

template <class MarkerList>
struct Writing {
    const char* table;
    Truncation truncation;
    // The statement is lead + the connection's schema + trail.
    const char* lead;
    const char* trail;
    MarkerList markers;

    constexpr bool calls() const { return std::string_view(lead).starts_with("CALL"); }
    // The quoted name the trail starts with: the table an INSERT writes, or
    // the procedure a CALL calls.
    constexpr std::string_view target() const {
        const std::string_view t = trail;
        return t.substr(1, t.find('"', 1) - 1);
    }
};

// The markers of a statement as one tuple, whichever way the unit wrote them.
template <class Row, class... T>
constexpr auto markerTuple(const Markers<Row, T...>& m) {
    return m.list;
}

template <RowRecord Row>
constexpr auto markerTuple(EveryColumn) {
    return std::apply([](const auto&... c) { return std::tuple{in(c.field)...}; },
                      RowColumns<Row>::list);
}

template <RowRecord Row, class MarkerList>
constexpr auto markerTuple(const MarkerList& m) {
    if constexpr (std::is_same_v<MarkerList, EveryColumn>)
        return markerTuple<Row>(m);
    else
        return markerTuple(m);
}

// The column names of a statement's markers (markerTuple), in their order.
template <class Tuple>
std::vector<std::string> columnNames(const Tuple& markers) {
    return std::apply(
        [](const auto&... m) { return std::vector<std::string>{columnName(m.field)...}; }, markers);
}

// The column names of a writer's markers, in marker order, found while compiling.
template <class Row, class Dst>
inline constexpr auto markerColumns = std::apply(
    [](const auto&... m) { return std::array<const char*, sizeof...(m)>{columnName(m.field)...}; },
    markerTuple<Row>(Dst::writing.markers));

// The identifier a procedure hands back in `field` for each row it creates
// in `table`: one no earlier row got (`handedBack`), or the run stops at
// the row. Where later tables refer to the rows, `map` records it under the
// row's identifier as read.
template <class Row>
struct RecordedIds {
    const char* table;
    std::int32_t Row::*field;
    HandedBackIds* handedBack;
    IdMap* map = nullptr;

    void record(const Row& read, const Row& returned) const {
        const std::int32_t id = returned.*field;
        const std::uint64_t row = handedBack->count() + 1;
        if (const auto earlier = handedBack->take(id))
            throw RowError<std::runtime_error>(
                {table, row, row, "", 0,
                 "the procedure handed back " + std::string(columnName(field)) + " " +
                     std::to_string(id) + ", which it had handed back for row " +
                     std::to_string(*earlier)});
        if (map) map->record(read.*field, id);
    }
};

// Identifiers a destination's identity gives the rows the statement sends,
// which leaves `field` out: predicted in `ids`.
template <class Row>
struct PredictedIdField {
    PredictedIds* ids;
    std::int32_t Row::*field;
};

}  // namespace db
