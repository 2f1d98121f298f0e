// The reference the program is measured against: the same statements through
// the same data sources, with nothing around them.
#pragma once

#include <string>

namespace bench {

// Copies the benchmark's source into the destination: "generic" with plain
// ODBC calls, "mixed" by driving the program's own table objects without
// the log, the row texts or the console. Returns the rows copied.
long bareLoop(const std::string& which, const std::string& password);

// Reads LoadedPositions from the source as the program's reader does,
// columns bound, a fetch per row or, as the batch modes read, a block of rows
// per fetch, and writes nothing: the ceiling of any copy through that source
// driver. Returns the rows read.
enum class Fetches { RowByRow, InBlocks };
long bareRead(const std::string& password, Fetches fetches);

// Copies the source as the mixed bare loop does, which fills the identifier
// maps, then runs the program's verification of every table; its seconds.
double timedVerification(const std::string& password);

}  // namespace bench
