// A source value the run refuses to write: one the driver had to cut, a text
// longer than its column, or a text that is not UTF-8. The run stops before
// the row reaches the destination.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace db {

enum class TextUnit { Characters, Bytes };

struct ValueFault {
    enum class Kind {
        TooLong,    // `length` of `unit`, more than `limit`
        CutLonger,  // cut by the driver after `length` bytes, so longer than that
        NotUtf8,    // a byte sequence that is not UTF-8 at byte `length` (from 1)
        Cut,        // cut by the driver in a column we cannot tell
        Fraction,   // a number whose fraction the driver dropped
    };
    Kind kind;
    std::string table{};
    std::uint64_t row = 0;  // counted as the log counts rows
    std::string column{};   // empty when the driver's warning names no column we can tell
    std::size_t length = 0;
    std::size_t limit = 0;  // in `unit`
    TextUnit unit = TextUnit::Characters;
    std::string state{};          // the driver's SQLSTATE, if it gave one
    std::int32_t nativeCode = 0;  // with `state`: the driver's native code
};

// "Error: <column> of row <n> in <table> ...": the facts, on one line.
std::string valueErrorMessage(const ValueFault& fault);

// A runtime error, so that the run ends as on a failed ODBC call.
class ValueError : public std::runtime_error {
public:
    explicit ValueError(ValueFault fault)
        : std::runtime_error(valueErrorMessage(fault)), fault(std::move(fault)) {}
    const ValueFault fault;
};

}  // namespace db
