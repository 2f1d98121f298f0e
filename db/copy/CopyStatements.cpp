/*
 * Turns statements written for ODBC into what a libpq session takes, and finds out whether COPY
 * may stand in for an INSERT. The rewrites work on the text without parsing the SQL, so they rely
 * on its shape. The check is one catalog query, by which writerOf() chooses between COPY and
 * arrays.
 */
#include <string>
#include <string_view>
#include <vector>

#include "db/SqlText.h"
#include "db/batch/BatchStatements.h"
#include "db/copy/ArrayBatch.h"
#include "db/copy/CopyBatch.h"
#include "db/copy/Writers.h"

namespace db::copy {

// The text has to begin with "INSERT INTO " and hold VALUES later: "INSERT INTO s.t (a, b) VALUES
// (?, ?)" gives "COPY s.t (a, b) FROM STDIN".
std::string copyStatement(std::string_view insert) {
    constexpr std::string_view into = "INSERT INTO ";
    const std::size_t values = insert.find("VALUES");
    std::string_view target = insert.substr(into.size(), values - into.size());
    while (target.ends_with(' ')) target.remove_suffix(1);
    return "COPY " + std::string(target) + " FROM STDIN";
}

// A doubled quote closes and reopens the quoted text, so it needs no case of its own. "p(?, ?, ?)"
// with outputs {"", "NULL", ""} becomes "p($1, NULL, $2)": an output takes no number.
std::string numberedMarkers(std::string_view sql, const std::vector<std::string>& outputs) {
    std::string text;
    char quote = 0;
    std::size_t marker = 0, number = 0;
    for (const char c : sql) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '?') {
            const bool output = marker < outputs.size() && !outputs[marker].empty();
            if (output)
                text += outputs[marker];
            else
                text.append(1, '$').append(std::to_string(++number));
            ++marker;
            continue;
        }
        text += c;
    }
    return text;
}

bool copyFillsAsInsertDoes(PgSession& session, const std::string& schema, const char* table,
                           const std::vector<std::string>& columns) {
    std::string names = "{";
    for (const std::string& c : columns) {
        if (names.size() > 1) names += ',';
        appendArrayElement(names, SQL_C_CHAR, c.c_str());
    }
    names += '}';
    // Joined without a separator, so `schema` has to bring its own dot.
    const std::string relation = schema + quotedName(table);
    const auto rows = session.query(
        "SELECT c.relkind IN ('r', 'p') AND NOT row_security_active(c.oid) AND NOT EXISTS "
        "(SELECT FROM pg_catalog.pg_rewrite r WHERE r.ev_class = c.oid AND r.ev_type = '3') "
        "AND NOT EXISTS (SELECT FROM pg_catalog.pg_attribute a WHERE a.attrelid = c.oid AND "
        "a.attidentity = 'a' AND a.attname = ANY (CAST($2 AS text[]))) "
        "FROM pg_catalog.pg_class c WHERE c.oid = to_regclass($1)",
        {relation.c_str(), names.c_str()});
    // to_regclass gives NULL for an unknown name; no row comes back then, and the answer is false.
    return rows.size() == 1 && rows[0].size() == 1 && rows[0][0] == "t";
}

}  // namespace db::copy
