// The fixed plan of tables a run copies, in order.
#pragma once

#include <vector>

#include "app/Options.h"
#include "db/Verification.h"

class DBConnection;

namespace db {

struct RunOutcome {
    // One per table when the run verifies, else none.
    std::vector<TableVerification> verification;

    bool proven() const {
        for (const auto& table : verification)
            if (!table.identical) return false;
        return true;
    }
};

// Copies every table of the plan; returns when the last one is done, and
// with --verify once every table has been compared.
RunOutcome runMigrationPlan(DBConnection& source, DBConnection& destination,
                            const Options& options);

}  // namespace db
