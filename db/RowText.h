// A row record's text in the log: "[Column] = value" for every field in
// declaration order, ", " between fields and ";" after the last. Numbers read
// as a default output stream writes them: integers in decimal, doubles with
// six significant digits in %g notation; texts up to their zero byte, their
// control characters escaped.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "db/Bindings.h"
#include "db/Words.h"

namespace db {

// The text of a row is written straight into a buffer grown once by the
// most its fields can take, without a stream and without a call per piece:
// the copy loop writes one such text per row.

// The most bytes the text of a value of type T takes.
template <class T>
struct TextBound;
template <>
struct TextBound<std::int32_t> {
    static constexpr std::size_t size = 11;
};
template <>
struct TextBound<std::int64_t> {
    static constexpr std::size_t size = 20;
};
template <>
struct TextBound<std::uint64_t> {
    static constexpr std::size_t size = 20;
};
template <>
struct TextBound<double> {
    static constexpr std::size_t size = 24;
};
// Every byte escaped as \xHH.
template <std::size_t N>
struct TextBound<Text<N>> {
    static constexpr std::size_t size = 4 * (sizeof(Text<N>::bytes) - 1);
};

inline char* writeValue(char* out, std::int64_t v) {
    return std::to_chars(out, out + TextBound<std::int64_t>::size, v).ptr;
}
inline char* writeValue(char* out, std::uint64_t v) {
    return std::to_chars(out, out + TextBound<std::uint64_t>::size, v).ptr;
}
inline char* writeValue(char* out, std::int32_t v) {
    return std::to_chars(out, out + TextBound<std::int32_t>::size, v).ptr;
}

// %.6g of 1 <= |v| < 1e6 as six digits of the exact binary value, rounded to
// the nearest and ties to even as printf rounds; nullptr for any other value,
// or when the rounding carries into a seventh digit.
inline char* writeSixDigits(char* out, double v) {
    const double a = std::fabs(v);
    if (!(a >= 1)) return nullptr;
    static constexpr double bounds[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    static constexpr std::uint32_t scales[] = {0, 100000, 10000, 1000, 100, 10, 1};
    int whole = 1;  // digits before the point
    while (a >= bounds[whole]) ++whole;
    std::uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    // a = mantissa * 2^-shift exactly, 33 <= shift <= 52.
    const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
    const int shift = 1075 - static_cast<int>(bits >> 52);
    __extension__ using Wide = unsigned __int128;
    const Wide scaled = static_cast<Wide>(mantissa) * scales[whole];
    auto q = static_cast<std::uint32_t>(scaled >> shift);
    const Wide rest = scaled & ((Wide{1} << shift) - 1), half = Wide{1} << (shift - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
    if (q >= 1000000) return nullptr;
    if (v < 0) *out++ = '-';
    // The six digits (q >= 100000) with the point after the whole ones, then without
    // the fraction's trailing zeros, and without the point if nothing follows it.
    char digits[16]{};
    std::to_chars(digits, digits + 6, q);
    std::memcpy(out, digits, 8);
    std::memcpy(out + whole + 1, digits + whole, 8);
    out[whole] = '.';
    char* end = out + 7;
    while (end[-1] == '0') --end;
    return end[-1] == '.' ? end - 1 : end;
}

// As printf's %.6g, which is what a stream's default notation is.
inline char* writeValue(char* out, double v) {
    if (v > -1e6 && v < 1e6) {
        // Whole numbers below a million, most of the data, read as integers in %.6g.
        const auto whole = static_cast<std::int64_t>(v);
        if (static_cast<double>(whole) == v && !(v == 0 && std::signbit(v)))
            return writeValue(out, whole);
        if (char* end = writeSixDigits(out, v)) return end;
    }
    return std::to_chars(out, out + TextBound<double>::size, v, std::chars_format::general, 6).ptr;
}

// One log entry is one line: control characters are written as \n, \r, \t or
// \xHH, so that no value can end an entry or forge one. Everything else, a
// backslash too, as the source gave it.
inline char* writeEscaped(char* out, unsigned char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    *out++ = '\\';
    switch (c) {
        case '\n':
            *out++ = 'n';
            break;
        case '\r':
            *out++ = 'r';
            break;
        case '\t':
            *out++ = 't';
            break;
        default:
            *out++ = 'x';
            *out++ = hex[c >> 4];
            *out++ = hex[c & 0xF];
    }
    return out;
}

// The text up to its zero byte, copied eight bytes at a time up to the next
// control character or the end. A copy of eight bytes that keeps fewer stays
// within the text's bound: eight bytes left to read can take 28 more.
template <std::size_t N>
char* writeValue(char* out, const Text<N>& text) {
    const char* p = text.bytes;
    const char* const end = text.bytes + sizeof text.bytes;
    while (end - p >= 8) {
        const std::uint64_t word = words::load(p);
        const std::uint64_t special = words::below(word, 0x20) | words::equal(word, 0x7F);
        std::memcpy(out, p, 8);
        if (special == 0) {
            p += 8;
            out += 8;
            continue;
        }
        const std::size_t plain = words::first(special);
        p += plain;
        out += plain;
        if (*p == '\0') return out;
        out = writeEscaped(out, static_cast<unsigned char>(*p++));
    }
    for (; p != end && *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != 0x7F)
            *out++ = *p;
        else
            out = writeEscaped(out, c);
    }
    return out;
}

// Writes at the end of `out` through `write(char*) -> char*`, which takes at
// most `bound` bytes.
template <class Write>
void appendWritten(std::string& out, std::size_t bound, Write write) {
    const std::size_t at = out.size();
    out.resize(at + bound);
    out.resize(static_cast<std::size_t>(write(out.data() + at) - out.data()));
}

template <class T>
void appendValue(std::string& out, const T& v) {
    appendWritten(out, TextBound<T>::size, [&](char* p) { return writeValue(p, v); });
}

// A field's label: "[Name] = ", and ", [Name] = " after the first field.
constexpr char* writeLabel(char* out, std::size_t k, std::string_view name) {
    if (k != 0) out = std::copy_n(", ", 2, out);
    *out++ = '[';
    out = std::copy(name.begin(), name.end(), out);
    return std::copy_n("] = ", 4, out);
}

template <class Row, class Fields, std::size_t K>
using FieldType = std::remove_cvref_t<decltype(std::declval<const Row&>().*
                                               std::get<K>(std::declval<const Fields&>()).field)>;

// The fields of `fields` in order, each label written by `label(out, k)`.
template <class Row, class Fields, class Label, std::size_t... K>
char* writeFields(char* out, const Row& row, const Fields& fields, Label label,
                  std::index_sequence<K...>) {
    ((out = label(out, std::integral_constant<std::size_t, K>{}),
      out = writeValue(out, row.*std::get<K>(fields).field)),
     ...);
    *out++ = ';';
    return out;
}

// The text of a row's own field list, its labels composed at compile time.
template <RowRecord Row>
struct RowTextWriter {
    using Fields = std::remove_cvref_t<decltype(RowColumns<Row>::list)>;
    static constexpr auto indices = std::make_index_sequence<std::tuple_size_v<Fields>>{};

    template <std::size_t K>
    static constexpr auto label = [] {
        constexpr std::string_view name = std::get<K>(RowColumns<Row>::list).name;
        std::array<char, name.size() + (K == 0 ? 5 : 7)> text{};
        writeLabel(text.data(), K, name);
        return text;
    }();

    static constexpr std::size_t bound = []<std::size_t... K>(std::index_sequence<K...>) {
        return ((label<K>.size() + TextBound<FieldType<Row, Fields, K>>::size) + ... + 1);
    }
    (indices);

    static char* write(char* out, const Row& row) {
        const auto copyLabel = [](char* p, auto k) {
            return std::copy(label<k>.begin(), label<k>.end(), p);
        };
        return writeFields(out, row, RowColumns<Row>::list, copyLabel, indices);
    }
};

// What --verify shows of a differing row: a double as the shortest text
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
            appendWritten(out, 4, [&](char* p) { return writeEscaped(p, u); });
        else
            out += c;
    }
    out += '\'';
}

