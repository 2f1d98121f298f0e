// The sessions a run opens on its destination (the data source's, the COPY
// session, the lock watch's) must be one destination: the same server,
// database and login, and, for the sessions that write or inspect, the same
// objects behind the plan's names. What a session reaches and what it
// resolves, as texts that compare.
#pragma once

#include <string>
#include <vector>

#include "odbc/Query.h"

namespace db::sessions {

// What a session reaches, in texts that no session setting changes.
struct Reach {
    std::string database, user, port, started, system;
    bool operator==(const Reach&) const = default;
    // "database "dv" as dv_writer on port 5432 of the server started ... UTC (system ...)"
    std::string text() const;
};
extern const std::string reachQuery;
Reach reachOf(const std::vector<TextRow>& rows);

// What each name of the plan stands for on a session, as resolveQuery's rows
// give it: current_user, then every table (to_regclass) and every procedure
// (each one the CALL could choose), in plan order.
struct Resolved {
    std::string what;   // "current_user", "table "LoadedPositions"", ...
    std::string oids;   // what compares; empty for nothing
    std::string shown;  // schema-qualified names, or the role
};
// The query, for the connection's schema text (empty, or a name and its dot).
std::string resolveQuery(const std::string& schema);
std::vector<Resolved> resolvedOf(const std::vector<TextRow>& rows);

// Empty when both sessions resolve alike; else the first difference:
// "table "T" is relother."T" through the data source, public."T" through the COPY session".
std::string firstDifference(const std::vector<Resolved>& dataSource,
                            const std::vector<Resolved>& other, const std::string& otherName);

}  // namespace db::sessions
