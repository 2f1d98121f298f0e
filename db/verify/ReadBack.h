// A destination table read back: the columns its statement wrote, in marker
// order, into the row record its source reader fills. Through ODBC, psqlODBC
// would hold a whole result in memory: a cursor hands the rows over a batch
// at a time. Through the libpq session of a run in one transaction, COPY
// streams them, inside that transaction.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "db/DBTableSrc.h"
#include "db/Destination.h"
#include "db/SqlText.h"
#include "db/Writing.h"
#include "db/copy/CopyText.h"

namespace db {

// "SELECT "A", "B" FROM ": the columns of `markers`, in their order.
template <class Tuple>
std::string selectList(const Tuple& markers) {
    std::string text = "SELECT ";
    std::apply(
        [&](const auto&... m) {
            const char* separator = "";
            ((text.append(separator).append(quotedName(columnName(m.field))), separator = ", "),
             ...);
        },
        markers);
    return text + " FROM ";
}

template <RowRecord Row>
class DBTableReadBack final : public DBTableSrc<Row> {
public:
    // `order` follows the table name, e.g. " ORDER BY 1".
    template <class Tuple>
    DBTableReadBack(DBConnection& destination, const char* table, const Tuple& markers,
                    std::string_view order = "")
        : DBTableSrc<Row>(destination, table, selectList(markers),
                          quotedName(table) + std::string(order)) {
        // WITH HOLD: the cursor outlives the statement's own transaction
        // under autocommit, and lives inside a transaction of the caller's.
        declaration = "DECLARE dv_read_back NO SCROLL CURSOR WITH HOLD FOR " + this->query;
        this->query = "FETCH FORWARD 1000 FROM dv_read_back";
        this->columns = columnBindings(this->row, markers);
        // The destination may hold NULLs that a row record cannot: each is
        // told by its indicator and read as a zeroed field.
        static_assert(std::tuple_size_v<Tuple> <= 64);
        indicators.resize(this->columns.size());
        for (std::size_t k = 0; k < indicators.size(); ++k)
            this->columns[k].strLenOrInd = &indicators[k];
    }
    ~DBTableReadBack() {
        if (!declared) return;
        SQLFreeStmt(this->hstmt.get(), SQL_CLOSE);
        SQLExecDirect(this->hstmt.get(), sqlText(closing), static_cast<SQLINTEGER>(closing.size()));
    }

    // Declares the cursor, then fetches its first batch and binds the columns.
    void open() override {
        this->check(cancellable::executeDirect(this->hstmt.get(), declaration));
        declared = true;
        SQLFreeStmt(this->hstmt.get(), SQL_CLOSE);
        DBTableSrc<Row>::open();
    }

    // The next row, fetching the next batch when this one is done.
    std::optional<Row> read() override {
        if (this->nextRow()) return current();
        SQLFreeStmt(this->hstmt.get(), SQL_CLOSE);
        this->check(cancellable::executeDirect(this->hstmt.get(), this->query));
        if (this->nextRow()) return current();
        return std::nullopt;
    }

    // Bit k set: column k+1 of the row last fetched is NULL.
    std::uint64_t nulls() const { return nullColumns; }

private:
    Row current() {
        nullColumns = 0;
        for (std::size_t k = 0; k < indicators.size(); ++k) {
            if (indicators[k] != SQL_NULL_DATA) continue;
            const ColumnBinding& c = this->columns[k];
            std::memset(c.targetValue, 0, static_cast<std::size_t>(c.bufferLength));
            nullColumns |= std::uint64_t{1} << k;
        }
        return this->row;
    }

    static constexpr std::string_view closing = "CLOSE dv_read_back";
    std::string declaration;
    bool declared = false;
    std::vector<SQLLEN> indicators;
    std::uint64_t nullColumns = 0;
};

// Every row of `table` as the destination holds it, to `each(row, nulls)`,
// where bit k of `nulls` says that column k is NULL; until `each` returns
// false, where it returns a bool. `order` follows the table name, e.g.
// " ORDER BY 1".
template <class Row, class Tuple, class Each>
void readBack(Destination& destination, const char* table, const Tuple& markers, Each each,
              std::string_view order = "") {
    const auto more = [&](const Row& row, std::uint64_t nulls) {
        if constexpr (std::is_same_v<decltype(each(row, nulls)), bool>)
            return each(row, nulls);
        else
            return each(row, nulls), true;
    };
    if (copy::PgSession* session = destination.copySession()) {
        Row row{};
        session->copyOut("COPY (" + selectList(markers) + destination.schema() + quotedName(table) +
                             std::string(order) + ") TO STDOUT",
                         [&](std::string_view line) {
                             const auto nulls = copy::readCopyLine(line, row, markers);
                             if (!nulls)
                                 throw std::runtime_error("Error: a row of " + std::string(table) +
                                                          " in the destination does not fit the "
                                                          "fields it was copied from: " +
                                                          std::string(line));
                             return more(row, *nulls);
                         });
        return;
    }
    DBTableReadBack<Row> back(destination.connection(), table, markers, order);
    back.open();
    for (auto row = back.fetch(); row; row = back.fetch())
        if (!more(*row, back.nulls())) return;
}

}  // namespace db
