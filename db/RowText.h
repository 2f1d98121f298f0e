// A row record's text in the log: "[Column] = value" for every field in
// declaration order, ", " between fields and ";" after the last. Numbers read
// as a default output stream writes them: integers in decimal, doubles with
// six significant digits in %g notation; texts up to their zero byte.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>

#include "db/Bindings.h"

namespace db {

// Formatted without a stream: the copy loop writes one such text per row.
inline void appendValue(std::string& out, std::int64_t v) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}
inline void appendValue(std::string& out, std::uint64_t v) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}
inline void appendValue(std::string& out, std::int32_t v) {
    appendValue(out, static_cast<std::int64_t>(v));
}
// As printf's %.6g, which is what a stream's default notation is.
inline void appendValue(std::string& out, double v) {
    // Whole numbers below a million, most of the data, read as integers in %.6g.
    if (v > -1e6 && v < 1e6 && v == std::trunc(v) && !(v == 0 && std::signbit(v))) {
        appendValue(out, static_cast<std::int64_t>(v));
        return;
    }
    char digits[32];
    out.append(digits,
               std::to_chars(digits, digits + sizeof digits, v, std::chars_format::general, 6).ptr);
}
template <std::size_t N>
void appendValue(std::string& out, const Text<N>& text) {
    out.append(text.bytes, strnlen(text.bytes, sizeof text.bytes));
}

template <RowRecord Row>
void appendRowText(std::string& out, const Row& row) {
    std::apply(
        [&](const auto&... c) {
            const char* separator = "";
            ((out.append(separator).append("[").append(c.name).append("] = "),
              appendValue(out, row.*c.field), separator = ", "),
             ...);
        },
        RowColumns<Row>::list);
    out += ';';
}

template <RowRecord Row>
std::ostream& operator<<(std::ostream& os, const Row& row) {
    std::string text;
    appendRowText(text, row);
    return os << text;
}

}  // namespace db
