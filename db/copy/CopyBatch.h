// Rows sent to one destination table in COPY through the libpq session of
// the run's single transaction, in COPY statements of 50,000 rows. Each
// statement costs the server a start and an end (1.3 to 2.3 ms): at 50,000
// rows that is a few hundredths of the table's time. The rows go out in
// pieces that take turns (TakingTurns): while the send stage encodes and
// sends one piece on its thread, the next is taken. A statement's rows
// arrive when it ends, on the send thread; only then are their lines
// logged, while the next statement's rows are read. A COPY that fails keeps
// none of its rows.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "db/Destination.h"
#include "db/RowError.h"
#include "db/batch/BatchStatements.h"
#include "db/batch/BatchWriter.h"
#include "db/copy/CopyText.h"
#include "db/copy/PgSession.h"
#include "db/pipeline/TakingTurns.h"

namespace db::copy {

// "COPY <schema>"T"(<columns>) FROM STDIN" from a single-row INSERT's text:
// the same table and columns, in the same order.
std::string copyStatement(std::string_view insert);

// The rows of a COPY encoded and sent at a time, and in one statement.
inline constexpr std::size_t rowsPerPiece = 1000;
inline constexpr std::uint64_t rowsPerCopy = 50 * rowsPerPiece;

template <RowRecord Row, class Markers>
class CopyBatch final : public BatchWriter<Row> {
public:
    CopyBatch(Destination& destination, const char* table, const Markers& markers,
              const std::string& singleRowStatement)
        : session(*destination.copySession()),
          table(table),
          markers(markers),
          statement(copyStatement(singleRowStatement)),
          pieces(destination.sendStage(), rowsPerPiece,
                 [this](const Row* rows, std::size_t count, std::uint64_t first) {
                     send(rows, count, first);
                 }) {}
    ~CopyBatch() override { settle(); }

    void add(const Row& r, const RecordedIds<Row>*) override { pieces.take(r); }

    void flush() override {
        pieces.flush();
        if (copying) end(pieces.taken());
    }

    std::size_t pending() const override {
        return static_cast<std::size_t>(pieces.taken() - arrived.load(std::memory_order_acquire));
    }
    void settle() noexcept override {
        pieces.settle();
        if (copying) session.abandonCopyIn();
        copying = false;
    }
    void releaseStatements() override { pieces.release(); }

private:
    // On the send thread, but for the table's last rows: a statement begins
    // with its first piece and ends with its last.
    void send(const Row* rows, std::size_t count, std::uint64_t first) {
        text.clear();
        for (std::size_t k = 0; k < count; ++k) appendCopyLine(text, rows[k], markers);
        const std::uint64_t last = first + count - 1;
        try {
            if (!copying) {
                statementFirst = first;
                session.beginCopyIn(statement);
                copying = true;
            }
            session.putCopyData(text);
        } catch (const SessionError& e) {
            throw placed(e, last);
        }
        if (last - statementFirst + 1 >= rowsPerCopy) end(last);
    }

    void end(std::uint64_t last) {
        copying = false;
        try {
            session.endCopyIn();
        } catch (const SessionError& e) {
            throw placed(e, last);
        }
        arrived.store(last, std::memory_order_release);
    }

    // A row the server refused is named by the line its CONTEXT gives; a
    // COPY refused whole (rights, a missing column), or a session that
    // broke, by the rows sent in it up to `last`.
    RowError<std::runtime_error> placed(const SessionError& e, std::uint64_t last) const {
        const auto line = e.copyLine();
        const bool one = line && *line >= 1 && *line <= last - statementFirst + 1;
        const std::uint64_t row = one ? statementFirst + *line - 1 : statementFirst;
        return RowError<std::runtime_error>(
            {table, row, one ? row : last, e.state(), e.nativeCode(), e.what()});
    }

    PgSession& session;
    std::string table;
    Markers markers;
    std::string statement;
    // The send stage's while a piece is under way: the piece encoded, and
    // the statement under way and its first row.
    std::string text;
    bool copying = false;
    std::uint64_t statementFirst = 0;
    // The rows of the statements that ended; the caller reads them meanwhile.
    alignas(64) std::atomic<std::uint64_t> arrived{0};
    // Last, so that the piece in flight is waited for before anything it uses goes.
    alignas(64) TakingTurns<Row> pieces;
};

}  // namespace db::copy
