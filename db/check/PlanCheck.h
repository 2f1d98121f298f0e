// The preflight of --check: whether a run would succeed, found out without
// changing anything in either database and without touching the log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/EngineOptions.h"

class DBConnection;

namespace db {

struct TableCheck {
    std::string table;
    std::int64_t rowsToCopy = 0;
    std::vector<std::string> problems;
};

struct CheckReport {
    std::vector<TableCheck> tables;  // in plan order
    std::vector<std::string> problems;
    std::vector<std::string> warnings;
    // When ready: how long the run would take, as the verdict says.
    std::optional<double> estimatedSeconds;

    bool ready() const { return problems.empty(); }
};

// What opening the destination sessions the run would open met (a session
// refused, one that reaches or resolves something else), each a text of a
// finding: found before the check begins, told with its sessions.
struct SessionFindings {
    std::vector<std::string> problems, warnings;
};

// Checks both sides of every table of the plan, the destination's foreign
// keys and the sessions that would hold up a run with these options; prints
// one line per finding and then the verdict.
CheckReport checkPlan(DBConnection& source, DBConnection& destination, const EngineOptions& options,
                      const SessionFindings& sessions);

}  // namespace db
