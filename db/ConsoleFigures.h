// Figures as the console shows them to an operator, in one format whatever
// the locale. Counts go without grouping, as in a table's summary line, so
// that every line writes a count the same way.
#pragma once

#include <cstdint>
#include <string>

namespace db {

// A count and its noun, singular for one: "1 row", "0 rows", "41 rows".
// `noun` is the singular, whose plural takes an "s".
std::string counted(std::uint64_t count, const char* noun);

// A duration to read at a glance: "0.4 s" and "7.5 s" below ten seconds,
// then "55 s", "3 min 12 s", "2 h 5 min".
std::string durationText(std::int64_t milliseconds);

}  // namespace db
