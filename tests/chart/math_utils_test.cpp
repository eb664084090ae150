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

INSTANTIATE_TEST_SUITE_P(
    Cases, DecimalPlacesTest,
    ::testing::Values(DecimalsCase{1.5, 1}, DecimalsCase{0.00012, 5}, DecimalsCase{100, 0}, DecimalsCase{-0.0012500, 5},
                      DecimalsCase{1.23456789012, 10}, DecimalsCase{1e21, 0}, DecimalsCase{NAN, 0},
                      DecimalsCase{INFINITY, 0}, DecimalsCase{0, 0},
                      // Prices as venues send them, and zero and infinity by sign.
                      DecimalsCase{43120.5, 1}, DecimalsCase{0.1, 1}, DecimalsCase{0.3, 1}, DecimalsCase{64000.01, 2},
                      DecimalsCase{0.000001234, 9}, DecimalsCase{-0.0, 0}, DecimalsCase{-INFINITY, 0},
                      DecimalsCase{-NAN, 0},
                      // Rounded at ten decimals: up to a whole, or away to nothing.
                      DecimalsCase{0.99999999996, 0}, DecimalsCase{7.99999999996, 0}, DecimalsCase{0.99999999994, 10},
                      DecimalsCase{4e-11, 0}, DecimalsCase{5e-11, 10}, DecimalsCase{0.00048828125, 10},
                      // Scaled by 1e10 these land on a half their exact value lies under.
                      DecimalsCase{1.94115879995, 10}, DecimalsCase{4.83588043495, 10}, DecimalsCase{7.99999999995, 10},
                      DecimalsCase{28.91971511705, 9}, DecimalsCase{0.18363167305, 9},
                      // Large values: a fraction down to the last bits, then none.
                      DecimalsCase{123456789012.345678, 10}, DecimalsCase{1e15 + 0.125, 3},
                      DecimalsCase{4503599627370495.5, 1}, DecimalsCase{9007199254740993.0, 0},
                      DecimalsCase{-999999999999999868928.0, 0}, DecimalsCase{1e300, 0}));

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
