#include "core/exchange_kit/decimal_step.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Every on-grid value from 0.1 to 1e8 at every step from 1e-9 to 0.1 is kept
// exactly; one unit of its last decimal below, it floors by one step.
TEST(DecimalStepTest, OnGridValuesStayAndOffGridValuesFloorByOneStep)
{
    const int stepDecimals[] = {9, 8, 6, 4, 2, 1};
    const char *values[] = {"0.1",       "0.3",        "1",         "2.5",        "12.34",      "1234.5678", "99999.99",
                            "123456.78", "1234567.89", "8765432.1", "98765432.1", "99999999.9", "100000000"};
    for (int decimals : stepDecimals) {
        const double step = std::pow(10.0, -decimals);
        for (const char *text : values) {
            const double value = QString::fromLatin1(text).toDouble();
            const QString plain = QString::fromLatin1(text);
            // Only values whose digits fit a double and lie on the grid.
            const qsizetype point = plain.indexOf(QLatin1Char('.'));
            const int valueDecimals = point < 0 ? 0 : int(plain.size() - point - 1);
            if (valueDecimals > decimals || plain.size() - (point < 0 ? 0 : 1) + decimals - valueDecimals > 17)
                continue;
            SCOPED_TRACE(plain.toStdString() + " at 1e-" + std::to_string(decimals));
            EXPECT_EQ(DecimalStep::floorText(value, step), plain);
            EXPECT_EQ(DecimalStep::floor(value, step), value);
            EXPECT_EQ(DecimalStep::ceil(value, step), value);

            // A tenth of a step above the grid point floors back onto it.
            const QString above = plain + (point < 0 ? QStringLiteral(".") : QString())
                                  + QString(decimals - valueDecimals, QLatin1Char('0')) + QStringLiteral("1");
            if (above.size() - 1 <= 17) {
                EXPECT_EQ(DecimalStep::floorText(above.toDouble(), step), plain) << above.toStdString();
            }
        }
    }
}

TEST(DecimalStepTest, FloorsAndCeilsOffGridValues)
{
    struct Case {
        double value;
        double step;
        const char *floor;
        double ceil;
    };
    const Case cases[] = {
        {1234567.89, 0.01, "1234567.89", 1234567.89},
        {98765432.1, 0.1, "98765432.1", 98765432.1},
        {1234567.899, 0.01, "1234567.89", 1234567.9},
        {0.29, 0.01, "0.29", 0.29},
        {0.2999, 0.01, "0.29", 0.3},
        {7.0, 5.0, "5", 10.0},
        {0.123456789, 1e-9, "0.123456789", 0.123456789},
        {0.0000012345, 0.000001, "0.000001", 0.000002},
        {25.0, 0.5, "25", 25.0},
        {0.05, 0.1, "0", 0.1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " at " + std::to_string(c.step));
        EXPECT_EQ(DecimalStep::floorText(c.value, c.step), QString::fromLatin1(c.floor));
        EXPECT_EQ(DecimalStep::floor(c.value, c.step), QString::fromLatin1(c.floor).toDouble());
        EXPECT_EQ(DecimalStep::ceil(c.value, c.step), c.ceil);
    }
}

// A dragged price lands on the nearest tick; a half tick goes away from zero.
TEST(DecimalStepTest, RoundsToTheNearestStep)
{
    struct Case {
        double value;
        double step;
        double nearest;
    };
    const Case cases[] = {
        {35075.006956521735, 0.1, 35075.0},
        {35075.06, 0.1, 35075.1},
        {35075.05, 0.1, 35075.1},
        {-35075.05, 0.1, -35075.1},
        {0.0149, 0.01, 0.01},
        {0.015, 0.01, 0.02},
        {7.4, 5.0, 5.0},
        {1234567.89, 0.01, 1234567.89},
        {2.5, 0.0, 2.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " at " + std::to_string(c.step));
        EXPECT_EQ(DecimalStep::nearest(c.value, c.step), c.nearest);
    }
}

TEST(DecimalStepTest, FloorsAQuotientExactly)
{
    struct Case {
        double value, divisor, step, expected;
    };
    for (const Case &c : {
             Case{0.29, 0.01, 1, 29},      // 0.29 / 0.01 is 28.999… in binary
             Case{0.295, 0.01, 1, 29},     // off the grid: down
             Case{2.3, 0.1, 0.1, 23},      // contracts on a lot of 0.1
             Case{0.123, 0.01, 0.1, 12.3}, // lot of 0.1 in contracts
             Case{1234567.89, 0.01, 1, 123456789},
             Case{5, 100, 0.01, 0.05},  // a divisor above the value
             Case{-0.29, 0.01, 1, -29}, // negative values floor downward
             Case{-0.295, 0.01, 1, -30},
         }) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(DecimalStep::floorQuotient(c.value, c.divisor, c.step), c.expected);
    }
    EXPECT_EQ(DecimalStep::floorQuotient(1, 0, 1), 1.0); // no division by zero
}

// A coin amount at a price, counted in contracts of a face value.
TEST(DecimalStepTest, FloorsAProductsQuotientExactly)
{
    struct Case {
        double value, factor, divisor, step, expected;
    };
    for (const Case &c : {
             Case{0.29, 40000, 100, 1, 116},           // 11599.999… in binary
             Case{89261.165, 38000, 10, 1, 339192427}, // 339192426.99999994 in binary
             Case{40275.5275, 11200, 1, 1, 451085908}, // 451085907.99999994 in binary
             Case{0.29, 1234567.89, 100, 1, 3580},     // 3580.246881: down
             Case{1234567.89, 1, 0.01, 1, 123456789},  // a factor of one is floorQuotient
             Case{-0.29, 40000, 100, 1, -116},         // negative values floor downward
             Case{0.29, 40000, 0, 1, 0.29},            // no division by zero
         }) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(DecimalStep::floorProductQuotient(c.value, c.factor, c.divisor, c.step), c.expected);
    }
}

TEST(DecimalStepTest, LeavesValuesItCannotFloorAlone)
{
    EXPECT_EQ(DecimalStep::floor(1.25, 0.0), 1.25);
    EXPECT_EQ(DecimalStep::floor(1.25, -0.1), 1.25);
    EXPECT_TRUE(std::isnan(DecimalStep::floor(NAN, 0.1)));
    EXPECT_EQ(DecimalStep::floor(1e30, 1e-20), 1e30); // more digits than the arithmetic holds
    EXPECT_EQ(DecimalStep::floorText(2.5, 0.0), QStringLiteral("2.5"));
}

TEST(DecimalStepTest, CountsDecimalsAndWritesPlainText)
{
    EXPECT_EQ(DecimalStep::decimals(0.01), 2);
    EXPECT_EQ(DecimalStep::decimals(1e-9), 9);
    EXPECT_EQ(DecimalStep::decimals(5), 0);
    EXPECT_EQ(DecimalStep::decimals(0.5), 1);
    EXPECT_EQ(DecimalStep::plainText(1e-9), QStringLiteral("0.000000001"));
    EXPECT_EQ(DecimalStep::plainText(1e8), QStringLiteral("100000000"));
    EXPECT_EQ(DecimalStep::plainText(-0.25), QStringLiteral("-0.25"));
}

} // namespace
