#include "tests/chart/chart_test_support.h"

#include "chart/src/utils/math_utils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct DecimalsCase {
    double value;
    int expected;
};

class DecimalPlacesTest : public ::testing::TestWithParam<DecimalsCase> {};

TEST_P(DecimalPlacesTest, CountsTheDecimalsAValueNeeds)
{
    EXPECT_EQ(MathUtils::decimalPlacesForValue(GetParam().value), GetParam().expected) << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(Cases, DecimalPlacesTest,
                         ::testing::Values(DecimalsCase{1.5, 1}, DecimalsCase{0.00012, 5}, DecimalsCase{100, 0},
                                           DecimalsCase{-0.0012500, 5}, DecimalsCase{1.23456789012, 10},
                                           DecimalsCase{1e21, 0}, DecimalsCase{NAN, 0}, DecimalsCase{INFINITY, 0},
                                           DecimalsCase{0, 0}));

struct FormatCase {
    const char *name;
    double value;
    int digits;
    QString grouped;
    QString price;
};

class NumberFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(NumberFormatTest, WritesEnUsGroupedDecimals)
{
    const FormatCase &c = GetParam();
    EXPECT_EQ(MathUtils::groupedDecimal(c.digits, c.value), c.grouped);
    EXPECT_EQ(MathUtils::formatPrice(c.value, c.digits), c.price);
}

INSTANTIATE_TEST_SUITE_P(Cases, NumberFormatTest,
                         ::testing::Values(FormatCase{"TrailingZeros", 1234.5, 2, "1,234.50", "1,234.50"},
                                           FormatCase{"NoDecimalsRoundsHalfAway", 1234.5, 0, "1,235", "1,234.5"},
                                           FormatCase{"Negative", -1234.5, 2, "-1,234.50", "-1,234.50"},
                                           FormatCase{"SmallKeepsItsDigits", 0.000123, 2, "0.00", "0.000123"},
                                           FormatCase{"Millions", 43120.5, 2, "43,120.50", "43,120.50"},
                                           FormatCase{"Grouping", 1234567.25, 1, "1,234,567.3", "1,234,567.25"},
                                           FormatCase{"Huge", 1e21, 2, "1,000,000,000,000,000,000,000.00",
                                                      "1,000,000,000,000,000,000,000.00"},
                                           FormatCase{"NegativeRoundsToZero", -0.001, 2, "0.00", "-0.001"},
                                           FormatCase{"HalfAwayNegative", -2.5, 0, "-3", "-2.5"},
                                           FormatCase{"LargeWithFraction", 123456789012.5, 5, "123,456,789,012.50000",
                                                      "123,456,789,012.50000"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MathUtilsTest, PercentHasTwoDecimalsWithoutGroupingOrSign)
{
    EXPECT_EQ(MathUtils::formatPercent(1.5), "1.50");
    EXPECT_EQ(MathUtils::formatPercent(-0.333), "-0.33");
    EXPECT_EQ(MathUtils::formatPercent(12345.678), "12345.68");
}

TEST(MathUtilsTest, NonFiniteValuesHaveAFixedForm)
{
    EXPECT_EQ(MathUtils::groupedDecimal(2, NAN), "NaN");
    EXPECT_EQ(MathUtils::groupedDecimal(2, -INFINITY), "-∞");
    EXPECT_EQ(MathUtils::groupedDecimal(500, 1.0).size(), QStringLiteral("1.").size() + 20);
}

} // namespace
