// Names and texts written into statement texts.
#pragma once

#include <string>
#include <string_view>

namespace db {

// A name in double quotes, as every statement and message of the plan
// writes it; a statement puts the connection's schema text before it.
inline std::string quotedName(std::string_view name) {
    std::string text(1, '"');
    text.append(name) += '"';
    return text;
}

// A text as a string literal, its single quotes doubled.
inline std::string sqlLiteral(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

// The statement that counts a source table's rows; the schema text ends with its dot.
inline std::string sourceRowCount(std::string_view schema, std::string_view table) {
    std::string text = "SELECT COUNT(*) FROM ";
    text.append(schema).append("[").append(table) += ']';
    return text;
}

}  // namespace db
