// A row record's text in the log: "[Column] = value" for every field in
// declaration order, ", " between fields and ";" after the last.
#pragma once

#include <cstring>
#include <ostream>
#include <string_view>
#include <tuple>

#include "db/Bindings.h"

namespace db {

namespace rowtext {
inline void value(std::ostream& os, std::int32_t v) {
    os << v;
}
// The stream's default notation: six significant digits, as %g.
inline void value(std::ostream& os, double v) {
    os << v;
}
template <std::size_t N>
void value(std::ostream& os, const char (&text)[N]) {
    os << std::string_view(text, strnlen(text, N));
}
}  // namespace rowtext

template <RowRecord Row>
std::ostream& operator<<(std::ostream& os, const Row& row) {
    std::apply(
        [&](const auto&... c) {
            const char* separator = "";
            ((os << separator << '[' << c.name << "] = ", rowtext::value(os, row.*c.field),
              separator = ", "),
             ...);
        },
        RowColumns<Row>::list);
    return os << ';';
}

}  // namespace db
