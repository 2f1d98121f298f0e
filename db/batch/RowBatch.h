// Rows sent to one destination table many to a statement, inside the run's
// single transaction. Each row is copied into a slot of its own; a full
// batch, and the last shorter one, go out on one statement prepared once,
// each marker taking one column's values as an array. A table written
// through a procedure gets back each row's output values in row order.
//
// Two sets of slots take turns (TakingTurns): while the destination works
// through one batch on the run's send thread, the next is filled. Only one
// batch is ever in flight, so the destination connection has one user at a
// time.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/Bindings.h"
#include "db/Destination.h"
#include "db/RowError.h"
#include "db/SqlText.h"
#include "db/Writing.h"
#include "db/batch/BatchStatements.h"
#include "db/batch/BatchWriter.h"
#include "db/pipeline/TakingTurns.h"
#include "odbc/Cancellable.h"
#include "odbc/DBConnection.h"
#include "odbc/Diagnostics.h"
#include "odbc/StatementHandle.h"

namespace db {

template <RowRecord Row>
class RowBatch final : public BatchWriter<Row> {
public:
    // None for a procedure that cannot be called through a wrapper: its
    // table then reuses one prepared CALL.
    template <class MarkerList>
    static std::unique_ptr<RowBatch> make(Destination& destination,
                                          const Writing<MarkerList>& writing,
                                          const std::string& singleRowStatement) {
        auto batch = std::unique_ptr<RowBatch>(new RowBatch(destination, writing.table));
        // Derived on `answer`: a row's value lies at the same offset in its slot.
        std::vector<SQLSMALLINT> directions;
        if (writing.calls())
            batch->answers.push_back({1, SQL_C_LONG, &batch->rowNumber, 0, nullptr});
        for (ParamBinding p : paramBindings(batch->answer, writing.markers)) {
            directions.push_back(p.inputOutputType);
            if (p.inputOutputType == SQL_PARAM_INPUT) {
                p.parameterNumber = static_cast<SQLUSMALLINT>(batch->inputs.size() + 1);
                batch->inputs.push_back(p);
            } else {
                // An output text would need room that its marker does not give.
                if (p.valueType == SQL_C_CHAR) return nullptr;
                batch->answers.push_back({static_cast<SQLUSMALLINT>(batch->answers.size() + 1),
                                          p.valueType, p.parameterValue, 0, nullptr});
            }
        }
        std::string sql;
        if (writing.calls()) {
            auto wrapper = createProcedureWrapper(
                destination, destination.schema() + quotedName(writing.target()), writing.table,
                directions);
            if (!wrapper) return nullptr;
            sql = batchedCall(*wrapper);
        } else {
            sql = typedArrayInsert(destination, destination.schema() + quotedName(writing.target()),
                                   singleRowStatement,
                                   columnNames(markerTuple<Row>(writing.markers)), batch->inputs);
        }
        batch->prepare(sql);
        batch->arrays.resize(batch->inputs.size());
        batch->arrayLengths.resize(batch->inputs.size());
        return batch;
    }

    RowBatch(const RowBatch&) = delete;
    RowBatch& operator=(const RowBatch&) = delete;

    // Takes a copy of the row, and sends the batch once it is full; the
    // identifiers the procedure returns for it are recorded in `recorded`.
    void add(const Row& r, const RecordedIds<Row>* recorded = nullptr) override {
        // Set once, before any batch is in flight.
        if (recording != recorded) recording = recorded;
        batches.take(r);
    }

    void flush() override { batches.flush(); }
    std::size_t pending() const override { return batches.pending(); }
    void settle() noexcept override { batches.settle(); }

    void releaseStatements() override {
        batches.release();
        statement.release();
    }

private:
    RowBatch(Destination& destination, const char* table)
        : hdbc(destination.connection().hdbc()),
          table(table),
          batches(destination.sendStage(), rowsPerBatch,
                  [this](const Row* rows, std::size_t count, std::uint64_t first) {
                      send(rows, count, first);
                  }) {}

