// Rows sent to one destination table in COPY, a batch to a COPY statement,
// through the libpq session of the run's single transaction. Each row is
// encoded as it is taken; while the destination takes one batch on the send
// stage's thread, the next is encoded. A batch has arrived once its COPY is
// done, and only then are its rows' lines logged, as with INSERT batches.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "db/RowError.h"
#include "db/batch/BatchStatements.h"
#include "db/batch/BatchWriter.h"
#include "db/copy/CopyText.h"
#include "db/copy/PgSession.h"
#include "db/pipeline/SendStage.h"

namespace db::copy {

// "COPY <schema>"T"(<columns>) FROM STDIN" from a single-row INSERT's text:
// the same table and columns, in the same order.
std::string copyStatement(std::string_view insert);

// The rows a COPY statement takes at most. Each COPY costs the server a
// start and an end: at a thousand rows those took a third of the time of a
// million-row table, at five thousand a few per cent (measured).
inline constexpr std::size_t rowsPerCopy = 5000;

template <RowRecord Row, class Markers>
class CopyBatch final : public BatchWriter<Row> {
public:
    CopyBatch(PgSession& session, const char* table, const Markers& markers,
              const std::string& singleRowStatement)
        : session(session),
          table(table),
          markers(markers),
          statement(copyStatement(singleRowStatement)) {}
    ~CopyBatch() override { sending.settle(); }

    void add(const Row& r, const RecordedIds<Row>*) override {
        appendCopyLine(buffers[filling], r, markers);
        ++added;
        if (++held < rowsPerCopy) return;
        sending.start([this, data = &buffers[filling], count = held,
                       first = added - held + 1] { send(*data, count, first); },
                      held);
        filling ^= 1;
        buffers[filling].clear();
        held = 0;
    }

    void flush() override {
        sending.finish();
        if (held == 0) return;
        send(buffers[filling], held, added - held + 1);
        buffers[filling].clear();
        held = 0;
    }

    std::size_t pending() const override { return held + sending.rowsInFlight(); }
    void settle() noexcept override { sending.settle(); }
    void releaseStatements() override { sending.finish(); }

private:
    // A row the server refused is named by the line its CONTEXT gives; a
    // batch it refused whole (rights, a missing column) by its rows.
    void send(const std::string& data, std::size_t count, std::uint64_t first) {
        try {
            session.copyIn(statement, data);
        } catch (const SessionError& e) {
            const auto line = e.copyLine();
            const bool one = line && *line >= 1 && *line <= count;
            const std::uint64_t row = one ? first + *line - 1 : first;
            throw RowError<std::runtime_error>(
                {table, row, one ? row : first + count - 1, e.state(), e.nativeCode(), e.what()});
        }
    }

    PgSession& session;
    std::string table;
    Markers markers;
    std::string statement;
    std::string buffers[2];
    int filling = 0;
    std::size_t held = 0;  // in buffers[filling]
    std::uint64_t added = 0;
    // Last, so that it is waited for before anything it uses goes.
    SendStage sending;
};

}  // namespace db::copy
