#include "core/format/number_format_utils.h"

#include <QJsonValue>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

struct ThousandsCase {
    double value;
    int decimals;
    const char *suffix;
    bool trimTrailingZeros;
    bool useGrouping;
    const char *expected;
};

class FormatThousandsTest : public ::testing::TestWithParam<ThousandsCase> {};

TEST_P(FormatThousandsTest, Formats)
{
    const ThousandsCase &c = GetParam();
    FormatThousandsOptions options;
    options.suffix = QString::fromUtf8(c.suffix);
    options.trimTrailingZeros = c.trimTrailingZeros;
    options.useGrouping = c.useGrouping;
    EXPECT_EQ(NumberFormatUtils::formatThousands(c.value, c.decimals, options), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FormatThousandsTest,
    ::testing::Values(
        ThousandsCase{1234567.891, 2, "", true, true, "1,234,567.89"},
        ThousandsCase{1234.5, 2, "", false, true, "1,234.50"}, ThousandsCase{-1234.6, 0, "", true, true, "-1,235"},
        ThousandsCase{12.5, 2, "%", true, true, "12.5%"}, ThousandsCase{1234567.891, 2, "", true, false, "1234567.89"},
        ThousandsCase{-0.001, 2, "", true, true, "-0"}, ThousandsCase{-0.0, 2, "", true, true, "0"},
        ThousandsCase{0, 2, "", true, true, "0"}, ThousandsCase{1.23, 4, "", true, true, "1.23"},
        ThousandsCase{100, 2, "", true, true, "100"}, ThousandsCase{123, 0, "", true, true, "123"},
        ThousandsCase{0.125, 2, "", true, true, "0.13"},
        ThousandsCase{1e21, 0, "", true, true, "1,000,000,000,000,000,000,000"},
        // Not finite: the text form, never grouped.
        ThousandsCase{nan, 2, "", true, true, "NaN"}, ThousandsCase{infinity, 2, "", true, true, "Infinity"},
        ThousandsCase{-infinity, 2, " USDT", true, true, "-Infinity USDT"}));

TEST(NumberFormatUtilsTest, DecimalCountOutsideRangeIsRefused)
{
    EXPECT_THROW(NumberFormatUtils::formatThousands(1, 21), ValueFormatError);
    EXPECT_THROW(NumberFormatUtils::formatThousands(1, -1), ValueFormatError);
    EXPECT_EQ(NumberFormatUtils::formatThousands(0.5, 20), QStringLiteral("0.5"));
}

TEST(NumberFormatUtilsTest, FormatCompact)
{
    const std::pair<double, const char *> table[] = {
        {1500, "1.5K"},        {-2'500'000, "-2.5M"}, {3'210'000'000, "3.21B"},
        {999.99999, "1,000"},  {0.00001, "0"},        {999'999.999, "1,000K"},
        {12.34567, "12.3457"}, {nan, "NaN"},          {-infinity, "-Infinity"},
    };
    for (const auto &[value, expected] : table)
        EXPECT_EQ(NumberFormatUtils::formatCompact(value), QString::fromLatin1(expected)) << value;
}

TEST(NumberFormatUtilsTest, FormatPlain)
{
    const std::pair<QVariant, const char *> table[] = {
        {QStringLiteral(" 0.10 "), "0.1"},
        {3.0, "3"},
        {QStringLiteral("abc"), "abc"},
        {QString(), ""},
        {QStringLiteral("   "), ""},
        {1e3, "1000"},
        {QStringLiteral("1e3"), "1000"},
        {-0.0, "0"},
        {1.5e-7, "0.00000015"},
        {QStringLiteral("1.5e-7"), "0.00000015"},
        {QStringLiteral("12.340"), "12.34"},
        {0.1 + 0.2, "0.30000000000000004"},
        {42, "42"},
        {QVariant::fromValue(Q_UINT64_C(18446744073709551615)), "18446744073709551615"},
        {1e22, "10000000000000000000000"},
        {nan, "NaN"},
        {QStringLiteral(" NaN "), "NaN"},
        {true, "true"},
        {QVariant(), ""},
        {QVariant(QJsonValue(2.50)), "2.5"},
    };
    for (const auto &[value, expected] : table)
        EXPECT_EQ(NumberFormatUtils::formatPlain(value), QString::fromLatin1(expected))
            << value.toString().toStdString();
}

TEST(NumberFormatUtilsTest, ReadsOnlyNumbersAsNumbers)
{
    EXPECT_EQ(NumberFormatUtils::readNumber(2.5), 2.5);
    EXPECT_EQ(NumberFormatUtils::readNumber(QVariant(QJsonValue(7))), 7.0);
    EXPECT_EQ(NumberFormatUtils::readNumber(true), std::nullopt);
    EXPECT_EQ(NumberFormatUtils::readNumber(QStringLiteral("2")), std::nullopt);
    EXPECT_EQ(NumberFormatUtils::readInteger(2.0), std::nullopt);
    EXPECT_EQ(NumberFormatUtils::readInteger(Q_INT64_C(1700000000000)), Q_INT64_C(1700000000000));
    EXPECT_EQ(NumberFormatUtils::readInteger(QVariant::fromValue(Q_UINT64_C(18446744073709551615))),
              std::numeric_limits<qint64>::max());
}

// What a trader types into an order field is read exactly or not at all.
TEST(NumberFormatUtilsTest, TypedDecimalsArePlainDecimalsOnly)
{
    const std::vector<std::pair<const char *, std::optional<double>>> cases = {
        {"0.5", 0.5},
        {" 12 ", 12.0},
        {".5", 0.5},
        {"1.", 1.0},
        {"0", 0.0},
        {"0.001", 0.001},
        {"1e-3", std::nullopt},
        {"1E3", std::nullopt},
        {"1,5", std::nullopt},
        {"1,234.5", std::nullopt},
        {"12abc", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {"1 000", std::nullopt},
        {"ï¼", std::nullopt}, // a full-width 1
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(NumberFormatUtils::readTypedDecimal(QString::fromUtf8(text)), expected) << text;
    EXPECT_FALSE(NumberFormatUtils::readTypedDecimal(QString(400, QLatin1Char('9'))));
    // A language writing decimals with a comma reads "1,5" and refuses "1.5".
    EXPECT_EQ(NumberFormatUtils::readTypedDecimal(QStringLiteral("1,5"), QLatin1Char(',')), 1.5);
    EXPECT_FALSE(NumberFormatUtils::readTypedDecimal(QStringLiteral("1.5"), QLatin1Char(',')));
}

} // namespace
