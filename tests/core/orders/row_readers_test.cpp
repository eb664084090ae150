#include "core/exchange_kit/row_readers.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(RowReadersTest, TextOfValues)
{
    struct Case {
        QVariant value;
        const char *text;
    };
    const Case cases[] = {
        {QVariant(), ""},
        {QVariant::fromValue(nullptr), ""},
        {123, "123"},
        {123.0, "123"}, // an id reads the same as integer, double or text
        {QStringLiteral("123"), "123"},
        {Q_INT64_C(1700000000123), "1700000000123"},
        {12.5, "12.5"},
        {0.1, "0.1"},
        {true, "true"},
        {QStringLiteral(" abc "), " abc "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RowReaders::text(c.value), QString::fromLatin1(c.text)) << c.value.toString().toStdString();
}

TEST(RowReadersTest, NumbersFromIntegersDoublesAndText)
{
    EXPECT_EQ(RowReaders::number(7), 7.0);
    EXPECT_EQ(RowReaders::number(2.5), 2.5);
    EXPECT_EQ(RowReaders::number(QStringLiteral(" 27150.5 ")), 27150.5);
    EXPECT_EQ(RowReaders::number(QStringLiteral("abc")), std::nullopt);
    EXPECT_EQ(RowReaders::number(QStringLiteral("")), std::nullopt);
    EXPECT_EQ(RowReaders::number(true), std::nullopt);
    EXPECT_EQ(RowReaders::number(QVariant()), std::nullopt);
    EXPECT_EQ(RowReaders::toDouble(QStringLiteral("x")), 0.0);
}

TEST(RowReadersTest, AliasKeysReadInOrder)
{
    const QVariantMap row{{QStringLiteral("a"), QVariant::fromValue(nullptr)},
                          {QStringLiteral("b"), QStringLiteral(" ")},
                          {QStringLiteral("c"), QStringLiteral("--")},
                          {QStringLiteral("d"), QStringLiteral("0")},
                          {QStringLiteral("e"), QStringLiteral("5")}};
    EXPECT_EQ(RowReaders::firstPresent(row, {"x", "a", "b"}).toString(), QStringLiteral(" "));
    EXPECT_EQ(RowReaders::firstNonBlank(row, {"a", "b", "c", "d"}).toString(), QStringLiteral("0"));
    EXPECT_EQ(RowReaders::firstNonEmptyText(row, {"a", "b", "c"}), QStringLiteral("--"));
    EXPECT_EQ(RowReaders::firstPositive(row, {"a", "d", "e"}), 5.0);
    EXPECT_FALSE(RowReaders::firstPresent(row, {"x", "a"}).isValid());
}

TEST(RowReadersTest, TruthyFlagsAndStrictFlags)
{
    for (const QVariant &value : {QVariant(QStringLiteral("yes")), QVariant(QStringLiteral(" 1 ")), QVariant(2),
                                  QVariant(true), QVariant(QStringLiteral("True"))})
        EXPECT_TRUE(RowReaders::isTruthy(value)) << value.toString().toStdString();
    for (const QVariant &value :
         {QVariant(QStringLiteral("no")), QVariant(0), QVariant(QString()), QVariant(), QVariant(false)})
        EXPECT_FALSE(RowReaders::isTruthy(value)) << value.toString().toStdString();

    const QVariantMap row{{QStringLiteral("set"), true}, {QStringLiteral("text"), QStringLiteral("true")}};
    EXPECT_TRUE(RowReaders::flag(row, QStringLiteral("set")));
    EXPECT_FALSE(RowReaders::flag(row, QStringLiteral("text")));
    EXPECT_FALSE(RowReaders::flag(row, QStringLiteral("missing")));
}

TEST(RowReadersTest, BlankValues)
{
    for (const QVariant &value : {QVariant(), QVariant::fromValue(nullptr), QVariant(QStringLiteral("  ")),
                                  QVariant(QStringLiteral("NULL")), QVariant(QStringLiteral("--"))})
        EXPECT_TRUE(RowReaders::isBlank(value));
    for (const QVariant &value : {QVariant(0), QVariant(QStringLiteral("Limit"))})
        EXPECT_FALSE(RowReaders::isBlank(value));
}

TEST(RowReadersTest, TimesInMilliseconds)
{
    const qint64 newYear2024 = QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    EXPECT_EQ(RowReaders::timeMs(QStringLiteral("2024-01-01T00:00:00Z")), newYear2024);
    EXPECT_EQ(RowReaders::timeMs(QStringLiteral("2024-01-01T00:00:00.250Z")), newYear2024 + 250);
    EXPECT_EQ(RowReaders::timeMs(QStringLiteral("1.5")), 0);
    EXPECT_EQ(RowReaders::timeMs(1700000000123.9), 1700000000123);
    EXPECT_EQ(RowReaders::timeMs(QStringLiteral(" 1700000000123 ")), 1700000000123);
    EXPECT_EQ(RowReaders::timeMs(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(RowReaders::timeMs(QStringLiteral("soon")), 0);
}

TEST(RowReadersTest, RowTimeTakesTheFirstPresentKey)
{
    EXPECT_EQ(RowReaders::rowTimeMs({{QStringLiteral("updateTime"), 5}, {QStringLiteral("cTime"), 9}}), 5);
    EXPECT_EQ(RowReaders::rowTimeMs(
                  {{QStringLiteral("time"), QVariant::fromValue(nullptr)}, {QStringLiteral("uTime"), 7}}),
              7);
    // A present but empty time stops the search.
    EXPECT_EQ(RowReaders::rowTimeMs({{QStringLiteral("time"), QString()}, {QStringLiteral("uTime"), 7}}), 0);
    EXPECT_EQ(RowReaders::rowTimeMs({}), 0);
}

TEST(RowReadersTest, NearEqualNumbers)
{
    EXPECT_TRUE(RowReaders::isNear(100, 100.00009));
    EXPECT_FALSE(RowReaders::isNear(0, 2e-8));
    EXPECT_TRUE(RowReaders::isNear(0, 1e-8));
    EXPECT_FALSE(RowReaders::isNear(std::nan(""), 1));
}

TEST(RowReadersTest, SymbolPairs)
{
    EXPECT_EQ(RowReaders::normalizeSymbolPair(QStringLiteral("btc-usdt-swap")), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(RowReaders::normalizeSymbolPair(QStringLiteral(" ETH-USDT ")), QStringLiteral("ETHUSDT"));
    EXPECT_EQ(RowReaders::normalizeSymbolPair(QVariant()), QString());
    EXPECT_EQ(RowReaders::rowSymbolPair({{QStringLiteral("rawSymbol"), QStringLiteral("sol-usdt")}}),
              QStringLiteral("SOLUSDT"));
}

TEST(RowReadersTest, OrderValueFormat)
{
    EXPECT_EQ(RowReaders::formatOrderValue(1.5), QStringLiteral("1.5"));
    EXPECT_EQ(RowReaders::formatOrderValue(100.0), QStringLiteral("100"));
    EXPECT_EQ(RowReaders::formatOrderValue(0.0), QStringLiteral("0"));
    EXPECT_EQ(RowReaders::formatOrderValue(0.000123), QStringLiteral("0.000123"));
    EXPECT_EQ(RowReaders::formatOrderValue(std::nullopt), QStringLiteral("--"));
    EXPECT_EQ(RowReaders::formatOrderValue(std::numeric_limits<double>::infinity()), QStringLiteral("--"));
}

} // namespace
