#include <gtest/gtest.h>

#include "db/TextCheck.h"

namespace {

using db::TextUnit;

TEST(TextCheck, CharactersAreCountedAndTextThatIsNotUtf8IsFoundAtItsFirstBadByte) {
    const struct {
        const char* what;
        std::string text;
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

}  // namespace
