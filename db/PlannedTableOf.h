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
#include "db/check/Checker.h"
#include "db/verify/VerifyTable.h"

namespace db {

// The pair behind the plan's edge. Built in place on the heap and never
// moved: the bindings point into it.
template <class Src, class Dst>
class TableCopyOf final : public TableCopy {
public:
    TableCopyOf(DBConnection& source, Destination& destination) : pair(source, destination) {}

    const std::string& tableName() const override { return pair.src.tableName(); }
    void fingerprintInto(Fingerprint& sent) override { pair.dst.fingerprintInto(sent); }
    void migrate(TableFigures& figures, const TablePlace& place) override {
        migrateTable(pair, figures, place);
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

template <class Pair>
void checkTable(check::Checker& checker) {
    checker.table<Pair>();
}

// The column names of the writer's markers, in marker order.
template <class Pair>
inline constexpr auto markerColumnsOf = std::apply(
    [](const auto&... m) { return std::array<const char*, sizeof...(m)>{columnName(m.field)...}; },
    markerTuple<typename PairTypes<Pair>::Row>(PairTypes<Pair>::Dst::writing.markers));

template <class Src, class Dst>
constexpr PlannedTable plannedTable() {
    using Pair = TablePair<Src, Dst>;
    constexpr auto& w = Dst::writing;
    return {.table = w.table,
            .trail = w.trail,
            .target = w.target(),
            .calls = w.calls(),
            .markerColumns = markerColumnsOf<Pair>,
            .build = &buildTableCopy<Src, Dst>,
            .check = &checkTable<Pair>,
            .verify = &verify::verifyTable<Pair>};
}

}  // namespace db
