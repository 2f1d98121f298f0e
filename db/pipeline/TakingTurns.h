// Rows held for batches in two sets of slots that take turns: while the
// run's send stage sends one full batch on its thread, the next is filled.
// A batch's rows are handed to `send` with the number of the first, as the
// log counts rows. Every kind of batch goes through here: INSERT batches,
// array INSERTs, and the pieces of a table's COPY.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "db/pipeline/SendStage.h"

namespace db {

template <class Row>
class TakingTurns {
public:
    using Send = std::function<void(const Row* rows, std::size_t count, std::uint64_t first)>;

    TakingTurns(SendStage& sending, std::size_t rowsPerBatch, Send send)
        : rowsPerBatch(rowsPerBatch), send(std::move(send)), sending(sending) {}
    // Nothing it sends is in flight once it goes.
    ~TakingTurns() { sending.settle(); }
    TakingTurns(const TakingTurns&) = delete;
    TakingTurns& operator=(const TakingTurns&) = delete;

    // Takes a copy of the row, and sends its batch once it is full.
    void take(const Row& r) {
        // Made for the table's first row: every table of the plan has its
        // writer from the start of the run to its end.
        if (!slots[filling])
            for (auto& s : slots) s = std::make_unique<Row[]>(rowsPerBatch);
        slots[filling][held++] = r;
        ++rowsTaken;
        if (held < rowsPerBatch) return;
        sending.start([this, rows = slots[filling].get(), count = held,
                       first = rowsTaken - held + 1] { send(rows, count, first); },
                      held);
        filling ^= 1;
        held = 0;
    }

    // Sends the rows not sent yet, and returns once every row has arrived.
    void flush() {
        sending.finish();
        if (held == 0) return;
        send(slots[filling].get(), held, rowsTaken - held + 1);
        held = 0;
    }

    // Rows taken that have not yet arrived.
    std::size_t pending() const { return held + sending.rowsInFlight() - arrivedOfFailed; }
    // Every row taken so far.
    std::uint64_t taken() const { return rowsTaken; }

    // Said by `send` as it fails after the first `rows` rows of its batch
    // arrived: the batch's statement went through, and what one of its rows
    // answered stops the table. Those rows are then logged before the error.
    void failedAfter(std::size_t rows) { arrivedOfFailed = rows; }
    // Once the table is done: waits for the batch in flight, if any (its
    // failure is thrown here), and lets the slots go.
    void release() {
        sending.finish();
        for (auto& s : slots) s.reset();
    }
    // The same, without a word of its failure.
    void settle() noexcept { sending.settle(); }

private:
    std::size_t rowsPerBatch;
    Send send;
    std::unique_ptr<Row[]> slots[2];
    int filling = 0;
    std::size_t held = 0;  // in slots[filling]
    std::uint64_t rowsTaken = 0;
    // Set on the sending thread, read on the loop's; the table ends with the failure.
    std::atomic<std::size_t> arrivedOfFailed = 0;
    SendStage& sending;
};

}  // namespace db
