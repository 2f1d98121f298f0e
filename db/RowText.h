// A row record's text in the log: "[Column] = value" for every field in
// declaration order, ", " between fields and ";" after the last. Numbers read
// as a default output stream writes them: integers in decimal, doubles with
// six significant digits in %g notation; texts up to their zero byte, their
// control characters escaped.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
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
// One log entry is one line: control characters are written as \n, \r, \t or
// \xHH, so that no value can end an entry or forge one. Everything else, a
// backslash too, as the source gave it.
inline void appendEscaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != 0x7F) continue;
        out.append(text, from, i - from);
        from = i + 1;
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 0xF];
        }
    }
    out.append(text, from, text.size() - from);
}
template <std::size_t N>
void appendValue(std::string& out, const Text<N>& text) {
    appendEscaped(out, textOf(text));
}

// "[Column] = value" for each of `fields`, a field list or a statement's
// markers, `value(field, k)` writing field k.
template <class Row, class Fields, class Value>
void appendFields(std::string& out, const Row& row, const Fields& fields, Value value) {
    std::apply(
        [&](const auto&... f) {
            std::size_t k = 0;
            ((out.append(k == 0 ? "[" : ", [").append(fieldName(f)).append("] = "),
              value(row.*f.field, k++)),
             ...);
        },
        fields);
    out += ';';
}

template <class Row, class Fields>
void appendFieldsText(std::string& out, const Row& row, const Fields& fields) {
    appendFields(out, row, fields, [&](const auto& v, std::size_t) { appendValue(out, v); });
}

// A value where two values that differ must read differently, as a
// verification shows the rows that differ: a double as the shortest text
// that reads back to the same bits, a text in single quotes (its quotes
// doubled, backslashes and control characters escaped), so that no text
// reads as a NULL.
inline void appendExactValue(std::string& out, std::int32_t v) {
    appendValue(out, v);
}
inline void appendExactValue(std::string& out, double v) {
    char digits[32];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}
template <std::size_t N>
void appendExactValue(std::string& out, const Text<N>& text) {
    out += '\'';
    for (const char c : textOf(text)) {
        if (c == '\'' || c == '\\') out += c;
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            appendEscaped(out, std::string_view(&c, 1));
        else
            out += c;
    }
    out += '\'';
}

// Bit k of `nulls` shows field k as NULL, which only a row read back can hold.
template <class Row, class Fields>
void appendExactFieldsText(std::string& out, const Row& row, const Fields& fields,
                           std::uint64_t nulls) {
    appendFields(out, row, fields, [&](const auto& v, std::size_t k) {
        if (nulls >> k & 1)
            out.append("NULL");
        else
            appendExactValue(out, v);
    });
}

template <RowRecord Row>
void appendRowText(std::string& out, const Row& row) {
    appendFieldsText(out, row, RowColumns<Row>::list);
}

template <RowRecord Row>
std::ostream& operator<<(std::ostream& os, const Row& row) {
    std::string text;
    appendRowText(text, row);
    return os << text;
}

}  // namespace db
