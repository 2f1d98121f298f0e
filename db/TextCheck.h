// Whether a row's texts reach the destination whole: each within the
// characters its column takes (bytes where the program's text is not UTF-8),
// and UTF-8 where the program's text is. Derived from the row's field list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "db/Bindings.h"
#include "db/ValueError.h"
#include "db/Words.h"

namespace db {

struct TextMeasure {
    std::size_t length;   // in the unit asked for
    std::size_t badByte;  // 1-based position of the first byte that is not UTF-8; 0 if none
};

// Counts bytes, or characters while checking UTF-8 as RFC 3629 defines it:
// no overlong forms, no surrogates, nothing above U+10FFFF.
inline TextMeasure measureText(std::string_view s, TextUnit unit) {
    if (unit == TextUnit::Bytes) return {s.size(), 0};
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t characters = 0;
    for (std::size_t i = 0; i < n; ++characters) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t size;
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            size = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            size = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            size = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return {characters, i + 1};
        }
        if (i + size > n || p[i + 1] < low || p[i + 1] > high) return {characters, i + 1};
        for (std::size_t k = 2; k < size; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return {characters, i + 1};
        i += size;
    }
    return {characters, 0};
}

inline bool fits(const TextMeasure& m, std::size_t limit) {
    return m.badByte == 0 && m.length <= limit;
}

// A text that its column would not take whole; table and row are the caller's.
inline std::optional<ValueFault> textFault(std::string_view text, std::size_t limit,
                                           const char* column, TextUnit unit) {
    const TextMeasure m = measureText(text, unit);
    if (fits(m, limit)) return std::nullopt;
    if (m.badByte != 0)
        return ValueFault{.kind = ValueFault::Kind::NotUtf8,
                          .column = column,
                          .length = m.badByte,
                          .limit = limit,
                          .unit = unit};
    return ValueFault{.kind = ValueFault::Kind::TooLong,
                      .column = column,
                      .length = m.length,
                      .limit = limit,
                      .unit = unit};
}

template <class T>
std::optional<ValueFault> fieldFault(const T&, const char*, TextUnit) {
    return std::nullopt;
}
template <std::size_t N>
std::optional<ValueFault> fieldFault(const Text<N>& text, const char* column, TextUnit unit) {
    return textFault(textOf(text), Text<N>::characters, column, unit);
}

// A text of ASCII up to its zero byte, most of the data, has as many
// characters as bytes and is UTF-8: its length, read eight bytes at a time.
// Nothing for any other text.
template <std::size_t N>
std::optional<std::size_t> asciiLength(const Text<N>& text) {
    std::size_t at = 0;
    for (; at + 8 <= sizeof text.bytes; at += 8) {
        const std::uint64_t word = words::load(text.bytes + at);
        const std::uint64_t zero = words::below(word, 1);
        if (zero == 0) {
            if ((word & words::highBits) != 0) return std::nullopt;
            continue;
        }
        const std::size_t k = words::first(zero);
        if ((words::before(word, k) & words::highBits) != 0) return std::nullopt;
        return at + k;
    }
    for (; at < sizeof text.bytes && text.bytes[at] != '\0'; ++at)
        if (static_cast<unsigned char>(text.bytes[at]) >= 0x80) return std::nullopt;
    return at;
}

template <class T>
bool fieldFits(const T&, TextUnit) {
    return true;
}
template <std::size_t N>
bool fieldFits(const Text<N>& text, TextUnit unit) {
    if (const auto length = asciiLength(text)) return *length <= Text<N>::characters;
    return fits(measureText(textOf(text), unit), Text<N>::characters);
}

// The first text field of the row, in field order, that its column would not
// take whole. Checked for every row: the fault is built only for a field that fails.
template <RowRecord Row>
std::optional<ValueFault> rowTextFault(const Row& row, TextUnit unit) {
    std::optional<ValueFault> fault;
    std::apply(
        [&](const auto&... c) {
            (void)(((fieldFits(row.*c.field, unit) ||
                     (fault = fieldFault(row.*c.field, c.name, unit), false)) &&
                    ...));
        },
        RowColumns<Row>::list);
    return fault;
}

// The first text field whose buffer the driver filled to the last byte: the
// one it cut, when it reports a cut on a fetch of bound columns, which names
// no column. Holds the field's column name and its buffer's text bytes.
template <RowRecord Row>
std::optional<ValueFault> filledTextField(const Row& row, TextUnit unit) {
    std::optional<ValueFault> fault;
    const auto filled = [&](const auto& field, const char* column) {
        if constexpr (isText<std::remove_cvref_t<decltype(field)>>) {
            using T = std::remove_cvref_t<decltype(field)>;
            if (textOf(field).size() == sizeof field.bytes - 1)
                fault = ValueFault{.kind = ValueFault::Kind::CutLonger,
                                   .column = column,
                                   .length = sizeof field.bytes - 1,
                                   .limit = T::characters,
                                   .unit = unit};
        }
        return fault.has_value();
    };
    std::apply([&](const auto&... c) { (void)((filled(row.*c.field, c.name) || ...)); },
               RowColumns<Row>::list);
    return fault;
}

}  // namespace db
