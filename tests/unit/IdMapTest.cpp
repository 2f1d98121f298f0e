#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/IdMap.h"

namespace {

TEST(IdMap, FirstValueRecordedForAKeyWins) {
    db::IdMap map;
    map.record(17, 3);
    map.record(17, 8);
    map.record(-5, 0);
    EXPECT_EQ(map.translate(17), 3);
    EXPECT_EQ(map.translate(-5), 0);
}

TEST(IdMap, MissingKeyIsTheOutOfRangeError) {
    // A handler for runtime_error or invalid_argument therefore lets this error pass, as
    // out_of_range derives from logic_error.
    static_assert(!std::is_base_of_v<std::runtime_error, std::out_of_range> &&
                  !std::is_base_of_v<std::invalid_argument, std::out_of_range>);
    db::IdMap map;
    map.record(5, 1);
    try {
        map.translate(7);
        FAIL() << "no error";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
}

// The row whose identifier an earlier row got, and that row, as the log
// counts rows; none when every identifier is new.
TEST(HandedBackIds, AnIdentifierAnEarlierRowGotNamesThatRow) {
    struct Case {
        std::vector<std::int32_t> ids;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> repeated;
    };
    const Case cases[] = {
        {{501, 502, 503}, std::nullopt},   {{501, 501}, std::pair{2u, 1u}},
        {{7, 3, 5, -2}, std::nullopt},     {{7, 3, 5, 3}, std::pair{4u, 2u}},
        {{1, 2, 3, 1}, std::pair{4u, 1u}}, {{3, 9, 4, 9}, std::pair{4u, 2u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.ids));
        db::HandedBackIds ids;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> repeated;
        for (std::size_t k = 0; k < c.ids.size() && !repeated; ++k)
            if (const auto earlier = ids.take(c.ids[k])) repeated = std::pair{k + 1, *earlier};
        EXPECT_EQ(repeated, c.repeated);
    }
}

}  // namespace
