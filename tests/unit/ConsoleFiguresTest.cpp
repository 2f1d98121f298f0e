// The figures of the console's lines as an operator reads them.
#include <gtest/gtest.h>

#include "db/ConsoleFigures.h"

namespace {

TEST(ConsoleFigures, CountsAreUngroupedAndSingularForOne) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 rows"}, {1, "1 row"}, {2, "2 rows"}, {1234567, "1234567 rows"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(db::counted(value, "row"), text) << value;
}

TEST(ConsoleFigures, DurationsReadAtAGlance) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 s"},       {440, "0.4 s"},         {7450, "7.5 s"},  {9000, "9 s"},
        {9960, "10 s"},   {55000, "55 s"},        {59600, "1 min"}, {192000, "3 min 12 s"},
        {3599600, "1 h"}, {7530000, "2 h 6 min"}, {-5, "0 s"},
    };
    for (const auto& [milliseconds, text] : cases)
        EXPECT_EQ(db::durationText(milliseconds), text) << milliseconds;
}

}  // namespace
