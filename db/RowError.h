// An error met at a row, or a batch of rows, of one table: where it was met
// and what it was, held as facts and said in one text. The kind of the
// error it stands for stays its base, so that the run ends as it would have.
#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace db {

struct RowPlace {
    std::string table;
    std::uint64_t firstRow = 0;  // counted as the log counts rows
    std::uint64_t lastRow = 0;   // the same as firstRow for one row
    std::string sqlState;        // of a failed ODBC call: its first record
    std::int32_t nativeCode = 0;
    std::string message;  // what went wrong, e.g. the ODBC diagnostic text
};

// "Error: row 2 in OrdersInPool: " or "Error: rows 1001 to 2000 in
// LoadedPositions: ", then the message.
std::string rowErrorText(const RowPlace& place);

template <class Kind>
class RowError : public Kind, public RowPlace {
public:
    explicit RowError(RowPlace place) : Kind(rowErrorText(place)), RowPlace(std::move(place)) {}
};

// The error `error` of the source's rows, met at `row` of `table` while
// reading it or while handing the row read over, said with its place: a
// failed ODBC call keeps its SQLSTATE and code, and every error its kind;
// one that names its rows already (a refused value, a fetch of a block that
// failed) stays as it is. Null for a RowError met handing a row over, which
// a destination's batch throws with its rows, and for what is no error of
// the rows (a stop).
enum class MetWhile { Reading, HandingOver };
std::exception_ptr sourceErrorAt(std::exception_ptr error, const std::string& table,
                                 std::uint64_t row, MetWhile met);

}  // namespace db