// "[Column] = value" for each of `fields`, a field list or a statement's
// markers, each value exact; bit k of `nulls` shows field k as NULL, which
// only a row read back can hold.
template <class Row, class Fields>
void appendExactFieldsText(std::string& out, const Row& row, const Fields& fields,
                           std::uint64_t nulls) {
    std::apply(
        [&](const auto&... f) {
            std::size_t k = 0;
            ((appendWritten(out, std::strlen(fieldName(f)) + 7,
                            [&](char* p) { return writeLabel(p, k, fieldName(f)); }),
              (nulls >> k & 1) != 0 ? void(out.append("NULL"))
                                    : appendExactValue(out, row.*f.field),
              ++k),
             ...);
        },
        fields);
    out += ';';
}

template <RowRecord Row>
void appendRowText(std::string& out, const Row& row) {
    appendWritten(out, RowTextWriter<Row>::bound,
                  [&](char* p) { return RowTextWriter<Row>::write(p, row); });
}

// The lines of rows not yet written to the log, each "insert row(<number>):
// <row text>" and a line end: composed at the end without clearing their
// room first, and taken from the front.
class RowLines {
public:
    static constexpr std::string_view lead = "insert row(";

    template <RowRecord Row>
    void add(std::uint64_t number, const Row& row) {
        static constexpr std::string_view close = "): ";
        static constexpr std::size_t bound = lead.size() + TextBound<std::uint64_t>::size +
                                             close.size() + RowTextWriter<Row>::bound + 1;
        if (bytes.size() < used + bound) bytes.resize(used + bound);
        char* p = std::copy(lead.begin(), lead.end(), bytes.data() + used);
        p = writeValue(p, number);
        p = std::copy(close.begin(), close.end(), p);
        p = RowTextWriter<Row>::write(p, row);
        *p++ = '\n';
        used = static_cast<std::size_t>(p - bytes.data());
    }

    std::string_view text() const { return {bytes.data(), used}; }
    std::size_t size() const { return used; }
    // Keeps the first `size` bytes.
    void cut(std::size_t size) { used = size; }
    // Takes away the first `size` bytes.
    void drop(std::size_t size) {
        std::memmove(bytes.data(), bytes.data() + size, used - size);
        used -= size;
    }

private:
    std::string bytes;  // only grows: the room after `used` is garbage
    std::size_t used = 0;
};

// The row number of a row line, the first of `lines`.
inline std::uint64_t lineRow(std::string_view lines) {
    std::uint64_t number = 0;
    if (lines.starts_with(RowLines::lead))
        std::from_chars(lines.data() + RowLines::lead.size(), lines.data() + lines.size(), number);
    return number;
}

template <RowRecord Row>
std::ostream& operator<<(std::ostream& os, const Row& row) {
    std::string text;
    appendRowText(text, row);
    return os << text;
}

}  // namespace db
