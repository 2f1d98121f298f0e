// Rows sent to one destination table in COPY through the libpq session of
// the run's single transaction: one COPY statement for the whole table,
// which costs the server a start and an end once. Its rows go out in pieces
// that take turns (TakingTurns): while the send stage encodes and sends one
// piece on its thread, the next is taken. The rows arrive only when the
// COPY ends, with the table: only then are their lines logged. A COPY that
// fails keeps none of its rows.
#pragma once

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

// The rows of a COPY encoded and sent at a time.
inline constexpr std::size_t rowsPerPiece = 1000;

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
        if (!copying) return;
        copying = false;
        try {
            session.endCopyIn();
        } catch (const SessionError& e) {
            throw placed(e, pieces.taken());
        }
        arrived = pieces.taken();
    }

    std::size_t pending() const override {
        return static_cast<std::size_t>(pieces.taken() - arrived);
    }
    void settle() noexcept override {
        pieces.settle();
        if (copying) session.abandonCopyIn();
        copying = false;
    }
    void releaseStatements() override { pieces.release(); }

private:
    // On the send thread, but for the table's last rows: the first rows begin the COPY.
    void send(const Row* rows, std::size_t count, std::uint64_t first) {
        text.clear();
        for (std::size_t k = 0; k < count; ++k) appendCopyLine(text, rows[k], markers);
        try {
            if (!copying) {
                session.beginCopyIn(statement);
                copying = true;
            }
            session.putCopyData(text);
        } catch (const SessionError& e) {
            throw placed(e, first + count - 1);
        }
    }

    // A row the server refused is named by the line its CONTEXT gives; a
    // COPY refused whole (rights, a missing column), or a session that
    // broke, by the rows sent in it up to `last`.
    RowError<std::runtime_error> placed(const SessionError& e, std::uint64_t last) const {
        const std::uint64_t first = arrived + 1;
        const auto line = e.copyLine();
        const bool one = line && *line >= 1 && *line <= last - arrived;
        const std::uint64_t row = one ? arrived + *line : first;
        return RowError<std::runtime_error>(
            {table, row, one ? row : last, e.state(), e.nativeCode(), e.what()});
    }

    PgSession& session;
    std::string table;
    Markers markers;
    std::string statement;
    std::string text;  // the piece under way, encoded
    // Whether the table's COPY has begun and not ended; the send stage's
    // while a piece is under way.
    bool copying = false;
    std::uint64_t arrived = 0;  // rows of a COPY that ended
    // Last, so that the piece in flight is waited for before anything it uses goes.
    TakingTurns<Row> pieces;
};

}  // namespace db::copy
