#include "core/i18n/translation.h"
#include "core/orders/service/spot_trade_enrichment.h"

#include <gtest/gtest.h>

namespace {

using Row = QVariantMap;
using Rows = QList<QVariantMap>;

class SpotTradeEnrichmentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
    }
};

TEST_F(SpotTradeEnrichmentTest, NothingToMatchReturnsTheSameList)
{
    const Rows fills{Row{{"symbol", "BTCUSDT"}, {"orderId", "1"}}};
    EXPECT_EQ(SpotTradeEnrichment::enrich({}, fills, {}).constData(), fills.constData());
    EXPECT_EQ(SpotTradeEnrichment::enrich({Row{{"orderId", "1"}}}, fills, {}).constData(), fills.constData());
    const Rows none;
    EXPECT_TRUE(SpotTradeEnrichment::enrich({Row{{"symbol", "BTCUSDT"}, {"orderId", "1"}}}, none, {}).isEmpty());
}

TEST_F(SpotTradeEnrichmentTest, FillsGapsFromTheMatchingOrder)
{
    const Rows history{Row{{"symbol", "BTCUSDT"},
                           {"orderId", "1"},
                           {"clientOrderId", "c1"},
                           {"type", "LIMIT"},
                           {"typeLabel", "Limit"},
                           {"side", "BUY"},
                           {"price", 0},
                           {"avgPrice", "27150.5"},
                           {"executedQty", "0.2"},
                           {"quoteExecutedQty", 5430.1}}};
    const Rows fills{
        Row{{"symbol", "BTC/USDT"}, {"clientOrderId", "c1"}, {"orderId", "999"}, {"price", "0"}, {"typeLabel", "--"}},
        Row{{"symbol", "BTCUSDT"}, {"orderId", "1"}, {"typeLabel", "Market"}, {"side", "SELL"}}};
    const Rows enriched = SpotTradeEnrichment::enrich(history, fills, {});
    ASSERT_EQ(enriched.size(), 2);
    EXPECT_EQ(enriched[0].value("price").toDouble(), 27150.5);
    EXPECT_EQ(enriched[0].value("typeLabel").toString(), QStringLiteral("Limit"));
    EXPECT_EQ(enriched[0].value("type").toString(), QStringLiteral("LIMIT"));
    EXPECT_EQ(enriched[0].value("qty").toDouble(), 0.2);
    EXPECT_EQ(enriched[0].value("quoteQty").toDouble(), 5430.1);
    EXPECT_EQ(enriched[1].value("typeLabel").toString(), QStringLiteral("Market"));
    EXPECT_EQ(enriched[1].value("side").toString(), QStringLiteral("SELL"));
}

TEST_F(SpotTradeEnrichmentTest, OpenOrderValuesWinExceptBlanksAndZeros)
{
    const Rows history{
        Row{{"symbol", "ETHUSDT"}, {"orderId", "7"}, {"clientOrderId", "h"}, {"price", 10}, {"quoteQty", 40}}};
    const Rows open{
        Row{{"symbol", "ETHUSDT"}, {"orderId", "7"}, {"clientOrderId", ""}, {"price", 12}, {"quoteQty", 0}}};
    const Rows fills{Row{{"symbol", "ETHUSDT"}, {"orderId", "7"}}};
    const Rows enriched = SpotTradeEnrichment::enrich(history, fills, open);
    EXPECT_EQ(enriched[0].value("price").toDouble(), 12.0);
    EXPECT_EQ(enriched[0].value("quoteQty").toDouble(), 40.0);
}

TEST_F(SpotTradeEnrichmentTest, TypeLabelsWithoutAMatch)
{
    struct Case {
        const char *type;
        const char *label;
    };
    const Case cases[] = {
        {"take_profit_limit", "Limit Take Profit"},
        {"STOP_MARKET", "STOP_MARKET"},
        {"TRIGGER_LIMIT", "Conditional limit order"},
        {"plan", "Conditional market order"},
        {"market", "Market"},
    };
    const Rows orders{Row{{"symbol", "XRPUSDT"}, {"orderId", "1"}}};
    for (const Case &c : cases) {
        const Rows enriched = SpotTradeEnrichment::enrich(orders, {Row{{"symbol", "BTCUSDT"}, {"type", c.type}}}, {});
        EXPECT_EQ(enriched[0].value("typeLabel").toString(), QString::fromLatin1(c.label)) << c.type;
    }
}

} // namespace
