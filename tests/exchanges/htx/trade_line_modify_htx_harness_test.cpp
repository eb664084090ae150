// An HTX position's stop-loss dragged end to end: the order service, the
// replacement path and the HTX futures adapter against the harness's HTX
// venue: the TP/SL order is cancelled, then a new reduce-only TP/SL order is
// placed at the new trigger, in that order, both over REST (HTX's trade
// socket has no TP/SL operation).
#include "tests/exchanges/htx/htx_futures_trade_venue.h"
#include "tests/exchanges/htx/htx_test_support.h"

#include "core/orders/modify/trade_line_modify_entry.h"

namespace {

using namespace htx_test;

class HtxTradeLineHarnessTest : public HtxHarness {
protected:
    void SetUp() override
    {
        HtxHarness::SetUp();
        config->futuresSymbolCatalog.set({{{"platform", "HTX"},
                                           {"symbol", "BTCUSDT"},
                                           {"mode", "USDT"},
                                           {"extra", QVariantMap{{"contract_size", 0.001}, {"price_tick", 0.1}}}}});
        auto &locator = ServiceLocator::instance();
        auto *cache = static_cast<FakeAccountCache *>(
            &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        cache->accounts.set({{{"id", "7"}, {"platform", "HTX"}, {"apiKey", kApiKey}, {"apiSecret", kApiSecret}}});
        orders = &locator.put<OrderService>(std::make_unique<OrderService>());
        routeSigned(rest, "POST", "/linear-swap-api/v1/swap_cross_tpsl_cancel", htx_rows::crossCancelAccepted());
    }

    // The REST paths the replacement posted to, in the order they came.
    QStringList restPaths() const
    {
        QStringList paths;
        for (const RecordedHttpRequest &request : rest.requests())
            if (request.path.endsWith(QLatin1String("_tpsl_cancel")) || request.path.endsWith(QLatin1String("_order")))
                paths << request.path;
        return paths;
    }

    // The refresh a replacement starts runs detached: its HTTP answers arrive
    // before the services go.
    void TearDown() override
    {
        testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(300));
        HtxHarness::TearDown();
    }

    inline static const QString kKey = QStringLiteral("id:7");
    OrderService *orders = nullptr;
    HtxFuturesTradeVenue venue{rest, ws, kApiKey, kApiSecret};
};

TEST_F(HtxTradeLineHarnessTest, DraggedPositionStopLossReplacesItsTpSlOrder)
{
    const QVariantMap stopLoss{{"platform", "HTX"},      {"accountKey", kKey},
                               {"symbol", "BTCUSDT"},    {"orderId", "784054331179072000"},
                               {"isAlgo", true},         {"algoSubType", "tpsl"},
                               {"side", "SELL"},         {"positionSide", "long"},
                               {"type", "STOP_MARKET"},  {"stopPrice", 60000},
                               {"stopLossPrice", 60000}, {"qty", 29}};
    const QVariantMap position{{"platform", "HTX"},      {"accountKey", kKey},     {"symbol", "BTCUSDT"},
                               {"side", "BUY"},          {"positionSide", "long"}, {"qty", 29},
                               {"stopLossPrice", 60000}, {"currentPrice", 65000}};
    orders->futuresOpenOrders.set({stopLoss});
    orders->futuresPositions.set({position});

    // The clock stands still: the socket's login and replies come from the harness at once.
    const OrderResult result = testing_support::runTask(
        TradeLineModifyEntry::modifyTpSlPriceByAccountKey(*orders, kKey, true, true, false, position, 59000.5));
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();

    EXPECT_EQ(restPaths(),
              QStringList({"/linear-swap-api/v1/swap_cross_tpsl_cancel", "/linear-swap-api/v1/swap_cross_tpsl_order"}));
    EXPECT_TRUE(venue.cancelFrames().isEmpty());
    EXPECT_TRUE(venue.orderFrames().isEmpty());
    const QJsonObject cancel = venue.restOrderBodies(QStringLiteral("_tpsl_cancel")).value(0);
    EXPECT_EQ(cancel.value("order_id").toString(), QStringLiteral("784054331179072000")); // ids go as text
    EXPECT_EQ(cancel.value("contract_code").toString(), QStringLiteral("BTC-USDT"));
    const QJsonObject placed = venue.restOrderBodies(QStringLiteral("_tpsl_order")).value(0);
    EXPECT_EQ(placed.value("contract_code").toString(), QStringLiteral("BTC-USDT"));
    EXPECT_EQ(placed.value("direction").toString(), QStringLiteral("sell"));
    EXPECT_EQ(placed.value("volume").toInteger(), 29) << "the quantity counts contracts";
    EXPECT_DOUBLE_EQ(placed.value("sl_trigger_price").toDouble(), 59000.5);
    EXPECT_FALSE(placed.contains("tp_trigger_price"));
}

// The new stop-loss refused after the old one was cancelled: the old one goes
// back at its own trigger, once, so the position keeps its stop; a refused
// restore is said as such and nothing more is sent.
TEST_F(HtxTradeLineHarnessTest, RefusedStopLossReplacementPutsTheOldStopBackOnce)
{
    struct Case {
        const char *name;
        bool refuseOnce;
        const char *code;
    };
    for (const Case &c : {Case{"restored", true, "move-refused-original-restored"},
                          Case{"restore refused", false, "move-refused-original-lost"}}) {
        SCOPED_TRACE(c.name);
        ws.clearFrames();
        rest.clearRequests();
        venue.createReply = HtxFuturesTradeVenue::Reply::refuse;
        venue.refuseOnce = c.refuseOnce;
        const QVariantMap stopLoss{{"platform", "HTX"},      {"accountKey", kKey},
                                   {"symbol", "BTCUSDT"},    {"orderId", "784054331179072000"},
                                   {"isAlgo", true},         {"algoSubType", "tpsl"},
                                   {"side", "SELL"},         {"positionSide", "long"},
                                   {"type", "STOP_MARKET"},  {"stopPrice", 60000},
                                   {"stopLossPrice", 60000}, {"qty", 29}};
        const QVariantMap position{{"platform", "HTX"},      {"accountKey", kKey},     {"symbol", "BTCUSDT"},
                                   {"side", "BUY"},          {"positionSide", "long"}, {"qty", 29},
                                   {"stopLossPrice", 60000}, {"currentPrice", 65000}};
        orders->futuresOpenOrders.set({stopLoss});
        orders->futuresPositions.set({position});

        const OrderResult result = testing_support::runTask(
            TradeLineModifyEntry::modifyTpSlPriceByAccountKey(*orders, kKey, true, true, false, position, 59000.5));
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.code(), QLatin1String(c.code));
        EXPECT_TRUE(result.message.value_or(QString()).contains(QStringLiteral("Insufficient margin available")));
        EXPECT_EQ(venue.restOrderBodies(QStringLiteral("_tpsl_cancel")).size(), 1);
        const QList<QJsonObject> placed = venue.restOrderBodies(QStringLiteral("_tpsl_order"));
        ASSERT_EQ(placed.size(), 2);
        const QJsonObject moved = placed[0];
        const QJsonObject original = placed[1];
        EXPECT_DOUBLE_EQ(moved.value("sl_trigger_price").toDouble(), 59000.5);
        EXPECT_DOUBLE_EQ(original.value("sl_trigger_price").toDouble(), 60000);
        EXPECT_EQ(original.value("direction").toString(), QStringLiteral("sell"));
        EXPECT_EQ(original.value("volume").toInteger(), 29);
        EXPECT_TRUE(venue.orderFrames().isEmpty());
    }
}

} // namespace
