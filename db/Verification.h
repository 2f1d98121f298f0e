// The proof of a copy: every table read back on both sides and compared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
// to five differing rows to the log.
std::vector<TableVerification> verifyPlan(DBConnection& source, DBConnection& destination);

}  // namespace db
