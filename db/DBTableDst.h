// The generic writer of one destination table: emptied on construction, one
// statement prepared once with its markers bound to the object's own row
// record, executed once per row; or, when the destination runs one
// transaction, rows sent in batches: ODBC parameter arrays, or COPY and
// calls through the libpq session when the destination has one.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db/Bindings.h"
#include "db/Destination.h"
#include "db/Truncation.h"
#include "db/Writing.h"
#include "db/batch/BatchWriter.h"
#include "db/batch/RowBatch.h"
#include "db/copy/Writers.h"
#include "db/verify/Fingerprint.h"
#include "db/verify/RowHash.h"
#include "odbc/Cancellable.h"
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
    DBTableDst(Destination& destination, const Writing<MarkerList>& writing)
        : hdbc(destination.connection().hdbc()) {
        sql.append(writing.lead).append(destination.schema()).append(writing.trail);
        params = paramBindings(row, writing.markers);
        hashOfSent = [markers = markerTuple<Row>(writing.markers)](const Row& r) {
            return rowHash(r, markers);
        };
        oneTransaction = destination.transactions() == Transactions::Single;
        if (destination.copySession()) {
            destination.execute(
                truncationStatement(destination.schema(), writing.table, writing.truncation));
            batch = copy::writerOf<Row>(destination, writing, sql);
            return;
        }
        if (!succeeded(hstmt.allocate(hdbc))) throw odbcError(SQL_HANDLE_DBC, hdbc);
        truncate(hstmt.get(), destination.schema(), writing.table, writing.truncation);
        if (oneTransaction) batch = RowBatch<Row>::make(destination, writing, sql);
    }
    DBTableDst(const DBTableDst&) = delete;
    DBTableDst& operator=(const DBTableDst&) = delete;

    virtual void prepare() {
        if (!batch) prepareAndBind();
    }

    // Sends a copy of `r`, or holds it for its batch; true, or throws.
    virtual bool insert(Row& r) {
        send(r);
        return true;
    }

    // The rows taken that have not yet arrived, in a batch not yet full or
    // under way.
    std::size_t rowsPending() const { return batch ? batch->pending() : 0; }
    // Sends them, and returns once they have arrived.
    void flush() {
        if (batch) batch->flush();
    }
    // Waits for rows under way when the table has failed otherwise.
    void settle() noexcept {
        if (batch) batch->settle();
    }

    // Whether rows go out in batches, later than the log's row lines say
    // they were read.
    bool batches() const { return batch && batch->holdsRows(); }

    // From now on every row sent is added to `sent`, for the proof.
    void fingerprintInto(Fingerprint& sent) { fingerprint = &sent; }

    // What the writer makes of a row before sending it; writers that send
    // other tables' new identifiers hide it with their own remapping.
    static void remap(Row&) {}

    // What the writer makes sure of once every row has arrived; writers of
    // rows whose identifiers the destination assigns hide it.
    void confirm() {}

    const std::string& statementText() const { return sql; }
    const std::vector<ParamBinding>& parameterBindings() const { return params; }
    void releaseStatement() {
        hstmt.release();
        if (batch) batch->releaseStatements();
    }

protected:
    void prepareAndBind() {
        check(cancellable::prepare(hstmt.get(), sql));
        for (const ParamBinding& p : params)
            check(SQLBindParameter(hstmt.get(), p.parameterNumber, p.inputOutputType, p.valueType,
                                   p.parameterType, p.columnSize, p.decimalDigits, p.parameterValue,
                                   p.bufferLength, p.strLenOrInd));
    }

    void execute() { check(cancellable::execute(hstmt.get())); }

    void send(const Row& r) {
        if (batch) {
            batch->add(r);
        } else {
            row = r;
            execute();
        }
        if (fingerprint) fingerprint->add(hashOfSent(r));
    }

    // Tables written through a procedure call each row on a statement of its
    // own: a CALL leaves a result open that would block the next execution.
    // The first row finds the statement the truncation ran on. Inside one
    // transaction the statement is prepared once and its result closed
    // after each row, when the calls cannot go in batches.
    enum class AllocationFailure { Diagnostics, EmptyText };
    void beginCall(AllocationFailure failure = AllocationFailure::Diagnostics) {
        if (batch || callPrepared) return;
        if (!hstmt && !succeeded(hstmt.allocate(hdbc))) {
            if (failure == AllocationFailure::EmptyText) throw std::runtime_error("");
            throw odbcError(SQL_HANDLE_DBC, hdbc);
        }
        prepareAndBind();
        callPrepared = oneTransaction;
    }
    // Records the identifier the call returns in `recorded`.
    void finishCall(const Row& r, const RecordedIds<Row>& recorded) {
        if (batch) {
            batch->add(r, &recorded);
            return;
        }
        row = r;
        execute();
        if (callPrepared)
            SQLFreeStmt(hstmt.get(), SQL_CLOSE);
        else
            hstmt.release();
        recorded.record(r, row);
    }

    void check(SQLRETURN rc) const {
        if (!succeeded(rc)) throw odbcError(SQL_HANDLE_STMT, hstmt.get());
    }

    StatementHandle hstmt;
    SQLHDBC hdbc;
    Row row{};
    std::vector<ParamBinding> params;
    std::string sql;
    bool oneTransaction = false;
    bool callPrepared = false;
    std::unique_ptr<BatchWriter<Row>> batch;
    std::function<std::uint64_t(const Row&)> hashOfSent;
    Fingerprint* fingerprint = nullptr;
};

}  // namespace db
