// The figures of the console's lines as an operator reads them.
#include <gtest/gtest.h>

#include "db/ConsoleFigures.h"
#include "db/ProgressLine.h"

namespace {

TEST(ConsoleFigures, CountsAreUngroupedAndSingularForOne) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 rows"}, {1, "1 row"}, {2, "2 rows"}, {1234567, "1234567 rows"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(db::counted(value, "row"), text) << value;
}

TEST(ConsoleFigures, DurationsReadAtAGlance) {
    // Tenths appear below ten seconds and only when not zero: 7450 gives 7.5 s, 9000 gives 9 s.
    // Rounding carries into the next unit: 9960 becomes 10 s and 59600 becomes 1 min. From an hour
    // on minutes are rounded: 7530000 is 2 h 5.5 min, shown as 2 h 6 min.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 s"},       {440, "0.4 s"},         {7450, "7.5 s"},  {9000, "9 s"},
        {9960, "10 s"},   {55000, "55 s"},        {59600, "1 min"}, {192000, "3 min 12 s"},
        {3599600, "1 h"}, {7530000, "2 h 6 min"}, {-5, "0 s"},
    };
    for (const auto& [milliseconds, text] : cases)
        EXPECT_EQ(db::durationText(milliseconds), text) << milliseconds;
}

// The progress line of a million-row table at each width: what matters least
// goes first, and what still does not fit is cut, never wrapped.
TEST(ConsoleFigures, ProgressLineDropsWhatMattersLeastFirst) {
    const db::Progress progress{"LoadedSecuritiesClientPrices", {14, 22, 1000000}, 834304, 2984};
    const std::pair<std::size_t, const char*> cases[] = {
        {200,
         "LoadedSecuritiesClientPrices (14/22): 834304 of 1000000 rows, 83 %, 2984 rows/s, 56 s "
         "left"},
        {80, "LoadedSecuritiesClientPrices (14/22): 834304 of 1000000 rows, 83 %, 56 s left"},
        {77, "LoadedSecuritiesClientPrices: 834304 of 1000000 rows, 83 %, 56 s left"},
        {60, "LoadedSecuritiesClientPrices: 834304 rows, 83 %, 56 s left"},
        {50, "LoadedSecuritiesClientPrices: 834304 rows, 83 %"},
        {40, "LoadedSecuritiesClientPrices: 834304 ro"},
        {1, ""},
    };
    for (const auto& [columns, text] : cases) EXPECT_EQ(db::progressText(progress, columns), text) << columns;
    // Without a total, or past it: the rows and the rate.
    const db::Progress uncounted{"Orders", {5, 22, std::nullopt}, 1500, 300};
    EXPECT_EQ(db::progressText(uncounted, 80), "Orders (5/22): 1500 rows, 300 rows/s");
    EXPECT_EQ(db::progressText(uncounted, 20), "Orders: 1500 rows");
}

}  // namespace
