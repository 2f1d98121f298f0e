// How a destination table takes rows when they go many to a statement,
// inside the run's single transaction: ODBC parameter arrays (RowBatch), or
// COPY and calls through libpq (db/copy). The table's writer holds one and
// does not know which.
#pragma once

#include <cstddef>

#include "db/Bindings.h"
#include "db/Writing.h"

namespace db {

template <RowRecord Row>
class BatchWriter {
public:
    virtual ~BatchWriter() = default;

    // Takes the row; the identifiers a procedure returns for it are recorded
    // in `recorded`.
    virtual void add(const Row& r, const RecordedIds<Row>* recorded = nullptr) = 0;
    // Sends the rows not sent yet, and returns once every row has arrived.
    virtual void flush() = 0;
    // Rows taken that have not yet arrived.
    virtual std::size_t pending() const = 0;
    // Whether rows wait for a batch; a writer that sends each row as it is
    // taken does not hold any.
    virtual bool holdsRows() const { return true; }
    // Waits for the rows under way, if any, when something else has failed:
    // what they failed of themselves goes unsaid.
    virtual void settle() noexcept = 0;
    virtual void releaseStatements() = 0;
};

}  // namespace db
