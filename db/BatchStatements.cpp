/*
 * Composes the statements that carry many rows in one execution, and creates the session function
 * that the batched procedure calls go through. A caller sizes its batch from the markers per row,
 * then either repeats the VALUES group of an INSERT or builds a SELECT over the wrapper. The
 * wrapper must have been created on the same session first, and its record supplies the types and
 * positions from which the SELECT is put together.
 */
#include "db/BatchStatements.h"

#include <algorithm>

#include "odbc/Query.h"

namespace db {

namespace {

// psqlODBC loses step with the server beyond about 7,498 markers in one statement.
constexpr std::size_t markersPerStatement = 7000;
constexpr std::size_t mostRowsPerBatch = 1000;

const std::string dollarQuote = "$dv_migrate$";

// A text as a literal that nothing in it can end: its bytes in hexadecimal.
std::string textLiteral(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex = "convert_from(decode('";
    for (const unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex + "', 'hex'), 'UTF8')";
}

// The wrapper's declaration and the batched SELECT both take their names from here, so position 3
// is a3 in both.
std::string argumentName(std::size_t position) {
    std::string name = "a";
    return name.append(std::to_string(position));
}

}  // namespace

// 8 markers per row give 875 rows; 3 would give 2,333 and are held at 1,000. A row with no markers
// counts as one, which avoids dividing by zero, and a row of more than 7,000 still goes out alone.
std::size_t batchRows(std::size_t markersPerRow) {
    return std::clamp<std::size_t>(markersPerStatement / std::max<std::size_t>(markersPerRow, 1),
                                   1, mostRowsPerBatch);
}

// Expects `rows` of at least 1 and a VALUES group without inner parentheses, since the group ends
// at the first closing one. For 3 rows, "VALUES (?, ?)" becomes "VALUES (?, ?), (?, ?), (?, ?)",
// and whatever followed the group stays at the end.
std::string multiRowInsert(std::string_view statement, std::size_t rows) {
    const std::size_t open = statement.find('(', statement.find("VALUES"));
    const std::size_t close = statement.find(')', open) + 1;
    const std::string_view group = statement.substr(open, close - open);
    std::string text(statement.substr(0, close));
    text.reserve(statement.size() + (rows - 1) * (group.size() + 2));
    for (std::size_t row = 1; row < rows; ++row) text.append(", ").append(group);
    return text.append(statement.substr(close));
}

std::optional<ProcedureWrapper> createProcedureWrapper(SQLHDBC hdbc, const std::string& procedure,
                                                       std::string_view table,
                                                       const std::vector<SQLSMALLINT>& directions) {
    // A name that is not one procedure (none, or several of that name) gives no rows.
    const auto parameters = queryText(
        hdbc,
        "SELECT has_database_privilege(current_database(), 'TEMP')::int, a.mode, "
        "format_type(a.type, NULL) FROM pg_proc p CROSS JOIN LATERAL "
        "unnest(coalesce(p.proallargtypes, p.proargtypes::oid[]), coalesce(p.proargmodes, "
        "array_fill('i'::\"char\", ARRAY[p.pronargs::int]))) WITH ORDINALITY AS a(type, mode, k) "
        "WHERE p.oid = to_regproc(" +
            textLiteral(procedure) + ") AND p.prokind = 'p' ORDER BY a.k");
    // The procedure's name goes into the function body as it stands, so a name holding the quote
    // tag would end that body early.
    if (parameters.size() != directions.size() || procedure.find(dollarQuote) != std::string::npos)
        return std::nullopt;

    ProcedureWrapper wrapper{"pg_temp.\"dv_migrate_" + std::string(table) + "\"", {}, {}};
    std::string declared, passed;
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        const auto& p = parameters[k];
        const bool input = directions[k] == SQL_PARAM_INPUT;
        // The privilege answer is repeated on each parameter row. Modes must be plain "i" or "o",
        // so an INOUT parameter gives no wrapper; nothing has been created yet at this point.
        if (p.size() != 3 || !p[0] || *p[0] != "1" || !p[1] || *p[1] != (input ? "i" : "o") ||
            !p[2])
            return std::nullopt;
        const std::string name = argumentName(k + 1);
        if (input) {
            wrapper.inputTypes.push_back(*p[2]);
            wrapper.inputPositions.push_back(k + 1);
        }
        // An input and an output, both integer, give "a1 integer, OUT a2 integer" here and "a1,
        // a2" for the CALL, which stores its output in a2.
        declared.append(k ? ", " : "").append(input ? "" : "OUT ").append(name + " " + *p[2]);
        passed.append(k ? ", " : "").append(name);
    }
    // Without OR REPLACE, a second wrapper for the same table and input types in one session is an
    // error.
    executeStatement(hdbc, "CREATE FUNCTION " + wrapper.name + "(" + declared +
                               ") LANGUAGE plpgsql AS " + dollarQuote + "BEGIN CALL " +
                               procedure + "(" + passed + "); END" + dollarQuote);
    return wrapper;
}

// Expects `rows` of at least 1, as an empty VALUES list is not valid SQL. Inputs at positions 1
// and 3 give the columns "n, a1, a3" and the arguments "v.a1, v.a3"; outputs are not passed.
// Markers run row by row, and the casts give each its parameter's type, which a bare marker in a
// VALUES list would not have.
std::string batchedCall(const ProcedureWrapper& wrapper, std::size_t rows) {
    std::string values, columns = "n", arguments;
    for (std::size_t k = 0; k < wrapper.inputPositions.size(); ++k) {
        const std::string name = argumentName(wrapper.inputPositions[k]);
        columns.append(", ").append(name);
        arguments.append(k ? ", " : "").append("v." + name);
    }
    for (std::size_t row = 1; row <= rows; ++row) {
        values.append(row > 1 ? ", (" : "(").append(std::to_string(row));
        for (const std::string& type : wrapper.inputTypes)
            values.append(", CAST(? AS ").append(type).append(")");
        values.append(")");
    }
    // The function scan runs once per row of the VALUES list, in the list's order.
    return "SELECT v.n, w.* FROM (VALUES " + values + ") AS v(" + columns +
           ") CROSS JOIN LATERAL " + wrapper.name + "(" + arguments + ") AS w";
}

}  // namespace db
