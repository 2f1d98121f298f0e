/*
 * Writes the SQL and the parameter text that let one execution carry many rows. For an INSERT,
 * typedArrayInsert gets the columns' array types from columnArrayTypes and passes them to
 * arrayInsert, which swaps the VALUES list for an unnest. For a procedure, createProcedureWrapper
 * has to succeed first, because batchedCall is built from the name, input types and positions it
 * returns. When rows are sent, appendArrayElement adds each value to an array literal, using
 * appendParameterText for numbers.
 */
#include "db/batch/BatchStatements.h"

#include <charconv>
#include <cstdint>
#include <map>

#include "db/Destination.h"
#include "db/SqlText.h"

namespace db {

namespace {

// Delimits the wrapper's body, so that quotes in it need no escaping; a procedure name containing
// this tag would end the body early, so createProcedureWrapper turns it away.
const std::string dollarQuote = "$dv_migrate$";

std::string argumentName(std::size_t position) {
    std::string name = "a";
    return name.append(std::to_string(position));
}

}  // namespace

const char* arrayType(SQLSMALLINT valueType) {
    switch (valueType) {
        case SQL_C_LONG:
            return "integer[]";
        case SQL_C_DOUBLE:
            return "double precision[]";
        default:
            return "text[]";
    }
}

std::vector<std::string> columnArrayTypes(Destination& destination, const std::string& table,
                                          const std::vector<std::string>& columns) {
    // By the type's own name: format_type() would write bpchar as
    // "character", which is character(1).
    std::map<std::string, std::string> types;
    // to_regclass gives NULL for a table that does not exist, which matches no attribute: the map
    // stays empty and every column gets an empty type.
    for (const auto& r : destination.queryText(
             "SELECT a.attname, format('%I.%I', n.nspname, t.typname) FROM pg_attribute a "
             "JOIN pg_type t ON t.oid = a.atttypid JOIN pg_namespace n ON n.oid = "
             "t.typnamespace WHERE a.attrelid = to_regclass(" +
             sqlLiteral(table) + ") AND a.attnum > 0 AND NOT a.attisdropped"))
        if (r.size() == 2 && r[0] && r[1]) types[*r[0]] = *r[1] + "[]";
    std::vector<std::string> result;
    for (const std::string& column : columns) {
        const auto it = types.find(column);
        result.push_back(it == types.end() ? "" : it->second);
    }
    return result;
}

std::string typedArrayInsert(Destination& destination, const std::string& table,
                             std::string_view statement, const std::vector<std::string>& columns,
                             const std::vector<ParamBinding>& inputs) {
    std::vector<std::string> types = columnArrayTypes(destination, table, columns);
    // A column the catalog does not show fails the INSERT as it would a single row.
    for (std::size_t k = 0; k < types.size(); ++k)
        if (types[k].empty()) types[k] = arrayType(inputs[k].valueType);
    return arrayInsert(statement, types);
}

std::string arrayInsert(std::string_view statement, const std::vector<std::string>& arrayTypes) {
    // With integer[] and text[], INSERT INTO "t" ("a", "b") VALUES (?, ?); becomes INSERT INTO "t"
    // ("a", "b") SELECT * FROM unnest(CAST(? AS integer[]), CAST(? AS text[]));. The cut ends at
    // the first closing parenthesis of the list, so the list must hold no nested ones; the text
    // after it is kept.
    const std::size_t values = statement.find("VALUES");
    const std::size_t close = statement.find(')', statement.find('(', values)) + 1;
    std::string text(statement.substr(0, values));
    text.append("SELECT * FROM unnest(");
    for (std::size_t k = 0; k < arrayTypes.size(); ++k)
        text.append(k ? ", " : "").append("CAST(? AS ").append(arrayTypes[k]).append(")");
    return text.append(")").append(statement.substr(close));
}

std::optional<ProcedureWrapper> createProcedureWrapper(Destination& destination,
                                                       const std::string& procedure,
                                                       std::string_view table,
                                                       const std::vector<SQLSMALLINT>& directions) {
    // A name that is not one procedure (none, or several of that name) gives no rows.
    const auto parameters = destination.queryText(
        "SELECT has_database_privilege(current_database(), 'TEMP')::int, a.mode, "
        "format_type(a.type, NULL) FROM pg_proc p CROSS JOIN LATERAL "
        "unnest(coalesce(p.proallargtypes, p.proargtypes::oid[]), coalesce(p.proargmodes, "
        "array_fill('i'::\"char\", ARRAY[p.pronargs::int]))) WITH ORDINALITY AS a(type, mode, k) "
        "WHERE p.oid = to_regproc(" +
        sqlLiteral(procedure) + ") AND p.prokind = 'p' ORDER BY a.k");
    if (parameters.size() != directions.size() || procedure.find(dollarQuote) != std::string::npos)
        return std::nullopt;

    ProcedureWrapper wrapper{"pg_temp.\"dv_migrate_" + std::string(table) + "\"", {}, {}};
    std::string declared, passed;
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        const auto& p = parameters[k];
        const bool input = directions[k] == SQL_PARAM_INPUT;
        // The mode must be exactly i or o, so an INOUT parameter (b) matches neither direction and
        // no wrapper is made. The first column is 1 only when the login has the TEMP privilege.
        if (p.size() != 3 || !p[0] || *p[0] != "1" || !p[1] || *p[1] != (input ? "i" : "o") ||
            !p[2])
            return std::nullopt;
        const std::string name = argumentName(k + 1);
        if (input) {
            wrapper.inputTypes.push_back(*p[2] + "[]");
            // Outputs count too: directions in, out, in give positions 1 and 3.
            wrapper.inputPositions.push_back(k + 1);
        }
        declared.append(k ? ", " : "").append(input ? "" : "OUT ").append(name + " " + *p[2]);
        passed.append(k ? ", " : "").append(name);
    }
    // For one integer input and one integer output this declares (a1 integer, OUT a2 integer) and
    // calls the procedure with (a1, a2); PL/pgSQL puts the output in a2, which the function
    // returns.
    destination.execute("CREATE FUNCTION " + wrapper.name + "(" + declared +
                        ") LANGUAGE plpgsql AS " + dollarQuote + "BEGIN CALL " + procedure + "(" +
                        passed + "); END" + dollarQuote);
    return wrapper;
}

