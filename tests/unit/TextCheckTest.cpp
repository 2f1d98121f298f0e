/*
 * Checks how text is measured and how a row's text is held to its column's limit. The first test
 * runs db::measureText over valid and malformed UTF-8, in both units. The second copies each
 * sample into a zeroed row and asks db::rowTextFault for the first fault, which reaches the Name
 * field through the RowColumns specialisation.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "db/TextCheck.h"

namespace db {

struct DBRowCheckSample {
    std::int32_t Id;
    // The limit expected below is 10, one less than the template argument. It counts characters or
    // bytes depending on the unit, so ten two-byte letters fit as Characters, but six of them are
    // 12 in Bytes and too long.
    Text<11> Name;
};

template <>
struct RowColumns<DBRowCheckSample> {
    using R = DBRowCheckSample;
    static constexpr std::tuple list{column("Id", &R::Id), column("Name", &R::Name)};
};

}  // namespace db

namespace {

using db::TextUnit;

TEST(TextCheck, CharactersAreCountedAndTextThatIsNotUtf8IsFoundAtItsFirstBadByte) {
    const struct {
        const char* what;
        std::string text;
        // The position is in bytes and starts at 1, so 0 can mean no bad byte. A broken sequence
        // is reported at its lead byte: "ab" followed by a cut character gives 3.
        std::size_t characters, badByte;
    } cases[] = {
        {"ASCII", "abc", 3, 0},
        {"2, 3 and 4 bytes", "Ж€😀", 3, 0},
        {"highest code point", "\xF4\x8F\xBF\xBF", 1, 0},
        {"a character cut in half", "ab\xE2\x82", 2, 3},
        {"a lone continuation byte", "a\x80", 1, 2},
        {"overlong form of '/'", "\xC0\xAF", 0, 1},
        {"overlong three bytes", "\xE0\x80\xAF", 0, 1},
        {"surrogate", "x\xED\xA0\x80", 1, 2},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 1},
        {"byte 0xFF", "Ж\xFF", 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const db::TextMeasure m = db::measureText(c.text, TextUnit::Characters);
        EXPECT_EQ(m.badByte, c.badByte);
        if (c.badByte == 0) {
            EXPECT_EQ(m.length, c.characters);
        }
        // Where text is not UTF-8, a length is its bytes and nothing is checked.
        EXPECT_EQ(db::measureText(c.text, TextUnit::Bytes).length, c.text.size());
        EXPECT_EQ(db::measureText(c.text, TextUnit::Bytes).badByte, 0u);
    }
}

// A row's texts are read eight bytes at a time: the verdict must not depend
// on where a character or the end falls against those eight bytes.
TEST(TextCheck, ARowsTextFitsItsColumnOrTheFirstFaultIsNamed) {
    using Kind = db::ValueFault::Kind;
    const struct {
        const char* text;
        TextUnit unit;
        std::optional<Kind> kind;
        // For TooLong this is the full measured length, for NotUtf8 the bad byte's position
        // counted from 1.
        std::size_t length;
    } cases[] = {
        {"", TextUnit::Characters, std::nullopt, 0},
        {"0123456789", TextUnit::Characters, std::nullopt, 0},
        {"0123456789a", TextUnit::Characters, Kind::TooLong, 11},
        {"0123456789abcdef", TextUnit::Characters, Kind::TooLong, 16},
        {"0123456789abcdefghijklmnopqrstuvwxyzABCD", TextUnit::Characters, Kind::TooLong, 40},
        {"ЖЖЖЖЖЖЖЖЖЖ", TextUnit::Characters, std::nullopt, 0},
        {"0123456Ж", TextUnit::Characters, std::nullopt, 0},
        {"ЖЖЖЖЖЖЖЖЖЖЖ", TextUnit::Characters, Kind::TooLong, 11},
        {"0123456\xFF", TextUnit::Characters, Kind::NotUtf8, 8},
        {"01234567\xFF", TextUnit::Characters, Kind::NotUtf8, 9},
        {"ЖЖЖЖЖ", TextUnit::Bytes, std::nullopt, 0},
        {"ЖЖЖЖЖЖ", TextUnit::Bytes, Kind::TooLong, 12},
        {"0123456789abc", TextUnit::Bytes, Kind::TooLong, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        db::DBRowCheckSample row{};
        // Copying one byte less than the buffer keeps the last zero of row{} as terminator.
        std::strncpy(row.Name.bytes, c.text, sizeof row.Name.bytes - 1);
        const std::optional<db::ValueFault> fault = db::rowTextFault(row, c.unit);
        // A mismatch leaves the test here, so past the next line both optionals hold a value.
        ASSERT_EQ(fault.has_value(), c.kind.has_value());
        if (!fault) continue;
        EXPECT_EQ(fault->kind, *c.kind);
        EXPECT_EQ(fault->column, "Name");
        EXPECT_EQ(fault->length, c.length);
        EXPECT_EQ(fault->limit, 10u);
    }
}

}  // namespace
