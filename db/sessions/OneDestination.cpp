#include "db/sessions/OneDestination.h"

#include <stdexcept>

#include "db/PlannedTable.h"
#include "db/SqlText.h"
#include "db/TablePlan.h"

namespace db::sessions {

const std::string reachQuery =
    "SELECT current_database(), session_user, inet_server_port(), "
    "to_char(pg_postmaster_start_time() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.US'), "
    "CASE WHEN has_function_privilege('pg_catalog.pg_control_system()', 'EXECUTE') THEN "
    "(SELECT system_identifier::text FROM pg_catalog.pg_control_system()) END";

std::string Reach::text() const {
    return "database " + quotedName(database) + " as " + user + " on port " +
           (port.empty() ? "(local socket)" : port) + " of the server started " + started + " UTC" +
           (system.empty() ? "" : " (system " + system + ")");
}

Reach reachOf(const std::vector<TextRow>& rows) {
    Reach r;
    if (rows.size() != 1 || rows[0].size() != 5)
        throw std::runtime_error(
            "The destination's answer to what a session reaches is not one row of 5 columns");
    std::string* fields[] = {&r.database, &r.user, &r.port, &r.started, &r.system};
    for (std::size_t k = 0; k < 5; ++k) *fields[k] = rows[0][k].value_or("");
    return r;
}

std::string resolveQuery(const std::string& schema) {
    // The CALL picks among the procedures of its name that the schema, or
    // else the search path, offers; the same set on both sessions is the
    // same choice.
    const std::string offered = schema.empty()
                                    ? "pg_function_is_visible(p.oid)"
                                    : "p.pronamespace = to_regnamespace(" +
                                          sqlLiteral(schema.substr(0, schema.size() - 1)) + ")";
    std::string values = "(0, 'current_user', '')";
    int n = 0;
    for (const PlannedTable* t : migrationPlan)
        values += ", (" + std::to_string(++n) + ", 'table', " +
                  sqlLiteral(schema + quotedName(t->table)) + ")";
    for (const PlannedTable* t : migrationPlan)
        if (t->calls)
            values += ", (" + std::to_string(++n) + ", 'procedure', " + sqlLiteral(t->target) + ")";
    return "SELECT v.kind, v.name, CASE v.kind WHEN 'current_user' THEN current_user::text WHEN "
           "'table' THEN to_regclass(v.name)::oid::text ELSE (SELECT string_agg(p.oid::text, ',' "
           "ORDER BY p.oid) FROM pg_proc p WHERE p.proname = v.name AND " +
           offered +
           ") END, CASE v.kind WHEN 'current_user' THEN current_user::text WHEN 'table' THEN "
           "(SELECT format('%I.%I', s.nspname, c.relname) FROM pg_class c JOIN pg_namespace s ON "
           "s.oid = c.relnamespace WHERE c.oid = to_regclass(v.name)) ELSE (SELECT "
           "string_agg(format('%I.%I', s.nspname, p.proname), ' or ' ORDER BY p.oid) FROM pg_proc "
           "p JOIN pg_namespace s ON s.oid = p.pronamespace WHERE p.proname = v.name AND " +
           offered + ") END FROM (VALUES " + values + ") AS v(n, kind, name) ORDER BY v.n";
}

std::vector<Resolved> resolvedOf(const std::vector<TextRow>& rows) {
    std::vector<Resolved> resolved;
    for (const TextRow& r : rows) {
        if (r.size() != 4)
            throw std::runtime_error(
                "The destination's answer to what a session resolves is not in 4 columns");
        const std::string kind = r[0].value_or("");
        std::string name = r[1].value_or("");
        // A table's name as the statement writes it; a procedure's as the catalog has it.
        if (kind == "procedure") name = quotedName(name);
        resolved.push_back({kind == "current_user" ? kind : kind + " " + name, r[2].value_or(""),
                            r[3].value_or("")});
    }
    return resolved;
}

std::string firstDifference(const std::vector<Resolved>& dataSource,
                            const std::vector<Resolved>& other, const std::string& otherName) {
    const auto shown = [](const Resolved& r) { return r.shown.empty() ? "nothing" : r.shown; };
    for (std::size_t k = 0; k < dataSource.size() && k < other.size(); ++k)
        if (dataSource[k].oids != other[k].oids || dataSource[k].shown != other[k].shown)
            return dataSource[k].what + " is " + shown(dataSource[k]) +
                   " through the data source, " + shown(other[k]) + " through " + otherName;
    return "";
}

}  // namespace db::sessions
