// A table's PlannedTable, built from its reader's and writer's types. Only the
// table units' sources include it, so that each table's copy loop, check and
// verification are compiled once, in its own unit's source.
#pragma once

#include <array>
#include <memory>
#include <tuple>

#include "db/MigrateTable.h"
#include "db/PlannedTable.h"
#include "db/Writing.h"
#include "db/check/CheckedTable.h"
#include "db/verify/VerifyTable.h"

namespace db {

// The type of a field, from its pointer to member.
template <class Row, class Pointer>
using MemberType = std::remove_reference_t<decltype(std::declval<Row&>().*std::declval<Pointer>())>;

// The pair behind the plan's edge. Built in place on the heap and never
// moved: the bindings point into it.
template <class Src, class Dst>
class TableCopyOf final : public TableCopy {
public:
    TableCopyOf(DBConnection& source, Destination& destination) : pair(source, destination) {}

    const std::string& tableName() const override { return pair.src.tableName(); }
    void fingerprintInto(Fingerprint& sent) override { pair.dst.fingerprintInto(sent); }
    void migrate(TableFigures& figures, const TablePlace& place, RowsSoFar* rowsSoFar) override {
        migrateTable(pair, figures, place, rowsSoFar);
    }
    long copyRows() override {
        pair.src.open();
        pair.dst.prepare();
        long rows = 0;
        for (auto row = pair.src.fetch(); row; row = pair.src.fetch()) {
            pair.dst.insert(*row);
            ++rows;
        }
        return rows;
    }
    const std::string& selectText() const override { return pair.src.statementText(); }
    const std::string& writeText() const override { return pair.dst.statementText(); }
    const std::vector<ParamBinding>& parameterBindings() const override {
        return pair.dst.parameterBindings();
    }

private:
    TablePair<Src, Dst> pair;
};

template <class Src, class Dst>
std::unique_ptr<TableCopy> buildTableCopy(DBConnection& source, Destination& destination) {
    return std::make_unique<TableCopyOf<Src, Dst>>(source, destination);
}

template <class Src, class Dst>
CheckedTable checkedTable(DBConnection& source) {
    using Row = typename PairTypes<TablePair<Src, Dst>>::Row;
    constexpr auto& w = Dst::writing;
    const Src src(source);
    CheckedTable t{.sourceTable = src.tableName(),
                   .select = src.statementText(),
                   .table = w.table,
                   .truncation = w.truncation,
                   .calls = w.calls(),
                   .target = w.target(),
                   .lead = w.lead,
                   .trail = w.trail};
    std::apply(
        [&](const auto&... c) {
            (t.fields.push_back(checkedField<MemberType<Row, decltype(c.field)>>(c.name)), ...);
        },
        RowColumns<Row>::list);
    std::size_t k = 0;
    std::apply(
        [&](const auto&... m) {
            (t.markers.push_back(checkedField<MemberType<Row, decltype(m.field)>>(
                 markerColumns<Row, Dst>[k++], m.direction)),
             ...);
        },
        markerTuple<Row>(w.markers));
    if constexpr (requires { Dst::predicted; }) {
        static constexpr const char* predicted = columnName(Dst::predicted.field);
        t.predicted = predicted;
    }
    return t;
}

template <class Src, class Dst>
constexpr PlannedTable plannedTable() {
    using Pair = TablePair<Src, Dst>;
    using Row = typename PairTypes<Pair>::Row;
    constexpr auto& w = Dst::writing;
    return {.table = w.table,
            .trail = w.trail,
            .target = w.target(),
            .calls = w.calls(),
            .markerColumns = markerColumns<Row, Dst>,
            .build = &buildTableCopy<Src, Dst>,
            .checked = &checkedTable<Src, Dst>,
            .verify = &verify::verifyTable<Pair>};
}

}  // namespace db
