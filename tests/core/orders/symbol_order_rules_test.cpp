#include "core/i18n/translation.h"
#include "core/orders/service/symbol_order_rules.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Binance's filters as the symbol catalog keeps them (decimal text).
QVariantMap binanceRow()
{
    return {{QStringLiteral("symbol"), QStringLiteral("BTCUSDT")},
            {QStringLiteral("mode"), QStringLiteral("USDT")},
            {QStringLiteral("extra"),
             QStringLiteral(
                 R"({"PRICE_FILTER":{"tickSize":"0.10"},"LOT_SIZE":{"stepSize":"0.001","minQty":"0.001",)"
                 R"("maxQty":"1000"},"MARKET_LOT_SIZE":{"stepSize":"0.001","minQty":"0.001","maxQty":"120"},)"
                 R"("MIN_NOTIONAL":{"notional":"100"}})")}};
}

class SymbolOrderRulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
    }
};

TEST_F(SymbolOrderRulesTest, ReadsBinanceFiltersWithTheMarketLotApart)
{
    const SymbolOrderRules limit = SymbolOrderRules::fromCatalogRow(binanceRow(), false);
    EXPECT_EQ(limit.tickSize, 0.1);
    EXPECT_EQ(limit.stepSize, 0.001);
    EXPECT_EQ(limit.minQuantity, 0.001);
    EXPECT_EQ(limit.maxQuantity, 1000);
    EXPECT_EQ(limit.minNotional, 100);
    EXPECT_EQ(SymbolOrderRules::fromCatalogRow(binanceRow(), true).maxQuantity, 120);
    // Coin-margined contracts count in contracts: no base-unit lot rules.
    QVariantMap coin = binanceRow();
    coin.insert(QStringLiteral("mode"), QStringLiteral("COIN"));
    EXPECT_FALSE(SymbolOrderRules::fromCatalogRow(coin, false).stepSize);
    EXPECT_EQ(SymbolOrderRules::fromCatalogRow(coin, false).tickSize, 0.1);
}

TEST_F(SymbolOrderRulesTest, EachBrokenRuleIsNamedWithItsLimit)
{
    const SymbolOrderRules rules = SymbolOrderRules::fromCatalogRow(binanceRow(), false);
    struct Case {
        double quantity;
        double price;
        const char *expected; // "" when the order keeps every rule
    };
    const Case cases[] = {
        {0.01, 34950, ""},
        {0.01, 1234567.8, ""},
        {0.01, 34950.05, "Order price 34950.05 is off the price tick of BTCUSDT: it must be a multiple of 0.1"},
        {0.0105, 34950, "Quantity 0.0105 BTC is off the quantity step of BTCUSDT: it must be a multiple of 0.001"},
        {0.0005, 34950, "Quantity 0.0005 BTC is off the quantity step"},
        {1001, 34950, "Quantity is greater than the maximum order amount 1000 BTC"},
        {0.002, 34950, "Notional is less than the minimum order amount 100 USDT"},
        {1e308, 34950, "Quantity is greater than the maximum order amount 1000 BTC"},
        {HUGE_VAL, 34950, "Quantity must be greater than 0"},
        {std::nan(""), 34950, "Quantity must be greater than 0"},
        {-1, 34950, "Quantity must be greater than 0"},
    };
    for (const Case &sample : cases) {
        const std::optional<QString> refusal = rules.refusal(sample.quantity, sample.price, true, QStringLiteral("BTC"),
                                                             QStringLiteral("USDT"), QStringLiteral("BTCUSDT"));
        const QString expected = QString::fromUtf8(sample.expected);
        if (expected.isEmpty())
            EXPECT_FALSE(refusal) << sample.quantity << " @ " << sample.price << ": " << refusal->toStdString();
        else
            EXPECT_TRUE(refusal && refusal->startsWith(expected))
                << sample.quantity << " @ " << sample.price << ": " << refusal.value_or(QString()).toStdString();
    }
    // Without a maximum, a value beyond any number is still refused.
    const std::optional<QString> unbounded = SymbolOrderRules().refusal(1e308, 34950, false, QStringLiteral("BTC"),
                                                                        QStringLiteral("USDT"),
                                                                        QStringLiteral("BTCUSDT"));
    EXPECT_TRUE(unbounded
                && unbounded->startsWith(QStringLiteral("The order value for BTCUSDT is too large to be a number")))
        << unbounded.value_or(QString()).toStdString();
}

} // namespace