    void prepare(const std::string& sql) {
        if (!succeeded(statement.allocate(hdbc))) throw odbcError(SQL_HANDLE_DBC, hdbc);
        const SQLHSTMT hstmt = statement.get();
        if (!succeeded(cancellable::prepare(hstmt, sql))) throw odbcError(SQL_HANDLE_STMT, hstmt);
        for (const ColumnBinding& c : answers)
            if (!succeeded(SQLBindCol(hstmt, c.columnNumber, c.targetType, c.targetValue,
                                      c.bufferLength, c.strLenOrInd)))
                throw odbcError(SQL_HANDLE_STMT, hstmt);
    }

    // Each marker's column of `rows` as one array literal, bound afresh:
    // the texts move as they grow.
    void bindArrays(const Row* rows, std::size_t count, std::uint64_t first) {
        const SQLHSTMT hstmt = statement.get();
        for (std::size_t m = 0; m < inputs.size(); ++m) {
            const ParamBinding& p = inputs[m];
            const std::ptrdiff_t offset =
                static_cast<const char*>(p.parameterValue) - reinterpret_cast<const char*>(&answer);
            std::string& array = arrays[m];
            array.clear();
            array += '{';
            for (std::size_t k = 0; k < count; ++k) {
                if (k) array += ',';
                appendArrayElement(array, p.valueType,
                                   reinterpret_cast<const char*>(&rows[k]) + offset);
            }
            array += '}';
            arrayLengths[m] = static_cast<SQLLEN>(array.size());
            if (!succeeded(SQLBindParameter(hstmt, p.parameterNumber, SQL_PARAM_INPUT, SQL_C_CHAR,
                                            SQL_LONGVARCHAR, array.size(), 0, array.data(),
                                            arrayLengths[m], &arrayLengths[m])))
                fail(SQL_HANDLE_STMT, hstmt, first, count);
        }
    }

    void send(const Row* rows, std::size_t count, std::uint64_t first) {
        bindArrays(rows, count, first);
        const SQLHSTMT hstmt = statement.get();
        if (!succeeded(cancellable::execute(hstmt))) fail(SQL_HANDLE_STMT, hstmt, first, count);
        if (answers.empty()) return;
        for (std::size_t k = 0; k < count; ++k) {
            if (!succeeded(cancellable::fetch(hstmt))) fail(SQL_HANDLE_STMT, hstmt, first, count);
            if (rowNumber != static_cast<SQLINTEGER>(k + 1))
                throw RowError<std::runtime_error>(
                    {table, first, first + count - 1, "", 0,
                     "the procedure's answers came out of row order"});
            if (!recording) continue;
            try {
                recording->record(rows[k], answer);
            } catch (...) {
                // The batch's rows before this one have arrived.
                batches.failedAfter(k);
                throw;
            }
        }
        SQLFreeStmt(hstmt, SQL_CLOSE);
    }

    // Counted as the log counts rows: "rows 1001 to 2000 in LoadedPositions".
    [[noreturn]] void fail(SQLSMALLINT handleType, SQLHANDLE handle, std::uint64_t first,
                           std::size_t count) const {
        const OdbcError e = odbcError(handleType, handle);
        throw RowError<std::runtime_error>(
            {table, first, first + count - 1, e.sqlState, e.nativeCode, e.what()});
    }

    SQLHDBC hdbc;
    std::string table;
    std::vector<ParamBinding> inputs;    // on `answer`, in marker order
    std::vector<ColumnBinding> answers;  // the row number, then the output values
    StatementHandle statement;
    std::vector<std::string> arrays;  // one literal per input marker
    std::vector<SQLLEN> arrayLengths;
    const RecordedIds<Row>* recording = nullptr;
    SQLINTEGER rowNumber = 0;
    Row answer{};
    // Last, so that the batch in flight is waited for before anything it uses goes.
    TakingTurns<Row> batches;
};

}  // namespace db