// For input positions 1 and 3 the alias is v(a1, a3, n) and the wrapper is called with (v.a1,
// v.a3). WITH ORDINALITY adds its counter as the last column, so n must close the list; it starts
// at 1, and RowBatch checks it against each fetched row.
std::string batchedCall(const ProcedureWrapper& wrapper) {
    std::string arrays, columns, arguments;
    for (std::size_t k = 0; k < wrapper.inputPositions.size(); ++k) {
        const std::string name = argumentName(wrapper.inputPositions[k]);
        arrays.append(k ? ", " : "").append("CAST(? AS " + wrapper.inputTypes[k] + ")");
        columns.append(name).append(", ");
        arguments.append(k ? ", " : "").append("v." + name);
    }
    // The function scan runs once per element, in the arrays' order.
    return "SELECT v.n, w.* FROM unnest(" + arrays + ") WITH ORDINALITY AS v(" + columns +
           "n) CROSS JOIN LATERAL " + wrapper.name + "(" + arguments + ") AS w";
}

void appendArrayElement(std::string& array, SQLSMALLINT valueType, const void* value) {
    if (valueType == SQL_C_LONG || valueType == SQL_C_DOUBLE) {
        appendParameterText(array, valueType, value);
        return;
    }
    // Quoted, so that no text reads as NULL or splits the element.
    const char* text = static_cast<const char*>(value);
    array += '"';
    for (const char* c = text; *c; ++c) {
        // Inside a quoted element a bare quote would end it and a backslash would escape the next
        // character, so a"b goes out as "a\"b".
        if (*c == '"' || *c == '\\') array += '\\';
        array += *c;
    }
    array += '"';
}

void appendParameterText(std::string& text, SQLSMALLINT valueType, const void* value) {
    // Room for the longest result: 11 characters for a 32-bit integer, 24 for a double of 17
    // digits. to_chars writes no zero byte, so each append stops at the end pointer it returns.
    char digits[32];
    switch (valueType) {
        case SQL_C_LONG: {
            const auto v = *static_cast<const std::int32_t*>(value);
            text.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
            return;
        }
        case SQL_C_DOUBLE: {
            // As the driver sends a single row's double: 17 significant
            // digits, which read back to the same bits and reach a numeric
            // column as the same number.
            const auto v = *static_cast<const double*>(value);
            text.append(digits, std::to_chars(digits, digits + sizeof digits, v,
                                              std::chars_format::general, 17)
                                    .ptr);
            return;
        }
        default:
            // Reads up to the first zero byte, so the value must be a terminated text.
            text.append(static_cast<const char*>(value));
    }
}

}  // namespace db
