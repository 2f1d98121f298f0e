// The proof of a copy, --verify: every table read back on both sides and
// compared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/TableFigures.h"

class DBConnection;

namespace db {

struct TableVerification {
    std::string table;
    std::uint64_t rows = 0;  // read from the source
    bool identical = false;
    std::string difference;  // what differs, when not identical
};

// Compares every table of the plan, in plan order, after the copy. Writes
// one line per table to the console and the log, and after a difference up
// to five differing rows to the log. Sets each table's `verified` in
// `figures` (one per table, in plan order) as it goes; true when every
// table matches.
bool verifyPlan(DBConnection& source, DBConnection& destination,
                std::vector<TableFigures>& figures);

}  // namespace db
