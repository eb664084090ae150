#include "core/format/general_utils.h"
#include "core/format/number_format_utils.h"
#include "framework/service_locator.h"

#include <QJsonValue>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

FormatDecimalOptions digits(std::optional<int> count, bool round = true)
{
    FormatDecimalOptions options;
    options.digits = count;
    options.round = round;
    return options;
}

FormatDecimalTextOptions textDigits(std::optional<int> count, bool padZero = true, bool round = true)
{
    FormatDecimalTextOptions options;
    options.digits = count;
    options.padZero = padZero;
    options.round = round;
    return options;
}

class GeneralUtilsTest : public ::testing::Test {
protected:
    void SetUp() override { ServiceLocator::instance().reset(); }
    void TearDown() override { ServiceLocator::instance().reset(); }
};

TEST_F(GeneralUtilsTest, FormatDecimalRoundsHalvesAwayOrFloors)
{
    EXPECT_DOUBLE_EQ(GeneralUtils::formatDecimal(0.125, digits(2)), 0.13);
    EXPECT_DOUBLE_EQ(GeneralUtils::formatDecimal(-0.125, digits(2)), -0.13);
    EXPECT_DOUBLE_EQ(GeneralUtils::formatDecimal(1.239, digits(2, false)), 1.23);
    EXPECT_DOUBLE_EQ(GeneralUtils::formatDecimal(-1.234, digits(2, false)), -1.24);
    EXPECT_DOUBLE_EQ(GeneralUtils::formatDecimal(1.005, digits(2)), 1.0); // binary product 100.49999...
    EXPECT_DOUBLE_EQ(GeneralUtils::formatDecimal(1234.5, digits(-2)), 1200);
    EXPECT_DOUBLE_EQ(GeneralUtils::formatDecimal(0.123456789), 0.12345679);
    EXPECT_FALSE(std::signbit(GeneralUtils::formatDecimal(-0.00001, digits(4))));
}

TEST_F(GeneralUtilsTest, FormatDecimalRefusesWhatCannotBeRounded)
{
    EXPECT_THROW(GeneralUtils::formatDecimal(nan, digits(2)), ValueFormatError);
    EXPECT_THROW(GeneralUtils::formatDecimal(infinity, digits(2)), ValueFormatError);
    EXPECT_THROW(GeneralUtils::formatDecimal(1e300, digits(18)), ValueFormatError);
    EXPECT_THROW(GeneralUtils::formatDecimal(1, digits(-400)), ValueFormatError);
}

TEST_F(GeneralUtilsTest, FormatDecimalText)
{
    struct Case {
        QVariant value;
        FormatDecimalTextOptions options;
        const char *expected;
    };
    const Case table[] = {
        {QVariant(), {}, "0.0000"},
        {QStringLiteral("12.3"), textDigits(2), "12.30"},
        {12.3, textDigits(2, false), "12.3"},
        {-0.00001, {}, "0.0000"}, // rounding to zero drops the sign
        {-0.00001, textDigits(std::nullopt, true, false), "-0.0001"},
        {1234.5, {}, "1,234.5000"},
        {1234.5, textDigits(std::nullopt, false), "1,234.5"},
        {QStringLiteral("abc"), textDigits(2), "0.00"},
        {true, textDigits(2), "0.00"},
        {QVariant(QJsonValue(2.5)), textDigits(1), "2.5"},
        {7, textDigits(0), "7"},
    };
    for (const Case &c : table)
        EXPECT_EQ(GeneralUtils::formatDecimalText(c.value, c.options), QString::fromLatin1(c.expected))
            << c.value.toString().toStdString();
    EXPECT_THROW(GeneralUtils::formatDecimalText(nan), ValueFormatError);
    EXPECT_THROW(GeneralUtils::formatDecimalText(1.0, textDigits(21)), ValueFormatError);
}

TEST_F(GeneralUtilsTest, FormatNumberKeepsThreeDecimals)
{
    EXPECT_EQ(GeneralUtils::formatNumber(1234.5), QStringLiteral("1,234.5"));
    EXPECT_EQ(GeneralUtils::formatNumber(1234), QStringLiteral("1,234"));
    EXPECT_EQ(GeneralUtils::formatNumber(0.1234), QStringLiteral("0.123"));
}

