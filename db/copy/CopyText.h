// Rows in COPY's text format: one line per row, the fields a statement's
// markers send, tab between them. The values are the ones the ODBC
// parameters carry: integers in decimal, doubles with 17 significant digits,
// texts byte for byte, up to their zero byte; each column's own type reads
// them, as it reads an INSERT's.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>

#include "db/Bindings.h"
#include "db/batch/BatchStatements.h"

namespace db::copy {

// Numbers as a parameter carries them.
inline void appendCopyField(std::string& out, std::int32_t v) {
    appendParameterText(out, SQL_C_LONG, &v);
}
inline void appendCopyField(std::string& out, double v) {
    appendParameterText(out, SQL_C_DOUBLE, &v);
}
// A backslash starts an escape; a tab, a line feed or a carriage return
// would end the field or the row.
template <std::size_t N>
void appendCopyField(std::string& out, const Text<N>& text) {
    const std::string_view s = textOf(text);
    std::size_t from = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c != '\\' && c != '\t' && c != '\n' && c != '\r') continue;
        out.append(s, from, i - from)
            .append(1, '\\')
            .append(1, c == '\\'   ? '\\'
                       : c == '\t' ? 't'
                       : c == '\n' ? 'n'
                                   : 'r');
        from = i + 1;
    }
    out.append(s, from, s.size() - from);
}

template <class Row, class Tuple>
void appendCopyLine(std::string& out, const Row& row, const Tuple& markers) {
    std::apply(
        [&](const auto&... m) {
            bool first = true;
            ((first ? void(first = false) : out.push_back('\t'),
              appendCopyField(out, row.*m.field)),
             ...);
        },
        markers);
    out.push_back('\n');
}

// A field as COPY ... TO writes it, read into its storage; false when it
// does not fit there (a number out of range, a text longer than its buffer).
inline bool readCopyField(std::string_view text, std::int32_t& v) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    return error == std::errc() && end == text.data() + text.size();
}
// Also "NaN", "Infinity" and "-Infinity", as the server writes them.
inline bool readCopyField(std::string_view text, double& v) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    return error == std::errc() && end == text.data() + text.size();
}
template <std::size_t N>
bool readCopyField(std::string_view text, Text<N>& v) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (n == sizeof v.bytes - 1) return false;
        char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            switch (const char e = text[++i]) {
                case 'b':
                    c = '\b';
                    break;
                case 'f':
                    c = '\f';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 't':
                    c = '\t';
                    break;
                case 'v':
                    c = '\v';
                    break;
                default:
                    c = e;
            }
        }
        v.bytes[n++] = c;
    }
    v.bytes[n] = '\0';
    return true;
}

// Reads a line of COPY ... TO into the fields of `markers`, in their order;
// a field of NULL (\N) is zeroed and sets bit k of the result. None when a
// field does not fit its storage or the line has another number of fields.
template <class Row, class Tuple>
std::optional<std::uint64_t> readCopyLine(std::string_view line, Row& row, const Tuple& markers) {
    std::uint64_t nulls = 0;
    bool fits = true;
    std::size_t k = 0;
    const auto next = [&](auto& field) {
        if (!fits) return;
        const std::size_t tab = line.find('\t');
        const std::string_view text = line.substr(0, tab);
        line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
        if (tab == std::string_view::npos && k + 1 < std::tuple_size_v<Tuple>) fits = false;
        if (text == "\\N") {
            std::memset(&field, 0, sizeof field);
            nulls |= std::uint64_t{1} << k;
        } else if (fits) {
            fits = readCopyField(text, field);
        }
        ++k;
    };
    std::apply([&](const auto&... m) { (next(row.*m.field), ...); }, markers);
    if (!fits || !line.empty()) return std::nullopt;
    return nulls;
}

}  // namespace db::copy
