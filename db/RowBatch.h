// Rows sent to one destination table many to a statement, inside the run's
// single transaction. Each row is copied into a slot of its own; a full
// batch goes out on a statement prepared once at full size, the last and
// shorter one on a statement of its own. A table written through a procedure
// gets back each row's output values in row order.
//
// Two sets of slots take turns: while the destination works through one
// batch on a thread of its own, the next is filled from the source. Only
// one batch is ever in flight, so the destination connection has one user
// at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/BatchStatements.h"
#include "db/Bindings.h"
#include "db/Writing.h"
#include "odbc/DBConnection.h"
#include "odbc/Diagnostics.h"
#include "odbc/StatementHandle.h"

namespace db {

template <RowRecord Row>
class RowBatch {
public:
    // None for a procedure that cannot be called through a wrapper: its
    // table then reuses one prepared CALL.
    template <class MarkerList>
    static std::unique_ptr<RowBatch> make(DBConnection& destination,
                                          const Writing<MarkerList>& writing,
                                          const std::string& singleRowStatement) {
        auto batch = std::unique_ptr<RowBatch>(new RowBatch(destination, writing.table));
        // Derived on `answer`, and moved onto each slot when bound.
        std::vector<SQLSMALLINT> directions;
        if (writing.calls()) batch->answers.push_back({1, SQL_C_LONG, &batch->rowNumber, 0, nullptr});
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
        if (writing.calls()) {
            auto wrapper = createProcedureWrapper(
                destination.hdbc(),
                destination.schema() + "\"" + std::string(writing.target()) + "\"",
                writing.table, directions);
            if (!wrapper) return nullptr;
            batch->text = [wrapper = *wrapper](std::size_t rows) {
                return batchedCall(wrapper, rows);
            };
        } else {
            batch->text = [singleRowStatement](std::size_t rows) {
                return multiRowInsert(singleRowStatement, rows);
            };
        }
        batch->capacity = batchRows(batch->inputs.size());
        for (auto& slots : batch->slots) slots = std::make_unique<Row[]>(batch->capacity);
        return batch;
    }

    RowBatch(const RowBatch&) = delete;
    RowBatch& operator=(const RowBatch&) = delete;

    // Takes a copy of the row, and sends the batch once it is full; the
    // identifiers the procedure returns for it are recorded in `recorded`.
    void add(const Row& r, const RecordedIds<Row>* recorded = nullptr) {
        slots[filling][held++] = r;
        ++added;
        // Set once, before any batch is in flight.
        if (recording != recorded) recording = recorded;
        if (held < capacity) return;
        finishSending();
        StatementHandle& statement = full[filling];
        if (!statement) prepare(statement, slots[filling].get(), held);
        inFlightRows = held;
        inFlight = std::async(std::launch::async,
                              [this, &statement, s = slots[filling].get(), n = held,
                               first = added - held + 1] { execute(statement, s, n, first); });
        filling ^= 1;
        held = 0;
    }

    // Sends the rows not sent yet, and returns once every row has arrived.
    void flush() {
        finishSending();
        if (held == 0) return;
        prepare(last, slots[filling].get(), held);
        execute(last, slots[filling].get(), held, added - held + 1);
        held = 0;
    }

    // Rows taken that have not yet arrived.
    std::size_t pending() const { return held + inFlightRows; }

    // Waits for the batch in flight, if any, when something else has failed:
    // what it failed of itself goes unsaid.
    void settle() noexcept {
        try {
            finishSending();
        } catch (...) {
        }
    }

    void releaseStatements() {
        finishSending();
        for (auto& statement : full) statement.release();
        last.release();
    }

private:
    RowBatch(DBConnection& destination, const char* table)
        : hdbc(destination.hdbc()), table(table) {}

    // Waits for the batch in flight; its failure is thrown here, and its
    // rows stay pending.
    void finishSending() {
        if (!inFlight.valid()) return;
        inFlight.get();
        inFlightRows = 0;
    }