TEST_F(GeneralUtilsTest, NormalizeSymbolPair)
{
    const std::pair<QString, const char *> table[] = {
        {QStringLiteral("btc-usdt-swap"), "BTCUSDT"},
        {QStringLiteral("  ETH-USDT "), "ETHUSDT"},
        {QStringLiteral("BTCUSDT"), "BTCUSDT"},
        {QStringLiteral("BTC-USDT-SWAP-SWAP"), "BTCUSDTSWAP"},
        {QStringLiteral("BTC-USDT-SWAP\n"), "BTCUSDT"},
        {QStringLiteral("SWAPUSDT"), "SWAPUSDT"},
        {QStringLiteral("BTCUSDT\t"), "BTCUSDT"},
        {QStringLiteral("1000PEPEUSDT"), "1000PEPEUSDT"},
        {QStringLiteral("BTCusdt"), "BTCUSDT"},
        {QStringLiteral("\u00dfTC"), "SSTC"}, // outside ASCII the Unicode rules hold
        {QString(), ""},
    };
    for (const auto &[symbol, expected] : table)
        EXPECT_EQ(GeneralUtils::normalizeSymbolPair(symbol), QString::fromLatin1(expected)) << symbol.toStdString();
}

TEST_F(GeneralUtilsTest, UnderscoreMarksDatedContracts)
{
    EXPECT_TRUE(GeneralUtils::resolveIsPerpetual(QStringLiteral("BTCUSDT")));
    EXPECT_TRUE(GeneralUtils::resolveIsPerpetual(QString()));
    EXPECT_FALSE(GeneralUtils::resolveIsPerpetual(QStringLiteral("BTCUSD_250328")));
}

TEST_F(GeneralUtilsTest, DecodeErrorBody)
{
    const QVariant object = GeneralUtils::decodeErrorBody(QStringLiteral(R"({"code":-2010,"msg":"Insufficient"})"));
    ASSERT_EQ(object.typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(object.toMap().value(QStringLiteral("msg")), QStringLiteral("Insufficient"));

    const QVariant fromBytes = GeneralUtils::decodeErrorBody(QByteArray(R"([1, "two"])"));
    ASSERT_EQ(fromBytes.typeId(), QMetaType::QVariantList);
    EXPECT_EQ(fromBytes.toList().size(), 2);

    EXPECT_EQ(GeneralUtils::decodeErrorBody(QStringLiteral("Bad Gateway")), QVariant(QStringLiteral("Bad Gateway")));
    EXPECT_EQ(GeneralUtils::decodeErrorBody(QStringLiteral("null")), QVariant(QStringLiteral("null")));
    EXPECT_EQ(GeneralUtils::decodeErrorBody(QStringLiteral("")), QVariant(QStringLiteral("")));
    EXPECT_EQ(GeneralUtils::decodeErrorBody(QStringLiteral("1, 2")), QVariant(QStringLiteral("1, 2")));
    EXPECT_EQ(GeneralUtils::decodeErrorBody(QStringLiteral("1] [2")), QVariant(QStringLiteral("1] [2")));
    EXPECT_EQ(GeneralUtils::decodeErrorBody(QStringLiteral(" \"busy\" ")), QVariant(QStringLiteral("busy")));
    EXPECT_EQ(GeneralUtils::decodeErrorBody(QStringLiteral("true")), QVariant(true));
    EXPECT_EQ(GeneralUtils::decodeErrorBody(QStringLiteral("42")).toDouble(), 42.0);
    EXPECT_EQ(GeneralUtils::decodeErrorBody(42), QVariant(42));
    EXPECT_FALSE(GeneralUtils::decodeErrorBody(QVariant()).isValid());
    EXPECT_THROW(GeneralUtils::decodeErrorBody(QByteArray("\xff\xfe bad")), ValueFormatError);
}

} // namespace
