// How long a run would take on this destination, from what a few of its
// statements take now: the check's estimate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "odbc/Odbc.h"

class DBConnection;

namespace db {

// What a run would send to one table.
struct TableLoad {
    std::int64_t rows = 0;
    bool calls = false;                        // written by a CALL
    std::vector<SQLSMALLINT> inputTypes = {};  // the C types of the input markers
    std::string table = "";                    // as the destination writes its name
    std::vector<std::string> columns = {};     // that the INSERT writes, quoted
    std::string insert = "";                   // the INSERT, into a table of pg_temp of that name
};

// Statement by statement as a default run writes, or in batches as a run in
// one transaction does. Leaves nothing behind in the destination.
double estimatedSeconds(DBConnection& destination, const std::vector<TableLoad>& tables,
                        bool batches);

// "12 seconds", "4 minutes", "2.5 hours".
std::string duration(double seconds);

}  // namespace db
