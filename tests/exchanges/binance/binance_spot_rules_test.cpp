#include "exchanges/binance/orders/binance_spot_rules.h"
#include "framework/clock.h"
#include "tests/support/fake_clock.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

TEST(BinanceSpotRules, ClientAndListIdsKeepBinancesAlphabetAndLength)
{
    EXPECT_EQ(BinanceSpotRules::normalizeClientOrderId(QStringLiteral("order#1")), QStringLiteral("order1"));
    EXPECT_EQ(BinanceSpotRules::normalizeOrderListGroupId(QStringLiteral("ab#c")), QStringLiteral("abc"));

    const QString forty = QStringLiteral("a").repeated(20) + QStringLiteral("b").repeated(20);
    const QString client = BinanceSpotRules::normalizeClientOrderId(forty);
    EXPECT_EQ(client.size(), 36);
    EXPECT_TRUE(client.startsWith(forty.left(27) + QLatin1Char('_')));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("_[0-9a-f]{8}$")).match(client).hasMatch()) << client.toStdString();
    // The same long id always gives the same short one (the lookup key of an unanswered order).
    EXPECT_EQ(BinanceSpotRules::normalizeClientOrderId(forty), client);
    EXPECT_NE(BinanceSpotRules::normalizeClientOrderId(forty + QLatin1Char('x')), client);

    const QString list31 = QStringLiteral("l").repeated(31);
    EXPECT_EQ(BinanceSpotRules::normalizeOrderListGroupId(list31), list31);
    const QString list32 = BinanceSpotRules::normalizeOrderListGroupId(QStringLiteral("l").repeated(32));
    EXPECT_EQ(list32.size(), 31);
    EXPECT_TRUE(list32.startsWith(QStringLiteral("l").repeated(22) + QLatin1Char('_')));

    auto clock = std::make_shared<FakeClock>(1'700'000'000'000);
    const auto previous = Clock::install(clock);
    EXPECT_EQ(BinanceSpotRules::normalizeClientOrderId(QStringLiteral("#%& ")), QStringLiteral("bsd1700000000000"));
    EXPECT_EQ(BinanceSpotRules::normalizeOrderListGroupId(QString()), QStringLiteral("bsl1700000000000"));
    Clock::install(previous);
}

struct StepCase {
    double value;
    double step;
    bool up;
    double expected;
};

class BinanceSpotStepTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(BinanceSpotStepTest, LandsOnTheGrid)
{
    const StepCase c = GetParam();
    const double result = c.up ? BinanceSpotRules::ceilToStep(c.value, c.step)
                               : BinanceSpotRules::floorToStep(c.value, c.step);
    EXPECT_DOUBLE_EQ(result, c.expected) << c.value << " step " << c.step;
}

INSTANTIATE_TEST_SUITE_P(Table, BinanceSpotStepTest,
                         ::testing::Values(StepCase{0.12345, 0.001, false, 0.123},
                                           StepCase{1.0000000001, 0.01, false, 1.0}, StepCase{2.675, 0.01, false, 2.67},
                                           StepCase{0.57, 0.01, false, 0.57}, StepCase{0.05005, 0.001, true, 0.051},
                                           StepCase{0.051, 0.001, true, 0.051}, StepCase{0.049309, 0.001, true, 0.05},
                                           StepCase{5.0, 0.0, true, 5.0}, StepCase{-1.0, 0.01, false, 0.0}));

TEST(BinanceSpotRules, RulesComeFromTheCatalogRowWithTheirFallbacks)
{
    const QVariantMap row{{"price_place", 2},
                          {"extra", QVariantMap{{"LOT_SIZE", QVariantMap{{"stepSize", "0.001"}, {"minQty", "0.001"}}},
                                                {"MIN_NOTIONAL", QVariantMap{{"notional", "10"}}},
                                                {"quoteAssetPrecision", 20}}}};
    const BinanceSpotSymbolMeta meta = BinanceSpotRules::metaFromRow(row);
    EXPECT_EQ(meta.tickSize, std::optional<double>(0.01)); // from price_place
    EXPECT_EQ(meta.lotStep, std::optional<double>(0.001));
    EXPECT_EQ(meta.marketLotStep, std::optional<double>(0.001)); // the lot step stands in
    EXPECT_EQ(meta.minNotional, std::optional<double>(10.0));
    EXPECT_EQ(meta.quoteQtyDecimals, 2); // price_place comes first

    const QVariantMap noPlace{{"extra", QVariantMap{{"quoteAssetPrecision", 20}, {"quotePrecision", "6"}}}};
    EXPECT_EQ(BinanceSpotRules::metaFromRow(noPlace).quoteQtyDecimals, 6); // 20 lies outside 0..12
    EXPECT_EQ(BinanceSpotRules::metaFromRow({}).quoteQtyDecimals, 8);
}

TEST(BinanceSpotRules, QuantitiesPricesAndQuoteAmounts)
{
    const std::optional<BinanceSpotSymbolMeta> none;
    EXPECT_DOUBLE_EQ(BinanceSpotRules::quantizeQuantity(none, OrderTypeKind::limit, 1.234567), 1.2345);
    EXPECT_DOUBLE_EQ(BinanceSpotRules::quantizePrice(none, 100.123456), 100.1234);
    EXPECT_DOUBLE_EQ(BinanceSpotRules::quantizeQuoteOrderQty(none, 10.123456789), 10.12345678);

    BinanceSpotSymbolMeta meta;
    meta.lotStep = 0.01;
    meta.marketLotStep = 0.1;
    meta.tickSize = 0.5;
    meta.quoteQtyDecimals = 2;
    EXPECT_DOUBLE_EQ(BinanceSpotRules::quantizeQuantity(meta, OrderTypeKind::market, 1.27), 1.2);
    EXPECT_DOUBLE_EQ(BinanceSpotRules::quantizeQuantity(meta, OrderTypeKind::limitStopLoss, 1.279), 1.27);
    EXPECT_DOUBLE_EQ(BinanceSpotRules::quantizePrice(meta, 101.9), 101.5);
    EXPECT_DOUBLE_EQ(BinanceSpotRules::quantizePrice(meta, std::nullopt), 0.0);
    EXPECT_DOUBLE_EQ(BinanceSpotRules::quantizeQuoteOrderQty(meta, 25.559), 25.55); // cut, never rounded up
    EXPECT_EQ(BinanceSpotRules::fmtNum(0.0000001), QStringLiteral("0.0000001"));
    EXPECT_EQ(BinanceSpotRules::fmtNum(1000), QStringLiteral("1000"));
}

TEST(BinanceSpotRules, AnUnknownSymbolIsLookedUpAgainOnTheNextOrder)
{
    BinanceSpotRules rules;
    EXPECT_FALSE(rules.symbolMeta(QStringLiteral("NEWUSDT")).has_value());
    const QVariantMap extra{
        {"symbolMeta", QVariantMap{{"extra", QVariantMap{{"PRICE_FILTER", QVariantMap{{"tickSize", "0.1"}}}}}}}};
    EXPECT_EQ(rules.symbolMeta(QStringLiteral("newusdt "), extra)->tickSize, std::optional<double>(0.1));
    EXPECT_EQ(rules.symbolMeta(QStringLiteral("NEWUSDT"))->tickSize, std::optional<double>(0.1)); // cached now
}

} // namespace
