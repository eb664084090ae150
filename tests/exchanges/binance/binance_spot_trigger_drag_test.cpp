// A Binance spot stop-limit line dragged on the chart, end to end: the order
// service's modification entry, its cancel and placement through the real
// Binance spot adapter, against the harness speaking Binance's messages.
#include "core/exchange_kit/row_readers.h"
#include "core/orders/modify/trade_line_modify_entry.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/exchanges/binance/binance_spot_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace binance_test;

class BinanceSpotTriggerDragTest : public BinanceSpotHarness {
protected:
    void SetUp() override
    {
        BinanceSpotHarness::SetUp();
        auto *cache = static_cast<FakeAccountCache *>(
            &ServiceLocator::instance().put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        cache->accounts.set({QVariantMap{
            {"id", "1"}, {"platform", "Binance"}, {"name", "Main"}, {"apiKey", kApiKey}, {"apiSecret", kApiSecret}}});
        auto spot = std::make_shared<BinanceSpotAdapter>();
        spot->rules().symbolMeta(QStringLiteral("BTCUSDT"), {{"symbolMeta", btcusdtSpotCatalogRow()}});
        orders->registerAdapter(spot, OrderMarketType::spot);
        rest.route("GET", QStringLiteral("/api/v3/openOrders"), ScriptedHttpReply::json("[]"));
        rest.route("GET", QStringLiteral("/api/v3/openOrderList"), ScriptedHttpReply::json("[]"));
        orders->spotOpenOrders.set({stopRow});
    }

    QCoro::Task<OrderResult> drag(double price)
    {
        return TradeLineModifyEntry::modifyLimitOrderPriceByAccountKey(*orders, kKey, false, stopRow, price);
    }

    // Waits for the cancel to reach the harness and returns the list as it is then.
    QList<QVariantMap> rowsWhileCancelling()
    {
        testing_support::waitUntil([&] { return !requestsTo("DELETE", QStringLiteral("/api/v3/order")).isEmpty(); },
                                   std::chrono::seconds(5));
        return spotRows();
    }

    static inline const QString kKey = QStringLiteral("id:1");
    const QVariantMap stopRow{{"platform", "Binance"},    {"accountKey", kKey},        {"symbol", "BTCUSDT"},
                              {"side", "SELL"},           {"type", "STOP_LOSS_LIMIT"}, {"orderId", 100},
                              {"clientOrderId", "old-c"}, {"price", "48900.00"},       {"stopPrice", "49000.00"},
                              {"qty", "0.010"},           {"time", kNowMs - 5000}};
};

double num(const QVariantMap &row, const char *key)
{
    return RowReaders::toDouble(row.value(QLatin1String(key)));
}

TEST_F(BinanceSpotTriggerDragTest, ADragCancelsThenPlacesTheSameOrderAtTheNewTrigger)
{
    ScriptedHttpReply deleted = ScriptedHttpReply::json(payload("rest_api_v3_order_delete.json"));
    deleted.delayMs = 300;
    rest.route("DELETE", QStringLiteral("/api/v3/order"), deleted);
    answer(QStringLiteral("order.place"), QStringLiteral("ws_spot_order_place.json"));
    // The lists fetched after the placement show the replacement, a moment later.
    ScriptedHttpReply listed = ScriptedHttpReply::json(R"([{"symbol":"BTCUSDT","orderId":12569099453,"orderListId":-1,
        "clientOrderId":"cid-spot-1","price":"48900.00","origQty":"0.010","executedQty":"0.000",
        "cummulativeQuoteQty":"0.00","status":"NEW","timeInForce":"GTC","type":"STOP_LOSS_LIMIT","side":"SELL",
        "stopPrice":"50000.00","icebergQty":"0.00","time":1700000000000,"updateTime":1700000000000,
        "isWorking":false,"workingTime":-1,"origQuoteOrderQty":"0.00","selfTradePreventionMode":"NONE"}])");
    listed.delayMs = 400;
    rest.route("GET", QStringLiteral("/api/v3/openOrders"), listed);

    auto running = start(drag(50000));
    // While the cancel is out the order stays listed at the new trigger.
    const QList<QVariantMap> during = rowsWhileCancelling();
    ASSERT_EQ(during.size(), 1);
    EXPECT_EQ(RowReaders::text(during.first().value("orderId")), QStringLiteral("100"));
    EXPECT_EQ(num(during.first(), "triggerPrice"), 50000.0);
    EXPECT_TRUE(during.first().value("__preserveDuringTradeLineResubmit").toBool());
    ASSERT_TRUE(testing_support::waitUntil([&] { return running.done(); }, std::chrono::seconds(5)));
    const OrderResult result = **running.result;
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();

    const QList<RecordedHttpRequest> deletes = requestsTo("DELETE", QStringLiteral("/api/v3/order"));
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes[0].rawQueryWithout(QStringLiteral("signature")),
              QStringLiteral("orderId=100&recvWindow=60000&symbol=BTCUSDT&timestamp=%1").arg(kServerTimeMs - 3000));
    EXPECT_TRUE(hasValidSignature(deletes[0]));

    ASSERT_EQ(framesWithMethod(QStringLiteral("order.place")), 1);
    const QJsonObject params = paramsOf(ws.frames().size() - 1);
    const QString clientId = params.value("newClientOrderId").toString();
    EXPECT_FALSE(clientId.isEmpty());
    EXPECT_EQ(signedTextOf(params),
              QStringLiteral("apiKey=%1&newClientOrderId=%2&price=48900&quantity=0.01&recvWindow=60000&side=SELL"
                             "&stopPrice=50000&symbol=BTCUSDT&timeInForce=GTC&timestamp=%3&type=STOP_LOSS_LIMIT")
                  .arg(kApiKey, clientId)
                  .arg(kServerTimeMs - 3000));
    EXPECT_TRUE(hasValidSignature(params));

    // One row for the order, under the replacement's ids, at the new trigger.
    ASSERT_EQ(spotRows().size(), 1);
    const QVariantMap row = spotRows().first();
    EXPECT_EQ(RowReaders::text(row.value("orderId")), QStringLiteral("12569099453"));
    EXPECT_EQ(num(row, "triggerPrice"), 50000.0);
    EXPECT_EQ(num(row, "price"), 48900.0);
    EXPECT_TRUE(row.value("__localOptimisticAmend").toBool());
    EXPECT_FALSE(row.value("__preserveDuringTradeLineResubmit").toBool());

    // Binance's own list then confirms the one order.
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return !requestsTo("GET", QStringLiteral("/api/v3/openOrderList")).isEmpty(); },
        std::chrono::seconds(5)));
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    ASSERT_EQ(spotRows().size(), 1);
    EXPECT_EQ(RowReaders::text(spotRows().first().value("orderId")), QStringLiteral("12569099453"));
    EXPECT_EQ(num(spotRows().first(), "triggerPrice"), 50000.0);
}

