// The generic reader of one source table: one SELECT, its columns bound to
// the object's own row record, one row per fetch.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/Bindings.h"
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
        : hdbc(source.hdbc()), reading(reading), name(std::move(tableName)) {
        if (!succeeded(hstmt.allocate(hdbc))) throw odbcError(SQL_HANDLE_DBC, hdbc);
        query.append(lead).append(source.schema()).append(trail);
        if (reading == Reading::BoundColumns) columns = columnBindings(row);
    }
    DBTableSrc(const DBTableSrc&) = delete;
    DBTableSrc& operator=(const DBTableSrc&) = delete;

    // Runs the SELECT, then binds the columns.
    virtual void open() {
        check(SQLExecDirect(hstmt.get(), sqlText(query), static_cast<SQLINTEGER>(query.size())));
        for (const ColumnBinding& c : columns)
            check(SQLBindCol(hstmt.get(), c.columnNumber, c.targetType, c.targetValue,
                             c.bufferLength, c.strLenOrInd));
    }

    // A copy of the next row; nothing at the end of the data. A fetch that
    // fails is an error: a NULL in a bound column or a lost connection must
    // not pass for the end of the table.
    virtual std::optional<Row> fetch() {
        if (reading == Reading::ColumnByColumn) return fetchColumnByColumn([](SQLUSMALLINT) {});
        if (!nextRow()) return std::nullopt;
        return row;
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
        const SQLRETURN rc = SQLFetch(hstmt.get());
        if (rc == SQL_NO_DATA) return false;
        check(rc);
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
        check(SQLGetData(hstmt.get(), number, Storage<T>::cType, &field, sizeof field,
                         column.ifNull.replaced ? &indicator : nullptr));
        if (column.ifNull.replaced && indicator == SQL_NULL_DATA) storeIfNull(field, column.ifNull);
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
    std::string name;
};

}  // namespace db
