#include "core/i18n/translation.h"
#include "core/orders/service/order_row_identity.h"
#include "exchanges/binance/orders/binance_spot_trigger_rows.h"
#include "exchanges/bitget/orders/bitget_row_identity.h"
#include "exchanges/htx/orders/htx_row_identity.h"
#include "exchanges/okx/orders/okx_row_identity.h"

#include <gtest/gtest.h>

namespace {

using Row = QVariantMap;
using Rows = QList<QVariantMap>;

class OrderRowIdentityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
    }
};

Row htx(const Row &fields)
{
    Row row{{"platform", "HTX"}, {"symbol", "BTCUSDT"}, {"side", "BUY"}, {"type", "LIMIT"}, {"qty", 1}, {"price", 100}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

TEST_F(OrderRowIdentityTest, RowsWithoutSymbolAndIdsAreDifferentOrders)
{
    EXPECT_FALSE(OrderRowIdentity::sameIdentityKey(Row{}, Row{}));
    EXPECT_TRUE(OrderRowIdentity::sameIdentityKey(Row{{"symbol", "BTCUSDT"}, {"orderId", 123}},
                                                  Row{{"symbol", "BTCUSDT"}, {"orderId", "123"}}));
    EXPECT_TRUE(OrderRowIdentity::sameIdentityKey(Row{{"symbol", "BTCUSDT"}, {"orderId", 123.0}},
                                                  Row{{"symbol", "BTCUSDT"}, {"orderId", 123}}));
}

TEST_F(OrderRowIdentityTest, OkxIdentity)
{
    const Row base{{"platform", "OKX"}, {"symbol", "BTC-USDT-SWAP"}, {"groupKey", "g1"}};
    Row other = base;
    other.insert("symbol", "BTCUSDT");
    EXPECT_FALSE(OkxRowIdentity::isSameOrder(base, other)); // same group, neither is an algo
    other.insert("algoId", "77");
    EXPECT_TRUE(OkxRowIdentity::isSameOrder(base, other));

    EXPECT_TRUE(OkxRowIdentity::isSameOrder(Row{{"platform", "OKX"}, {"symbol", "ETHUSDT"}, {"ordId", "5"}},
                                            Row{{"platform", "okx"}, {"symbol", "ETHUSDT"}, {"orderId", "5"}}));
    EXPECT_FALSE(OkxRowIdentity::isSameOrder(Row{{"platform", "OKX"}, {"symbol", "ETHUSDT"}, {"ordId", "5"}},
                                             Row{{"platform", "HTX"}, {"symbol", "ETHUSDT"}, {"ordId", "5"}}));
}

TEST_F(OrderRowIdentityTest, HtxWeakSignature)
{
    struct Case {
        const char *name;
        Row a;
        Row b;
        bool same;
    };
    const qint64 t = 1700000000000;
    const Case cases[] = {
        {"2.5 s apart", htx({{"orderId", "1"}, {"time", t}}), htx({{"clientOrderId", "c"}, {"time", t + 2500}}), true},
        {"3.5 s apart", htx({{"orderId", "1"}, {"time", t}}), htx({{"clientOrderId", "c"}, {"time", t + 3500}}), false},
        {"one without time", htx({{"orderId", "1"}}), htx({{"clientOrderId", "c"}, {"time", t}}), true},
        {"different order ids", htx({{"orderId", "1"}}), htx({{"orderId", "2"}}), false},
        {"both fully identified", htx({{"orderId", "1"}, {"clientOrderId", "c"}}),
         htx({{"orderId", "1"}, {"clientOrderId", "c"}}), false},
        {"different side", htx({{"orderId", "1"}}), htx({{"clientOrderId", "c"}, {"side", "SELL"}}), false},
        {"different price", htx({{"orderId", "1"}}), htx({{"clientOrderId", "c"}, {"price", 101}}), false},
        {"algo and plain", htx({{"orderId", "1"}}), htx({{"clientOrderId", "c"}, {"isAlgo", true}}), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HtxRowIdentity::isSameOrderByWeakSignature(c.a, c.b), c.same) << c.name;
    EXPECT_TRUE(HtxRowIdentity::isSameOrder(htx({{"orderId", "1"}}), htx({{"orderId", " 1 "}})));
}

TEST_F(OrderRowIdentityTest, BitgetAmendSlot)
{
    const Row local{{"platform", "Bitget"},
                    {"symbol", "BTCUSDT"},
                    {"orderId", "1"},
                    {"side", "buy"},
                    {"price", "101"},
                    {"qty", 2},
                    {"__localOptimisticAmend", true},
                    {"uTime", 1000}};
    Row report{{"platform", "BITGET"}, {"symbol", "BTCUSDT"}, {"orderId", "2"}, {"side", "BUY"},
               {"price", 101.00001},   {"baseQty", 2},        {"uTime", 14000}};
    EXPECT_TRUE(BitgetRowIdentity::isSameOptimisticAmendSlot(local, report));
    report.insert("uTime", 17000);
    EXPECT_FALSE(BitgetRowIdentity::isSameOptimisticAmendSlot(local, report));
    Row unmarked = local;
    unmarked.remove("__localOptimisticAmend");
    report.insert("uTime", 1000);
    EXPECT_FALSE(BitgetRowIdentity::isSameOptimisticAmendSlot(unmarked, report));
}

TEST_F(OrderRowIdentityTest, DedupeFoldsDuplicates)
{
    const Rows single{htx({{"orderId", "1"}})};
    EXPECT_TRUE(OrderRowIdentity::foldSameOrders(single, true).constData() == single.constData());
    EXPECT_TRUE(OrderRowIdentity::foldSameOrders(single, false).constData() == single.constData());

    const Rows htxRows{htx({{"orderId", "1"}, {"status", "NEW"}}), Row{{"platform", "OKX"}, {"orderId", "1"}},
                       htx({{"clientOrderId", "c"}, {"status", "PARTIAL"}})};
    const Rows folded = OrderRowIdentity::foldSameOrders(htxRows, true);
    ASSERT_EQ(folded.size(), 2);
    EXPECT_EQ(folded[0].value("orderId").toString(), QStringLiteral("1"));
    EXPECT_EQ(folded[0].value("clientOrderId").toString(), QStringLiteral("c"));
    EXPECT_EQ(folded[0].value("status").toString(), QStringLiteral("PARTIAL"));

    const Rows okxRows{Row{{"platform", "OKX"}, {"symbol", "BTCUSDT"}, {"ordId", "1"}},
                       Row{{"platform", "Binance"}, {"symbol", "BTCUSDT"}, {"orderId", "1"}},
                       Row{{"platform", "OKX"}, {"symbol", "BTC-USDT-SWAP"}, {"orderId", "1"}, {"px", 5}}};
    const Rows okxFolded = OrderRowIdentity::foldSameOrders(okxRows, false);
    ASSERT_EQ(okxFolded.size(), 2);
    EXPECT_EQ(okxFolded[0].value("px").toInt(), 5);
}

TEST_F(OrderRowIdentityTest, MergePrefersRichValues)
{
    struct Case {
        const char *name;
        Row older;
        Row newer;
        const char *key;
        QVariant expected;
    };
    const Case cases[] = {
        {"newer id missing", {{"orderId", "9"}}, {{"status", "FILLED"}}, "orderId", QStringLiteral("9")},
        {"newer id blank", {{"algoId", "9"}}, {{"algoId", " "}}, "algoId", QStringLiteral("9")},
        {"newer id wins", {{"orderId", "9"}}, {{"orderId", "10"}}, "orderId", QStringLiteral("10")},
        {"zero price keeps older", {{"takeProfitPrice", 101.5}}, {{"takeProfitPrice", "0"}}, "takeProfitPrice", 101.5},
        {"text price kept as double", {{"stopPrice", "7.5"}}, {}, "stopPrice", 7.5},
        {"positive price wins", {{"takeProfitPrice", 101.5}}, {{"takeProfitPrice", 99}}, "takeProfitPrice", 99},
        {"richer label stays",
         {{"typeLabel", "Conditional limit order"}},
         {{"typeLabel", "Limit"}},
         "typeLabel",
         QStringLiteral("Conditional limit order")},
        {"stop loss label replaces",
         {{"typeLabel", "Conditional limit order"}},
         {{"typeLabel", "Stop loss"}},
         "typeLabel",
         QStringLiteral("Stop loss")},
        {"plan flag stays", {{"isPlan", true}}, {{"isPlan", false}}, "isPlan", true},
    };
    for (const Case &c : cases) {
        const Row merged = OrderRowIdentity::mergeOrderRowsPreferRich(c.older, c.newer);
        EXPECT_EQ(merged.value(QLatin1String(c.key)), c.expected) << c.name;
    }
}

TEST_F(OrderRowIdentityTest, MergeKeepsLocalMarkersOnlyFromTheNewerCopy)
{
    const Row older{{"orderId", "1"},
                    {"__localOptimisticAmend", true},
                    {"__localOptimisticSubmit", true},
                    {"__localOptimisticSubmitAt", 5}};
    const Row merged = OrderRowIdentity::mergeKeepingIncomingMarkers(older, Row{{"orderId", "1"}});
    EXPECT_FALSE(merged.contains("__localOptimisticAmend"));
    EXPECT_FALSE(merged.contains("__localOptimisticSubmitAt"));
    const Row kept = OrderRowIdentity::mergeKeepingIncomingMarkers(older, Row{{"__localOptimisticAmend", true}});
    EXPECT_TRUE(kept.value("__localOptimisticAmend").toBool());
}

TEST_F(OrderRowIdentityTest, DecorateTagsCopies)
{
    const Rows rows{Row{{"platform", "x"}, {"orderId", 1}}};
    const Rows tagged = OrderRowIdentity::decorateOrders(rows, QStringLiteral("K"), QStringLiteral("Main"),
                                                         QStringLiteral("OKX"));
    EXPECT_EQ(tagged[0].value("platform").toString(), QStringLiteral("OKX"));
    EXPECT_EQ(tagged[0].value("accountKey").toString(), QStringLiteral("K"));
    EXPECT_EQ(tagged[0].value("accountName").toString(), QStringLiteral("Main"));
    EXPECT_EQ(rows[0].value("platform").toString(), QStringLiteral("x"));
}

Row trigger(const Row &fields)
{
    Row row{{"platform", "Binance"},
            {"symbol", "BTCUSDT"},
            {"side", "SELL"},
            {"type", "STOP_LOSS_LIMIT"},
            {"qty", 1},
            {"price", 90}};
    for (auto it = fields.begin(); it != fields.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

TEST_F(OrderRowIdentityTest, BinanceSpotTriggerDedupe)
{
    const qint64 t = 1700000000000;
    const Rows later = BinanceSpotTriggerRows::deduplicateOpenOrders(
        {trigger({{"clientOrderId", "c"}, {"time", t}, {"n", 1}}), Row{{"platform", "Binance"}, {"type", "LIMIT"}},
         trigger({{"clientOrderId", "c"}, {"time", t + 1}, {"n", 2}})});
    ASSERT_EQ(later.size(), 2);
    EXPECT_EQ(later[0].value("type").toString(), QStringLiteral("LIMIT")); // other rows first
    EXPECT_EQ(later[1].value("n").toInt(), 2);

    const Rows amended = BinanceSpotTriggerRows::deduplicateOpenOrders(
        {trigger({{"clientOrderId", "c"}, {"time", t}, {"__localOptimisticAmend", true}, {"n", 1}}),
         trigger({{"clientOrderId", "c"}, {"time", t + 1}, {"n", 2}})});
    ASSERT_EQ(amended.size(), 1);
    EXPECT_EQ(amended[0].value("n").toInt(), 1);

    const Row placeholder = trigger(
        {{"groupKey", "g"}, {"orderId", "1"}, {"__preserveDuringTradeLineResubmit", true}, {"n", 1}});
    const Row exchange = trigger({{"groupKey", "g"}, {"orderId", "2"}, {"time", t}, {"n", 2}});
    for (const Rows &order : {Rows{placeholder, exchange}, Rows{exchange, placeholder}}) {
        const Rows result = BinanceSpotTriggerRows::deduplicateOpenOrders(order);
        ASSERT_EQ(result.size(), 1);
        EXPECT_EQ(result[0].value("n").toInt(), 2);
    }
}

TEST_F(OrderRowIdentityTest, BinanceSpotTriggerTokensAndSlots)
{
    const Row row = trigger({{"groupKey", "group:abc"}, {"orderId", "5"}});
    const QSet<QString> tokens = BinanceSpotTriggerRows::identityTokens(row);
    EXPECT_TRUE(tokens.contains(QStringLiteral("group:abc")));
    EXPECT_TRUE(tokens.contains(QStringLiteral("abc")));
    EXPECT_TRUE(tokens.contains(
        QStringLiteral("binance-spot-trigger-slot:BTCUSDT:SELL:STOP_LOSS_LIMIT:1.000000000000:90.000000000000")));
    EXPECT_TRUE(
        BinanceSpotTriggerRows::isSameTradeLineSlot(trigger({{"orderId", "6"}}), tokens, QStringLiteral("BTCUSDT")));
    EXPECT_FALSE(BinanceSpotTriggerRows::isTriggerTradeLineRow(trigger({{"binanceSpotOrderList", true}})));
    EXPECT_TRUE(
        BinanceSpotTriggerRows::isTriggerTradeLineRow(Row{{"type", "LIMIT"}, {"isPlan", true}, {"triggerPrice", "5"}}));
    EXPECT_TRUE(BinanceSpotTriggerRows::hasDifferentServerIdentity(Row{{"orderId", "1"}}, Row{{"orderId", "2"}}));
    EXPECT_FALSE(BinanceSpotTriggerRows::hasDifferentServerIdentity(Row{{"orderId", "1"}}, Row{}));
}

} // namespace
