#include "core/orders/service/order_service.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/exchanges/binance/binance_futures_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace binance_test;

// Orders placed the way the screens and strategies place them: through the
// order service, by account key.
class BinanceFuturesThroughOrderServiceTest : public BinanceFuturesHarness {
protected:
    void SetUp() override
    {
        BinanceFuturesHarness::SetUp();
        auto &locator = ServiceLocator::instance();
        accounts = static_cast<FakeAccountCache *>(
            &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        accounts->accounts.set(
            {{{"id", "7"}, {"platform", "Binance"}, {"name", "Main"}, {"apiKey", kApiKey}, {"apiSecret", kApiSecret}}});
        orders = &locator.put<OrderService>(std::make_unique<OrderService>());
    }

    FakeAccountCache *accounts = nullptr;
    OrderService *orders = nullptr;
};

TEST_F(BinanceFuturesThroughOrderServiceTest, MarketLimitAndConditionalOrdersReachBinanceSigned)
{
    ws.addResponder([](const RecordedWsFrame &frame) {
        return QList{
            replyTo(frame, method(frame) == "algoOrder.place" ? "ws_algo_order_place.json" : "ws_order_place.json")};
    });
    FuturesOrder market;
    market.type = OrderTypeKind::market;
    market.price.reset();
    market.clientOrderId = QStringLiteral("cid-market");
    FuturesOrder conditional;
    conditional.type = OrderTypeKind::marketStopLoss;
    conditional.side = OrderSide::sell;
    conditional.triggerPrice = 60000.0;
    conditional.clientOrderId = QStringLiteral("cid-stop");

    DebugCapture debug;
    for (const FuturesOrder &order : {market, FuturesOrder{}, conditional}) {
        const OrderResult result = run(orders->submitOrderByAccountKey(QStringLiteral("id:7"), order.request()));
        EXPECT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
        EXPECT_EQ(result.platform, QStringLiteral("Binance"));
    }
    ASSERT_EQ(ws.frames().size(), 3);
    EXPECT_EQ(method(ws.frames()[0]), QStringLiteral("order.place"));
    EXPECT_EQ(paramsOf(0).value("quantity").toString(), QStringLiteral("0.02"));
    EXPECT_EQ(paramsOf(1).value("price").toString(), QStringLiteral("65000.5"));
    EXPECT_EQ(method(ws.frames()[2]), QStringLiteral("algoOrder.place"));
    EXPECT_EQ(paramsOf(2).value("clientAlgoId").toString(), QStringLiteral("cid-stop"));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(hasValidSignature(paramsOf(i))) << i;
    EXPECT_EQ(ws.connectionCount(), 1); // one socket per account
    // The order socket is keyed by the account.
    EXPECT_TRUE(WebSocketService::to().keys().contains(QStringLiteral("order_ws_Binance_futures_id:7")));
    for (const QString &line : debug.lines())
        EXPECT_FALSE(line.contains(kApiSecret)) << line.toStdString();
}

TEST_F(BinanceFuturesThroughOrderServiceTest, AnUnansweredOrderComesBackAsUnknownAndIsSentOnce)
{
    rest.route("GET", QStringLiteral("/fapi/v1/order"), ScriptedHttpReply::json(orderNotFound(), 400));
    const OrderResult result = runPastReplyWait(
        orders->submitOrderByAccountKey(QStringLiteral("id:7"), FuturesOrder{}.request()));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.code(), QStringLiteral("order-outcome-unknown"));
    EXPECT_EQ(result.raw->value("clientOrderId").toString(), QStringLiteral("cid-limit-1"));
    EXPECT_EQ(framesWithMethod(QStringLiteral("order.place")), 1);
    EXPECT_TRUE(requestsTo("POST", QStringLiteral("/fapi/v1/order")).isEmpty());
    // The unknown outcome starts a refresh; it ends before the services do.
    EXPECT_TRUE(testing_support::waitUntil([&] {
        return !requestsTo("GET", QStringLiteral("/fapi/v1/openOrders")).isEmpty()
               && !requestsTo("GET", QStringLiteral("/fapi/v3/positionRisk")).isEmpty();
    }));
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(100));
}

TEST_F(BinanceFuturesThroughOrderServiceTest, TheBinanceFuturesAdapterIsRegistered)
{
    const std::shared_ptr<OrderPlatformAdapter> adapter = orders->adapterOf(QStringLiteral(" binance "),
                                                                            OrderMarketType::futures);
    ASSERT_TRUE(adapter);
    EXPECT_TRUE(std::dynamic_pointer_cast<BinanceFuturesAdapter>(adapter));
    EXPECT_EQ(adapter->platform(), QStringLiteral("Binance"));
}

// Every debug line of a busy session: placements over both paths, an
// unknown outcome, cancels and a change. None holds the secret or a signature.
TEST_F(BinanceFuturesThroughOrderServiceTest, NoDebugLineHoldsTheSecretOrASignature)
{
    DebugCapture debug;
    auto calls = std::make_shared<int>(0);
    ws.addResponder([calls](const RecordedWsFrame &frame) {
        ++*calls;
        if (method(frame) == "order.place" && *calls == 1)
            return QList{replyTo(frame, socketUnknownMethod())};
        if (method(frame) == "order.modify")
            return QList{replyTo(frame, socketTimestampOutsideWindow())};
        return QList{replyTo(frame, socketUnknownOrder())};
    });
    rest.route("POST", QStringLiteral("/fapi/v1/order"),
               ScriptedHttpReply::json(R"({"code":-2019,"msg":"Margin is insufficient."})", 400));

    run(orders->submitOrderByAccountKey(QStringLiteral("id:7"), FuturesOrder{}.request()));
    run(orders->submitOrderByAccountKey(QStringLiteral("id:7"), FuturesOrder{}.request()));
    BinanceFuturesAdapter::LimitChange change;
    change.orderId = QStringLiteral("1");
    change.price = 64000;
    change.quantity = 0.05;
    change.symbol = QStringLiteral("BTCUSDT");
    run(adapter.modifyFuturesLimitOrderByWs(account(), change));
    run(adapter.cancelOrderByContext(account(), {{"symbol", "BTCUSDT"}, {"orderId", 1}}, *binance));

    QStringList signatures;
    for (const RecordedWsFrame &frame : ws.frames())
        signatures << frame.json().value("params").toObject().value("signature").toString();
    for (const RecordedHttpRequest &request : rest.requests())
        if (!request.rawQueryValue(QStringLiteral("signature")).isEmpty())
            signatures << request.rawQueryValue(QStringLiteral("signature"));
    ASSERT_GE(signatures.size(), 5);
    ASSERT_FALSE(debug.lines().isEmpty());
    for (const QString &line : debug.lines()) {
        EXPECT_FALSE(line.contains(kApiSecret)) << line.toStdString();
        for (const QString &signature : signatures)
            EXPECT_FALSE(line.contains(signature)) << line.toStdString();
    }
}

} // namespace
