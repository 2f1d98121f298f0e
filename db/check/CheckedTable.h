// A table unit as --check reads it, without its types: the reader's SELECT
// over its row record, and the writer's Writing. Each table unit's source
// builds its tables' (db/PlannedTableOf.h), so that the check itself is
// plain code over these values.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "db/Bindings.h"
#include "db/Truncation.h"
#include "odbc/Odbc.h"

namespace db {

// A field as the check compares it with a source column, a destination
// column or a procedure's argument.
struct CheckedField {
    enum class Kind { Text, Double, Integer };
    const char* column;
    Kind kind;
    std::size_t characters;  // of a text
    SQLSMALLINT cType;       // as bound
    SQLSMALLINT direction;   // of a marker
};

template <class T>
CheckedField checkedField(const char* column, SQLSMALLINT direction = SQL_PARAM_INPUT) {
    using Kind = CheckedField::Kind;
    if constexpr (isText<T>)
        return {column, Kind::Text, T::characters, Storage<T>::cType, direction};
    else if constexpr (std::is_same_v<T, double>)
        return {column, Kind::Double, 0, Storage<T>::cType, direction};
    else
        return {column, Kind::Integer, 0, Storage<T>::cType, direction};
}

struct CheckedTable {
    // The reader's, built on the source but not run.
    std::string sourceTable;
    std::string select;
    std::vector<CheckedField> fields{};  // in column order
    // The writer's Writing.
    const char* table;
    Truncation truncation;
    bool calls;
    std::string_view target;
    // The statement is lead + the connection's schema + trail.
    const char* lead;
    const char* trail;
    std::vector<CheckedField> markers{};  // in marker order
    // The column whose values the run predicts, if any.
    const char* predicted = nullptr;
};

}  // namespace db
