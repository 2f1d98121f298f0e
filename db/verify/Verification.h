// The proof of a copy, --verify: every table read back from the
// destination and compared with the rows the copy sent, as each table's
// writer fingerprinted them on their way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/TableFigures.h"
#include "db/verify/Fingerprint.h"

class DBConnection;

namespace db {

class Destination;

struct TableVerification {
    std::string table;
    std::uint64_t rows = 0;  // read from the source
    bool identical = false;
    std::string difference;  // what differs, when not identical
};

// Compares every table of the plan, in plan order, after the copy: an
// INSERT table with `sent` (one per table, in plan order), a procedure's
// table by its row count (the figures' rows migrated) and the identifiers
// the run recorded. Writes one line per table to the console and the log,
// and after a difference up to five differing rows to the log, found by
// reading the source again beside the destination. Sets each table's
// `verified` in `figures` (one per table, in plan order) as it goes; true
// when every table matches.
bool verifyPlan(DBConnection& source, Destination& destination, std::vector<TableFigures>& figures,
                const std::vector<Fingerprint>& sent);

}  // namespace db
