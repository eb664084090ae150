#include "exchanges/binance/orders/binance_precision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using P = BinancePrecision;

struct FloorCase {
    double value;
    double step;
    double expected;
};

TEST(BinancePrecisionTest, FloorsOntoTheGridAndKeepsValuesAlreadyOnIt)
{
    const std::vector<FloorCase> cases = {
        {0.0299, 0.001, 0.029},  {0.3, 0.1, 0.3}, // 0.3 / 0.1 is 2.9999999999999996 in binary
        {0.57, 0.01, 0.57},                       // 0.57 × 100 is 56.99999999999999 in binary
        {8.2, 0.1, 8.2},         {1.13, 0.01, 1.13},
        {0.1 + 0.2, 0.1, 0.3},   {65000.57, 0.1, 65000.5},
        {65000.5, 0.1, 65000.5}, {0.29999999999, 0.1, 0.2}, // below the grid point, however close: one step down
        {0.2999999, 0.1, 0.2},   {123456789.123456, 0.001, 123456789.123},
        {1234.0, 10.0, 1230.0},  {0.0009, 0.001, 0.0},
        {-0.5, 0.1, 0.0},        {5.0, 0.0, 5.0}, // no step: unchanged
    };
    for (const FloorCase &c : cases)
        EXPECT_DOUBLE_EQ(P::floorToStep(c.value, c.step), c.expected) << c.value << " on " << c.step;
    EXPECT_EQ(P::fmtNum(P::floorToStep(0.57, 0.01)), QStringLiteral("0.57"));
}

TEST(BinancePrecisionTest, QuantitiesUseTheStepOfTheirOrderType)
{
    const BinanceSymbolMeta both{0.001, 0.01, 0.1};
    EXPECT_DOUBLE_EQ(P::quantizeQuantity(both, OrderTypeKind::market, 0.0299), 0.02);
    EXPECT_DOUBLE_EQ(P::quantizeQuantity(both, OrderTypeKind::limit, 0.0299), 0.029);
    EXPECT_DOUBLE_EQ(P::quantizeQuantity(both, OrderTypeKind::marketStopLoss, 0.0299), 0.029);
    const BinanceSymbolMeta lotOnly{0.001, std::nullopt, std::nullopt};
    EXPECT_DOUBLE_EQ(P::quantizeQuantity(lotOnly, OrderTypeKind::market, 0.0299), 0.029);
    const BinanceSymbolMeta marketOnly{std::nullopt, 0.01, std::nullopt};
    EXPECT_DOUBLE_EQ(P::quantizeQuantity(marketOnly, OrderTypeKind::limit, 0.0299), 0.02);
    // Without a grid: 4 decimals.
    EXPECT_DOUBLE_EQ(P::quantizeQuantity(std::nullopt, OrderTypeKind::limit, 1.234567), 1.2345);
    EXPECT_DOUBLE_EQ(P::quantizePrice(std::nullopt, 100.123456), 100.1234);
    EXPECT_DOUBLE_EQ(P::quantizePrice(both, 65000.57), 65000.5);
    EXPECT_EQ(P::quantizePrice(both, std::nullopt), 0.0);
    EXPECT_EQ(P::fmtNum(P::quantizePrice(both, 0.0)), QStringLiteral("0"));
}

