// The generic writer of one destination table: emptied on construction, one
// statement prepared once with its markers bound to the object's own row
// record, executed once per row.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/Bindings.h"
#include "db/Truncation.h"
#include "db/Writing.h"
#include "odbc/DBConnection.h"
#include "odbc/Diagnostics.h"
#include "odbc/StatementHandle.h"

namespace db {

template <RowRecord Row>
class DBTableDst {
public:
    // Empties the table, then composes the statement as leading literal + the
    // connection's schema + trailing literal and binds the markers into `row`.
    template <class MarkerList>
    DBTableDst(DBConnection& destination, const Writing<MarkerList>& writing)
        : hdbc(destination.hdbc()) {
        if (!succeeded(hstmt.allocate(hdbc))) throw odbcError(SQL_HANDLE_DBC, hdbc);
        truncate(hstmt.get(), destination.schema(), writing.table, writing.truncation);
        sql.append(writing.lead).append(destination.schema()).append(writing.trail);
        params = paramBindings(row, writing.markers);
    }
    DBTableDst(const DBTableDst&) = delete;
    DBTableDst& operator=(const DBTableDst&) = delete;

    virtual void prepare() { prepareAndBind(); }

    // Sends a copy of `r`; true, or throws.
    virtual bool insert(Row& r) {
        row = r;
        execute();
        return true;
    }

    // What the writer makes of a row before sending it; writers that send
    // other tables' new identifiers hide it with their own remapping.
    static void remap(Row&) {}

    const std::string& statementText() const { return sql; }
    const std::vector<ParamBinding>& parameterBindings() const { return params; }
    void releaseStatement() { hstmt.release(); }

protected:
    void prepareAndBind() {
        check(SQLPrepare(hstmt.get(), sqlText(sql), SQL_NTS));
        for (const ParamBinding& p : params)
            check(SQLBindParameter(hstmt.get(), p.parameterNumber, p.inputOutputType, p.valueType,
                                   p.parameterType, p.columnSize, p.decimalDigits, p.parameterValue,
                                   p.bufferLength, p.strLenOrInd));
    }

    void execute() { check(SQLExecute(hstmt.get())); }

    // Tables written through a procedure call each row on a statement of its
    // own: a CALL leaves a result open that would block the next execution.
    // The first row finds the statement the truncation ran on.
    enum class AllocationFailure { Diagnostics, EmptyText };
    void beginCall(AllocationFailure failure = AllocationFailure::Diagnostics) {
        if (!hstmt && !succeeded(hstmt.allocate(hdbc))) {
            if (failure == AllocationFailure::EmptyText) throw std::runtime_error("");
            throw odbcError(SQL_HANDLE_DBC, hdbc);
        }
        prepareAndBind();
    }
    void finishCall(const Row& r) {
        row = r;
        execute();
        hstmt.release();
    }

    void check(SQLRETURN rc) const {
        if (!succeeded(rc)) throw odbcError(SQL_HANDLE_STMT, hstmt.get());
    }

    StatementHandle hstmt;
    SQLHDBC hdbc;
    Row row{};
    std::vector<ParamBinding> params;
    std::string sql;
};

}  // namespace db
