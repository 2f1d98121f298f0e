/*
 * Checks that db::IdMap keeps the first value recorded for a key, negative keys and zero values
 * included, and throws for a key it lacks.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <type_traits>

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

}  // namespace
