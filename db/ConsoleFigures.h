// Figures as the console shows them to an operator, in one format whatever
// the locale: the progress line and the verdict of a run.
#pragma once

#include <cstdint>
#include <string>

namespace db {

// 1234567 as "1,234,567".
std::string groupedDigits(std::uint64_t value);

// A duration to read at a glance: "0.4 s" and "7.5 s" below ten seconds,
// then "55 s", "3 min 12 s", "2 h 5 min".
std::string durationText(std::int64_t milliseconds);

}  // namespace db