TEST(BinancePrecisionTest, NumberTextsAndDecimals)
{
    const std::vector<std::pair<double, const char *>> texts = {
        {0.5, "0.5"},
        {120.0, "120"},
        {0.0, "0"},
        {-0.0, "0"},
        {0.1 + 0.2, "0.3"},
        {65000.5, "65000.5"},
        {0.029, "0.029"},
        {std::numeric_limits<double>::quiet_NaN(), ""},
        {INFINITY, ""},
        // A price on the tick stays the tick's text: the binary neighbour's
        // far digits would make Binance refuse the precision.
        {34966.3, "34966.3"},
        {P::floorToStep(34966.3128, 0.1), "34966.3"},
        {123456.78, "123456.78"},
        {1e-7, "0.0000001"},
    };
    for (const auto &[value, text] : texts)
        EXPECT_EQ(P::fmtNum(value), QString::fromLatin1(text)) << value;
    EXPECT_EQ(P::decimalsFromStep(0.001), 3);
    EXPECT_EQ(P::decimalsFromStep(0.5), 1);
    EXPECT_EQ(P::decimalsFromStep(1), 0);
    EXPECT_EQ(P::decimalsFromStep(10), 0);
    EXPECT_DOUBLE_EQ(P::truncateDecimals(2, -1.239), -1.23);
    EXPECT_DOUBLE_EQ(P::truncateDecimals(-1, 1.239), 1.239);
    EXPECT_TRUE(std::isnan(P::truncateDecimals(2, std::nan(""))));
}

struct RowCase {
    const char *name;
    QVariantMap row;
    std::optional<double> step;
    std::optional<double> marketStep;
    std::optional<double> tick;
};

TEST(BinancePrecisionTest, ReadsTheGridFromCatalogRows)
{
    const QVariantMap filters{
        {"LOT_SIZE", QVariantMap{{"stepSize", "0.001"}}},
        {"MARKET_LOT_SIZE", QVariantMap{{"stepSize", "0.01"}}},
        {"PRICE_FILTER", QVariantMap{{"tickSize", "0.10"}}},
    };
    const std::vector<RowCase> cases = {
        {"Binance filters", {{"extra", filters}}, 0.001, 0.01, 0.1},
        {"filters as JSON text",
         {{"extra", QStringLiteral(R"({"LOT_SIZE":{"stepSize":"0.001"},"PRICE_FILTER":{"tickSize":"0.5"}})")}},
         0.001,
         0.001,
         0.5},
        {"flat keys",
         {{"extra", QVariantMap{{"lotStepSize", 0.1}, {"marketStepSize", "1"}, {"tickSz", "0.01"}}}},
         0.1,
         1.0,
         0.01},
        {"price places", {{"extra", QVariantMap{{"lotStepSize", "0.001"}}}, {"price_place", 2}}, 0.001, 0.001, 0.01},
        {"price places as text", {{"price_place", "1"}}, std::nullopt, std::nullopt, 0.1},
        {"zero counts as missing",
         {{"extra", QVariantMap{{"LOT_SIZE", QVariantMap{{"stepSize", "0"}}}}}},
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"an unparsable first entry ends the chain",
         {{"extra", QVariantMap{{"LOT_SIZE", QVariantMap{{"stepSize", "x"}}}, {"lotStepSize", "0.1"}}}},
         std::nullopt,
         std::nullopt,
         std::nullopt},
        {"only the market step", {{"extra", QVariantMap{{"marketStepSize", "0.01"}}}}, 0.01, 0.01, std::nullopt},
    };
    for (const RowCase &c : cases) {
        const std::optional<BinanceSymbolMeta> meta = P::metaFromRow(c.row);
        ASSERT_TRUE(meta) << c.name;
        EXPECT_EQ(meta->stepSize, c.step) << c.name;
        EXPECT_EQ(meta->marketStepSize, c.marketStep) << c.name;
        EXPECT_EQ(meta->tickSize, c.tick) << c.name;
    }
}

TEST(BinancePrecisionTest, CachesTheGridOfASymbolOnceFound)
{
    P precision;
    EXPECT_FALSE(precision.symbolMeta(QStringLiteral("BTCUSDT")));
    const QVariantMap extra{
        {"symbolMeta", QVariantMap{{"extra", QVariantMap{{"lotStepSize", "0.001"}, {"tickSize", "0.1"}}}}}};
    const std::optional<BinanceSymbolMeta> first = precision.symbolMeta(QStringLiteral("BTCUSDT"), extra);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->stepSize, 0.001);
    // Found again without the row, under the trimmed upper-cased symbol.
    const std::optional<BinanceSymbolMeta> cached = precision.symbolMeta(QStringLiteral(" btcusdt "));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->tickSize, 0.1);
}

} // namespace
