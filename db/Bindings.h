// SQLBindCol and SQLBindParameter argument lists held as records, and how a
// row record's field declarations turn into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "odbc/Odbc.h"

namespace db {

struct ColumnBinding {
    SQLUSMALLINT columnNumber;
    SQLSMALLINT targetType;
    SQLPOINTER targetValue;
    SQLLEN bufferLength;
    SQLLEN* strLenOrInd;
};

struct ParamBinding {
    SQLUSMALLINT parameterNumber;
    SQLSMALLINT inputOutputType;
    SQLSMALLINT valueType;
    SQLSMALLINT parameterType;
    SQLULEN columnSize;
    SQLSMALLINT decimalDigits;
    SQLPOINTER parameterValue;
    SQLLEN bufferLength;
    SQLLEN* strLenOrInd;
};

// The three storages a field can have, with their C and SQL types.
template <class T>
struct Storage;

template <>
struct Storage<std::int32_t> {
    static constexpr SQLSMALLINT cType = SQL_C_LONG;
    static constexpr SQLSMALLINT sqlType = SQL_INTEGER;
    static constexpr SQLULEN size = 4;
};

template <>
struct Storage<double> {
    static constexpr SQLSMALLINT cType = SQL_C_DOUBLE;
    static constexpr SQLSMALLINT sqlType = SQL_DOUBLE;
    static constexpr SQLULEN size = 8;
};

// A text field of a column that holds up to N-1 characters; N counts the
// terminating zero, as the column sizes sent to the destination do. A
// character takes up to four bytes in UTF-8, so the buffer has room for N-1
// of the widest.
template <std::size_t N>
struct Text {
    static_assert(N >= 2);
    static constexpr std::size_t characters = N - 1;
    char bytes[4 * characters + 1];
};

// The text up to its zero byte.
template <std::size_t N>
std::string_view textOf(const Text<N>& text) {
    return {text.bytes, strnlen(text.bytes, sizeof text.bytes)};
}

template <class T>
inline constexpr bool isText = false;
template <std::size_t N>
inline constexpr bool isText<Text<N>> = true;

// Each table picks SQL_CHAR or SQL_VARCHAR.
template <std::size_t N>
struct Storage<Text<N>> {
    static constexpr SQLSMALLINT cType = SQL_C_CHAR;
    static constexpr SQLULEN size = N;
};

// What a column-by-column reader stores when a column is NULL: a number of
// the field's storage, or for a text the empty text.
template <class T>
struct IfNull {
    bool replaced = false;
    T value{};
};

template <std::size_t N>
struct IfNull<Text<N>> {
    bool replaced = false;
};

// One field of a row record: its column name and where it lives.
template <class Row, class T>
struct Column {
    const char* name;
    T Row::*field;
    // Set only for columns read with a NULL indicator.
    IfNull<T> ifNull{};

    constexpr Column orIfNull(T value) const requires(!isText<T>) {
        return {name, field, {true, value}};
    }
    constexpr Column orIfNull(const char (&)[1]) const requires isText<T> {
        return {name, field, {true}};
    }
};

template <class Row, class T>
constexpr Column<Row, T> column(const char* name, T Row::*field) {
    return {name, field};
}

// Each table unit specialises this with `list`, its fields in declaration order.
template <class Row>
struct RowColumns;

template <class Row>
concept RowRecord = requires {
    RowColumns<Row>::list;
};

// The column name of a field: its name in the row's field list.
template <RowRecord Row, class T>
constexpr const char* columnName(T Row::*field) {
    const char* name = nullptr;
    std::apply(
        [&](const auto&... c) {
            (
                [&] {
                    if constexpr (std::is_same_v<decltype(c.field), T Row::*>)
                        if (c.field == field) name = c.name;
                }(),
                ...);
        },
        RowColumns<Row>::list);
    return name;
}

// The name a row text shows for a field of a field list or of a marker list.
template <class Row, class T>
constexpr const char* fieldName(const Column<Row, T>& c) {
    return c.name;
}

// One marker of a destination statement.
template <class Row, class T>
struct Marker {
    T Row::*field;
    SQLSMALLINT direction;
    std::optional<SQLULEN> columnSize;  // the storage's size unless given
};

template <class Row, class T>
constexpr const char* fieldName(const Marker<Row, T>& m) {
    return columnName(m.field);
}

template <class Row, class T>
constexpr Marker<Row, T> in(T Row::*field, std::optional<SQLULEN> columnSize = std::nullopt) {
    return {field, SQL_PARAM_INPUT, columnSize};
}

template <class Row, class T>
constexpr Marker<Row, T> out(T Row::*field, std::optional<SQLULEN> columnSize = std::nullopt) {
    return {field, SQL_PARAM_OUTPUT, columnSize};
}

// A destination statement's markers in marker order, and the SQL type the
// table sends its texts as.
template <class Row, class... T>
struct Markers {
    SQLSMALLINT textType;
    std::tuple<Marker<Row, T>...> list;
};

template <class Row, class... T>
constexpr Markers<Row, T...> markers(SQLSMALLINT textType, Marker<Row, T>... list) {
    return {textType, {list...}};
}

// Every field as an input, in field order: the INSERT of a whole row.
struct EveryColumn {
    SQLSMALLINT textType;
};

constexpr EveryColumn everyColumn(SQLSMALLINT textType) {
    return {textType};
}

// The fields of `list` (columns or markers) bound to columns 1, 2, ... in its order.
template <class Row, class List>
std::vector<ColumnBinding> columnBindings(Row& row, const List& list) {
    std::vector<ColumnBinding> bindings;
    std::apply(
        [&](const auto&... c) {
            SQLUSMALLINT number = 0;
            (bindings.push_back(ColumnBinding{
                 ++number, Storage<std::remove_reference_t<decltype(row.*c.field)>>::cType,
                 &(row.*c.field), sizeof(row.*c.field), nullptr}),
             ...);
        },
        list);
    return bindings;
}

// Every field bound to the column of the same position.
template <RowRecord Row>
std::vector<ColumnBinding> columnBindings(Row& row) {
    return columnBindings(row, RowColumns<Row>::list);
}

template <class Row, class T>
ParamBinding paramBinding(SQLUSMALLINT number, Row& row, const Marker<Row, T>& marker,
                          SQLSMALLINT textType) {
    using S = Storage<T>;
    SQLSMALLINT sqlType;
    if constexpr (S::cType == SQL_C_CHAR)
        sqlType = textType;
    else
        sqlType = S::sqlType;
    return {.parameterNumber = number,
            .inputOutputType = marker.direction,
            .valueType = S::cType,
            .parameterType = sqlType,
            .columnSize = marker.columnSize.value_or(S::size),
            .decimalDigits = 0,
            .parameterValue = &(row.*marker.field),
            .bufferLength = 0,
            .strLenOrInd = nullptr};
}

template <class Row, class... T>
std::vector<ParamBinding> paramBindings(Row& row, const Markers<Row, T...>& m) {
    std::vector<ParamBinding> bindings;
    std::apply(
        [&](const auto&... marker) {
            SQLUSMALLINT number = 0;
            (bindings.push_back(paramBinding(++number, row, marker, m.textType)), ...);
        },
        m.list);
    return bindings;
}

template <RowRecord Row>
std::vector<ParamBinding> paramBindings(Row& row, EveryColumn every) {
    std::vector<ParamBinding> bindings;
    std::apply(
        [&](const auto&... c) {
            SQLUSMALLINT number = 0;
            (bindings.push_back(paramBinding(++number, row, in(c.field), every.textType)), ...);
        },
        RowColumns<Row>::list);
    return bindings;
}

}  // namespace db
