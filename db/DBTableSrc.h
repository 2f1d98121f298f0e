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

// Whether the columns are bound, or read one by one after each fetch.
enum class Reading { BoundColumns, ColumnByColumn };

template <RowRecord Row>
class DBTableSrc {
public:
    // The SELECT is leading literal + the connection's schema + trailing literal.
    DBTableSrc(DBConnection& source, std::string tableName, std::string_view lead,
               std::string_view trail, Reading reading = Reading::BoundColumns)
        : hdbc(source.hdbc()), name(std::move(tableName)) {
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
        if (!nextRow()) return std::nullopt;
        return row;
    }

    const std::string& tableName() const { return name; }
    const std::string& statementText() const { return query; }
    void releaseStatement() { hstmt.release(); }

protected:
    bool nextRow() {
        const SQLRETURN rc = SQLFetch(hstmt.get());
        if (rc == SQL_NO_DATA) return false;
        check(rc);
        return true;
    }

    void check(SQLRETURN rc) const {
        if (!succeeded(rc)) throw odbcError(SQL_HANDLE_STMT, hstmt.get());
    }

    static SQLCHAR* sqlText(const std::string& s) {
        return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str()));
    }

    StatementHandle hstmt;
    SQLHDBC hdbc;
    Row row{};
    std::vector<ColumnBinding> columns;
    std::string query;

private:
    std::string name;
};

}  // namespace db
