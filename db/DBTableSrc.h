// The generic reader of one source table: one SELECT, its columns bound to
// the object's own row record, one row per fetch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/platform/Platform.h"
#include "db/Bindings.h"
#include "db/TextCheck.h"
#include "db/ValueError.h"
#include "odbc/Cancellable.h"
#include "odbc/DBConnection.h"
#include "odbc/Diagnostics.h"
#include "odbc/StatementHandle.h"

namespace db {

// Whether the columns are bound, or read one by one with SQLGetData after
// each fetch (the only way to pass a NULL indicator for selected columns).
enum class Reading { BoundColumns, ColumnByColumn };

template <RowRecord Row>
class DBTableSrc {
public:
    // The SELECT is leading literal + the connection's schema + trailing literal.
    DBTableSrc(DBConnection& source, std::string tableName, std::string_view lead,
               std::string_view trail, Reading reading = Reading::BoundColumns)
        : hdbc(source.hdbc()),
          reading(reading),
          unit(platform::textIsUtf8() ? TextUnit::Characters : TextUnit::Bytes),
          name(std::move(tableName)) {
        if (!succeeded(hstmt.allocate(hdbc))) throw odbcError(SQL_HANDLE_DBC, hdbc);
        query.append(lead).append(source.schema()).append(trail);
        if (reading == Reading::BoundColumns) columns = columnBindings(row);
    }
    DBTableSrc(const DBTableSrc&) = delete;
    DBTableSrc& operator=(const DBTableSrc&) = delete;

    // Runs the SELECT, then binds the columns.
    virtual void open() {
        check(cancellable::executeDirect(hstmt.get(), query));
        for (const ColumnBinding& c : columns)
            check(SQLBindCol(hstmt.get(), c.columnNumber, c.targetType, c.targetValue,
                             c.bufferLength, c.strLenOrInd));
    }

    // A copy of the next row as read; nothing at the end of the data. A
    // fetch that fails is an error: a NULL in a bound column or a lost
    // connection must not pass for the end of the table. So is a value the
    // driver cut (ValueError).
    virtual std::optional<Row> read() {
        if (reading == Reading::ColumnByColumn) return fetchColumnByColumn([](SQLUSMALLINT) {});
        if (!nextRow()) return std::nullopt;
        return row;
    }

    // Whether the texts of `r`, the n-th row read, would arrive whole: a
    // ValueError if not. Not needed on the reading thread.
    void check(const Row& r, std::uint64_t n) const {
        if (auto fault = rowTextFault(r, unit)) refuse(std::move(*fault), n);
    }

    // The next row, read and checked.
    std::optional<Row> fetch() {
        auto r = read();
        if (r) check(*r, rowsFetched);
        return r;
    }

    const std::string& tableName() const { return name; }
    const std::string& statementText() const { return query; }
    void releaseStatement() { hstmt.release(); }

protected:
    // Reads every column of the next row in column order; a column declared
    // orIfNull(v) is read with an indicator and a NULL there is stored as v.
    // `afterColumn(k)` runs once column k is read.
    template <class AfterColumn>
    std::optional<Row> fetchColumnByColumn(AfterColumn afterColumn) {
        if (!nextRow()) return std::nullopt;
        std::apply(
            [&](const auto&... c) {
                SQLUSMALLINT number = 0;
                ((readColumn(++number, c), afterColumn(number)), ...);
            },
            RowColumns<Row>::list);
        return row;
    }

    bool nextRow() {
        const SQLRETURN rc = cancellable::fetch(hstmt.get());
        if (rc == SQL_NO_DATA) return false;
        check(rc);
        ++rowsFetched;
        if (rc == SQL_SUCCESS_WITH_INFO) {
            if (const auto cut = truncationDiagnostic(SQL_HANDLE_STMT, hstmt.get()))
                refuse(cutOnFetch(*cut));
        }
        return true;
    }

    void check(SQLRETURN rc) const {
        if (!succeeded(rc)) throw odbcError(SQL_HANDLE_STMT, hstmt.get());
    }

    StatementHandle hstmt;
    SQLHDBC hdbc;
    Row row{};
    std::vector<ColumnBinding> columns;
    std::string query;

private:
    template <class T>
    void readColumn(SQLUSMALLINT number, const Column<Row, T>& column) {
        T& field = row.*column.field;
        SQLLEN indicator = 0;
        const SQLRETURN rc =
            SQLGetData(hstmt.get(), number, Storage<T>::cType, &field, sizeof field,
                       column.ifNull.replaced ? &indicator : nullptr);
        check(rc);
        if (rc == SQL_SUCCESS_WITH_INFO) {
            if (const auto cut = truncationDiagnostic(SQL_HANDLE_STMT, hstmt.get()))
                refuse(cutInColumn(number, column.name, field, *cut));
        }
        if (column.ifNull.replaced && indicator == SQL_NULL_DATA) storeIfNull(field, column.ifNull);
    }

    [[noreturn]] void refuse(ValueFault fault) const { refuse(std::move(fault), rowsFetched); }
    [[noreturn]] void refuse(ValueFault fault, std::uint64_t n) const {
        fault.table = name;
        fault.row = n;
        throw ValueError(std::move(fault));
    }

    // A fetch's warning names no column: a text cut is the one that fills its buffer.
    ValueFault cutOnFetch(const Diagnostic& cut) const {
        const bool text = cut.sqlState == "01004";
        std::optional<ValueFault> fault;
        if (text) fault = filledTextField(row, unit);
        if (!fault)
            fault = ValueFault{.kind = text ? ValueFault::Kind::Cut : ValueFault::Kind::Fraction,
                               .unit = unit};
        fault->state = cut.sqlState;
        fault->nativeCode = cut.nativeCode;
        return *fault;
    }

    // SQLGetData hands out the rest of a cut text on further calls: the fault
    // then tells the whole text's length.
    template <std::size_t N>
    ValueFault cutInColumn(SQLUSMALLINT number, const char* column, const Text<N>& field,
                           const Diagnostic& cut) {
        std::string text(field.bytes, sizeof field.bytes - 1);
        char piece[256];
        SQLRETURN rc;
        while ((rc = SQLGetData(hstmt.get(), number, SQL_C_CHAR, piece, sizeof piece, nullptr)) ==
               SQL_SUCCESS_WITH_INFO)
            text.append(piece, sizeof piece - 1);
        if (rc == SQL_SUCCESS) text.append(piece);
        ValueFault fault = textFault(text, Text<N>::characters, column, unit)
                               .value_or(ValueFault{.kind = ValueFault::Kind::CutLonger,
                                                    .column = column,
                                                    .length = sizeof field.bytes - 1,
                                                    .limit = Text<N>::characters,
                                                    .unit = unit});
        fault.state = cut.sqlState;
        fault.nativeCode = cut.nativeCode;
        return fault;
    }
    template <class T>
    ValueFault cutInColumn(SQLUSMALLINT, const char* column, const T&, const Diagnostic& cut) {
        return {.kind = ValueFault::Kind::Fraction,
                .column = column,
                .unit = unit,
                .state = cut.sqlState,
                .nativeCode = cut.nativeCode};
    }

    template <class T>
    static void storeIfNull(T& field, const IfNull<T>& ifNull) {
        field = ifNull.value;
    }
    template <std::size_t N>
    static void storeIfNull(Text<N>& field, const IfNull<Text<N>>&) {
        field.bytes[0] = '\0';
    }

    Reading reading;
    TextUnit unit;
    std::string name;
    std::uint64_t rowsFetched = 0;  // as the log counts them
};

}  // namespace db