TEST_F(BinanceSpotTriggerDragTest, AnOrderBinanceNoLongerKnowsIsLookedForThenRestored)
{
    rest.route("DELETE", QStringLiteral("/api/v3/order"), ScriptedHttpReply::json(unknownOrderSent(), 400));

    std::vector<qint64> waited;
    const OrderResult result = network_test::runAdvancing(drag(50000), *clock, &waited, 1000);

    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, QStringLiteral("Binance error: -2011 Unknown order sent."));
    EXPECT_EQ(requestsTo("DELETE", QStringLiteral("/api/v3/order")).size(), 1);
    EXPECT_EQ(framesWithMethod(QStringLiteral("order.place")), 0);
    const std::vector<qint64> polls{200, 200, 200, 350, 350, 350, 350, 350};
    EXPECT_TRUE(std::search(waited.begin(), waited.end(), polls.begin(), polls.end()) != waited.end());
    // Back at its old trigger, no longer protected.
    ASSERT_EQ(spotRows().size(), 1);
    EXPECT_EQ(num(spotRows().first(), "triggerPrice"), 49000.0);
    EXPECT_FALSE(spotRows().first().value("__preserveDuringTradeLineResubmit").toBool());
}

TEST_F(BinanceSpotTriggerDragTest, AnUnansweredReplacementIsNeverPlacedAgain)
{
    rest.route("DELETE", QStringLiteral("/api/v3/order"),
               ScriptedHttpReply::json(payload("rest_api_v3_order_delete.json")));
    rest.route("GET", QStringLiteral("/api/v3/order"), ScriptedHttpReply::json(orderNotFound(), 400));

    const OrderResult result = runPastReplyWait(drag(50000));

    EXPECT_TRUE(result.isOutcomeUnknown()) << result.code().toStdString();
    EXPECT_EQ(framesWithMethod(QStringLiteral("order.place")), 1);
    EXPECT_TRUE(requestsTo("POST", QStringLiteral("/api/v3/order")).isEmpty());
    // The old order is gone; no row stands for a replacement that may not
    // exist, and the open orders are fetched so it shows if it does.
    EXPECT_TRUE(spotRows().isEmpty());
    EXPECT_TRUE(
        testing_support::waitUntil([&] { return !requestsTo("GET", QStringLiteral("/api/v3/openOrders")).isEmpty(); },
                                   std::chrono::seconds(5)));
}

} // namespace
