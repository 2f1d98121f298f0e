#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <sstream>

#include "db/RowText.h"

namespace db {

struct DBRowTextSample {
    std::int32_t Count;
    double Price;
    char Code[6];
};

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
    std::strncpy(row.Code, code, sizeof row.Code - 1);
    std::ostringstream out;
    out << row;
    return out.str();
}

TEST(RowText, NumbersAsADefaultStreamWritesThem) {
    const struct {
        double value;
        const char* shown;
    } doubles[] = {{0.5, "0.5"},          {100, "100"},          {0.00001, "1e-05"},
                   {1000000, "1e+06"},    {2.0 / 3, "0.666667"}, {1234.56789, "1234.57"},
                   {12000001, "1.2e+07"}, {1e+50, "1e+50"},      {-0.25, "-0.25"}};
    for (const auto& d : doubles)
        EXPECT_EQ(text(1, d.value, "X"),
                  std::string("[Count] = 1, [Price] = ") + d.shown + ", [Code] = X;");
    EXPECT_EQ(text(INT_MIN, 0, ""), "[Count] = -2147483648, [Price] = 0, [Code] = ;");
    EXPECT_EQ(text(-17, 1, "a b,c"), "[Count] = -17, [Price] = 1, [Code] = a b,c;");
}

}  // namespace