    void execute(StatementHandle& statement, Row* rows, std::size_t count, std::uint64_t first) {
        const SQLHSTMT hstmt = statement.get();
        if (!succeeded(SQLExecute(hstmt))) fail(SQL_HANDLE_STMT, hstmt, first, count);
        if (answers.empty()) return;
        for (std::size_t k = 0; k < count; ++k) {
            if (!succeeded(SQLFetch(hstmt))) fail(SQL_HANDLE_STMT, hstmt, first, count);
            if (rowNumber != static_cast<SQLINTEGER>(k + 1))
                throw std::runtime_error(rowsText(first, count) +
                                         "the procedure's answers came out of row order");
            if (recording) recording->record(rows[k], answer);
        }
        SQLFreeStmt(hstmt, SQL_CLOSE);
    }

    void prepare(StatementHandle& statement, Row* rows, std::size_t count) {
        const std::uint64_t first = added - held + 1;
        if (!succeeded(statement.allocate(hdbc))) fail(SQL_HANDLE_DBC, hdbc, first, count);
        const SQLHSTMT hstmt = statement.get();
        const std::string sql = text(count);
        if (!succeeded(SQLPrepare(hstmt, sqlText(sql), static_cast<SQLINTEGER>(sql.size()))))
            fail(SQL_HANDLE_STMT, hstmt, first, count);
        const std::size_t perRow = inputs.size();
        for (std::size_t k = 0; k < count; ++k)
            for (const ParamBinding& p : inputs) {
                const std::ptrdiff_t offset =
                    static_cast<char*>(p.parameterValue) - reinterpret_cast<char*>(&answer);
                if (!succeeded(SQLBindParameter(
                        hstmt, static_cast<SQLUSMALLINT>(k * perRow + p.parameterNumber),
                        p.inputOutputType, p.valueType, p.parameterType, p.columnSize,
                        p.decimalDigits, reinterpret_cast<char*>(&rows[k]) + offset,
                        p.bufferLength, p.strLenOrInd)))
                    fail(SQL_HANDLE_STMT, hstmt, first, count);
            }
        for (const ColumnBinding& c : answers)
            if (!succeeded(SQLBindCol(hstmt, c.columnNumber, c.targetType, c.targetValue,
                                      c.bufferLength, c.strLenOrInd)))
                fail(SQL_HANDLE_STMT, hstmt, first, count);
    }

    // "rows 1001 to 2000 in LoadedPositions: ", counted as the log counts rows.
    std::string rowsText(std::uint64_t first, std::size_t count) const {
        return "Error: " +
               (count == 1 ? "row " + std::to_string(first)
                           : "rows " + std::to_string(first) + " to " +
                                 std::to_string(first + count - 1)) +
               " in " + table + ": ";
    }

    [[noreturn]] void fail(SQLSMALLINT handleType, SQLHANDLE handle, std::uint64_t first,
                           std::size_t count) const {
        throw std::runtime_error(rowsText(first, count) + sqlErrorMessage(handleType, handle));
    }

    SQLHDBC hdbc;
    std::string table;
    std::size_t capacity = 0;
    std::vector<ParamBinding> inputs;    // on `answer`, numbered for one row
    std::vector<ColumnBinding> answers;  // the row number, then the output values
    std::function<std::string(std::size_t)> text;
    std::unique_ptr<Row[]> slots[2];
    StatementHandle full[2];  // one for each set of slots
    StatementHandle last;
    int filling = 0;
    std::size_t held = 0;  // in slots[filling]
    std::uint64_t added = 0;
    const RecordedIds<Row>* recording = nullptr;
    SQLINTEGER rowNumber = 0;
    Row answer{};
    std::size_t inFlightRows = 0;
    // Last, so that it is waited for before anything it uses goes.
    std::future<void> inFlight;
};

}  // namespace db
