/*
 * Checks the text a row record takes in the log: each column as its name in brackets and its
 * value, with a semicolon at the end. A small sample record goes through the stream operator by
 * way of the text helper, while the number comparison calls appendValue directly. An output stream
 * with default settings serves as the reference for doubles, and std::to_string for integers.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "db/RowText.h"

namespace db {

struct DBRowTextSample {
    std::int32_t Count;
    double Price;
    Text<6> Code;
};

// The list gives both the names shown in brackets and the order of the columns in the text, so the
// expected strings below depend on it.
template <>
struct RowColumns<DBRowTextSample> {
    using R = DBRowTextSample;
    static constexpr std::tuple list{column("Count", &R::Count), column("Price", &R::Price),
                                     column("Code", &R::Code)};
};

}  // namespace db

namespace {

std::string text(std::int32_t count, double price, const char* code) {
    db::DBRowTextSample row{};
    row.Count = count;
    row.Price = price;
    std::strncpy(row.Code.bytes, code, sizeof row.Code.bytes - 1);
    std::ostringstream out;
    out << row;
    return out.str();
}

TEST(RowText, NumbersAsADefaultStreamWritesThem) {
    // A default stream keeps six significant digits, drops trailing zeros and changes to an
    // exponent below 0.0001 or from 1000000 on. So 12000001 is rounded to 1.20000e+07 and shown as
    // 1.2e+07, while 1234.56789 becomes 1234.57.
    const struct {
        double value;
        const char* shown;
    } doubles[] = {{0.5, "0.5"},          {100, "100"},          {0.00001, "1e-05"},
                   {1000000, "1e+06"},    {2.0 / 3, "0.666667"}, {1234.56789, "1234.57"},
                   {12000001, "1.2e+07"}, {1e+50, "1e+50"},      {-0.25, "-0.25"}};
    for (const auto& d : doubles)
        EXPECT_EQ(text(1, d.value, "X"),
                  std::string("[Count] = 1, [Price] = ") + d.shown + ", [Code] = X;");
    // INT_MIN has no positive counterpart in 32 bits, so it would catch formatting by negation; an
    // empty text leaves nothing before the semicolon.
    EXPECT_EQ(text(INT_MIN, 0, ""), "[Count] = -2147483648, [Price] = 0, [Code] = ;");
    EXPECT_EQ(text(-17, 1, "a b,c"), "[Count] = -17, [Price] = 1, [Code] = a b,c;");
}

// The log's numbers are formatted without a stream; they must read exactly
// as a default output stream writes them.
TEST(RowText, NumbersMatchADefaultOutputStream) {
    // The fixed seed gives the same values in every run, so a mismatch can be repeated.
    std::mt19937_64 random(29);
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1e-320,
                                  5e-324,
                                  1.7976931348623157e308,
                                  999999.5,
                                  9999995,
                                  999999,
                                  -999999,
                                  1e6,
                                  -1e6,
                                  -3,
                                  0.0001,
                                  0.00001,
                                  123456,
                                  1234567,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity()};
    // Halfway between two six-digit texts, or just beside.
    for (const double v : {12345.25, -12345.75, 1.0000050000000001, 1.000005, 9.9999950000000005,
                           99999.95, 123456.5, 123457.5, 999999.4999999999})
        values.push_back(v);
    for (int i = 0; i < 20000; ++i) {
        // Random bits read as a double reach the whole exponent range, infinities and subnormals
        // included; NaN patterns are left out.
        std::uint64_t bits = random();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        if (!std::isnan(any)) values.push_back(any);
        // A whole number from -1000000 to 999999, scaled by a power of two from -40 to 39.
        values.push_back(std::ldexp(static_cast<double>(random() % 2000000) - 1000000.0,
                                    static_cast<int>(random() % 80) - 40));
        // Prices and quantities as decimals.
        const double cents = static_cast<double>(random() % 200000000) - 100000000.0;
        values.push_back(cents / 100);
        values.push_back(cents / 10000);
        // Eighths are exact in binary, so true ties occur: 9877 / 8 is 1234.625, halfway between
        // 1234.62 and 1234.63.
        values.push_back(cents / 8);
    }
    for (const double v : values) {
        std::ostringstream expected;
        expected << v;
        std::string text;
        db::appendValue(text, v);
        // A failure prints the value in hexadecimal because different doubles can share one
        // six-digit text.
        ASSERT_EQ(text, expected.str()) << std::hexfloat << v;
    }
    for (const std::int32_t v : {0, 1, -1, INT_MAX, INT_MIN, 12000001}) {
        std::string text;
        db::appendValue(text, v);
        EXPECT_EQ(text, std::to_string(v));
    }
}

}  // namespace

namespace {

// One log entry is one line, whatever a text holds.
TEST(RowText, ControlCharactersAreEscapedAndEverythingElseKept) {
    EXPECT_EQ(text(1, 0, "a\nb"), "[Count] = 1, [Price] = 0, [Code] = a\\nb;");
    EXPECT_EQ(text(1, 0, "\r\t\x01\x1f\x7f"),
              "[Count] = 1, [Price] = 0, [Code] = \\r\\t\\x01\\x1F\\x7F;");
    // A backslash already in the text is kept single, and the UTF-8 bytes of Ж lie above 0x7F, so
    // they pass unchanged.
    EXPECT_EQ(text(1, 0, "\\n Ж"), "[Count] = 1, [Price] = 0, [Code] = \\n Ж;");
    // Texts are copied eight bytes at a time: a control character on either
    // side of those eight, at the end of the buffer, or in every byte.
    const struct {
        const char* code;
        const char* shown;
    } cases[] = {
        {"abcdefg\n", "abcdefg\\n"},
        {"abcdefgh\x01ijk", "abcdefgh\\x01ijk"},
        {"0123456789abcde\x7F", "0123456789abcde\\x7F"},
        {"0123456789abcdefghi\t", "0123456789abcdefghi\\t"},
        {"ЖЖЖЖ\rЖ", "ЖЖЖЖ\\rЖ"},
        {"\n\n\n\n\n\n\n\n\n", "\\n\\n\\n\\n\\n\\n\\n\\n\\n"},
        {"\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01",
         "\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01"
         "\\x01\\x01\\x01\\x01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(1, 0, c.code),
                  std::string("[Count] = 1, [Price] = 0, [Code] = ") + c.shown + ";");
}

}  // namespace
