// Generated source databases for the benchmark.
#pragma once

#include <string>

namespace bench {

// N rows in LoadedPositions, a table copied by the generic reader and writer.
std::string generic(long rows);

// About N rows spread over all 22 tables, references consistent, so that
// every remap and every procedure runs.
std::string mixed(long rows);

}  // namespace bench
