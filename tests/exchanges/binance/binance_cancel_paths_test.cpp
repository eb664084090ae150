// The order service's cancel paths with the real Binance adapters against
// the harness: a futures entry with its legs, a spot order list, and a list
// member cancelled alone.
#include "exchanges/binance/orders/binance_futures_adapter.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/exchanges/binance/binance_spot_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace binance_test;

class BinanceCancelPathsTest : public BinanceSpotHarness {
protected:
    void SetUp() override
    {
        BinanceSpotHarness::SetUp();
        cache = static_cast<FakeAccountCache *>(
            &ServiceLocator::instance().put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        cache->accounts.set({QVariantMap{
            {"id", "1"}, {"platform", "Binance"}, {"name", "Main"}, {"apiKey", kApiKey}, {"apiSecret", kApiSecret}}});
        orders->registerAdapter(std::make_shared<BinanceFuturesAdapter>(), OrderMarketType::futures);
        orders->registerAdapter(std::make_shared<BinanceSpotAdapter>(), OrderMarketType::spot);
    }

    static QVariantMap spotListRow(const QString &orderId, const QString &clientId, const QString &type)
    {
        return {{"platform", "Binance"},         {"accountKey", kKey},
                {"symbol", "BTCUSDT"},           {"orderId", orderId},
                {"clientOrderId", clientId},     {"orderListId", 629},
                {"listClientOrderId", "x_list"}, {"type", type},
                {"binanceSpotOrderList", true}};
    }

    static inline const QString kKey = QStringLiteral("id:1");
    FakeAccountCache *cache = nullptr;
};

TEST_F(BinanceCancelPathsTest, ASpotListMemberCancelsTheWholeListOnce)
{
    rest.route("DELETE", QStringLiteral("/api/v3/orderList"),
               ScriptedHttpReply::json(payload("rest_api_v3_order_list_delete.json")));
    const QVariantMap main = spotListRow("24", "x_main", "LIMIT");
    orders->spotOpenOrders.set(
        {main, spotListRow("25", "x_sl", "STOP_LOSS"), spotListRow("26", "x_tp", "TAKE_PROFIT")});

    const OrderResult result = run(orders->cancelSpotOrderByAccountKey(kKey, main));

    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    EXPECT_EQ(result.requestId, QStringLiteral("629"));
    const QList<RecordedHttpRequest> deletes = requestsTo("DELETE", QStringLiteral("/api/v3/orderList"));
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes[0].rawQueryWithout(QStringLiteral("signature")),
              QStringLiteral("orderListId=629&recvWindow=60000&symbol=BTCUSDT&timestamp=%1").arg(kServerTimeMs - 3000));
    EXPECT_TRUE(hasValidSignature(deletes[0]));
    EXPECT_TRUE(orders->spotOpenOrders.value().isEmpty());
    EXPECT_TRUE(requestsTo("DELETE", QStringLiteral("/api/v3/order")).isEmpty());
}

TEST_F(BinanceCancelPathsTest, ARefusedListCancelChangesNothingAndCancelsNoSingleOrder)
{
    rest.route("DELETE", QStringLiteral("/api/v3/orderList"),
               ScriptedHttpReply::json(R"({"code":-2011,"msg":"Order list does not exist."})", 400));
    const QVariantMap main = spotListRow("24", "x_main", "LIMIT");
    orders->spotOpenOrders.set({main, spotListRow("25", "x_sl", "STOP_LOSS")});

    const OrderResult result = run(orders->cancelSpotOrderByAccountKey(kKey, main));

    EXPECT_EQ(result.code(), QStringLiteral("cancel-binance-spot-order-list-failed"));
    EXPECT_EQ(result.message, QStringLiteral("Binance error: -2011 Order list does not exist."));
    EXPECT_EQ(orders->spotOpenOrders.value().size(), 2);
    EXPECT_TRUE(requestsTo("DELETE", QStringLiteral("/api/v3/order")).isEmpty());
}

TEST_F(BinanceCancelPathsTest, DisableGroupedCancelCancelsTheOneMember)
{
    rest.route("DELETE", QStringLiteral("/api/v3/order"),
               ScriptedHttpReply::json(payload("rest_api_v3_order_delete.json")));
    QVariantMap sl = spotListRow("25", "x_sl", "STOP_LOSS");
    orders->spotOpenOrders.set({spotListRow("24", "x_main", "LIMIT"), sl});
    sl.insert("disableGroupedCancel", true);

    const OrderResult result = run(orders->cancelSpotOrderByAccountKey(kKey, sl));

    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    EXPECT_EQ(result.requestId, QStringLiteral("4"));
    EXPECT_TRUE(requestsTo("DELETE", QStringLiteral("/api/v3/orderList")).isEmpty());
    const QList<RecordedHttpRequest> deletes = requestsTo("DELETE", QStringLiteral("/api/v3/order"));
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes[0].rawQueryValue("orderId"), QStringLiteral("25"));
    ASSERT_EQ(orders->spotOpenOrders.value().size(), 1);
    EXPECT_EQ(orders->spotOpenOrders.value().first().value("orderId").toString(), QStringLiteral("24"));
}

TEST_F(BinanceCancelPathsTest, AFuturesLegThatStaysListedMakesThePartialFailureVisible)
{
    ws.addResponder([](const RecordedWsFrame &frame) {
        const QJsonObject params = frame.json().value("params").toObject();
        if (method(frame) == QLatin1String("order.cancel"))
            return QList{replyTo(frame, futuresCancelReplyOfTheTests())};
        if (params.value("algoId").toString() == QLatin1String("12"))
            return QList{replyTo(frame, socketUnknownOrder())};
        return QList{
            ScriptedWsFrame::json({{"id", frame.json().value("id")},
                                   {"status", 200},
                                   {"result", QJsonObject{{"algoId", 13}, {"code", "200"}, {"msg", "success"}}}})};
    });
    const auto leg = [](const QString &suffix, const QString &id, bool algo) {
        QVariantMap row{{"platform", "Binance"}, {"accountKey", kKey}, {"symbol", "BTCUSDT"}, {"side", "BUY"}};
        row.insert(algo ? "algoId" : "orderId", id);
        row.insert(algo ? "clientAlgoId" : "clientOrderId", "lm_otsl_1700_" + suffix);
        row.insert("type", algo ? (suffix == QLatin1String("tp") ? "TAKE_PROFIT_MARKET" : "STOP_MARKET") : "LIMIT");
        if (algo)
            row.insert("isAlgo", true);
        return row;
    };
    const QVariantMap main = leg("main", "11", false);
    orders->futuresOpenOrders.set({main, leg("tp", "12", true), leg("sl", "13", true)});

    const OrderResult result = run(orders->cancelFuturesOrderByAccountKey(kKey, main));

    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.code(), QStringLiteral("cancel-group-failed"));
    EXPECT_EQ(result.message, QStringLiteral("Grouped cancel partially failed (2/3): Unknown order sent."));
    EXPECT_EQ(framesWithMethod(QStringLiteral("algoOrder.cancel")), 2);
    EXPECT_EQ(framesWithMethod(QStringLiteral("order.cancel")), 1);
    ASSERT_EQ(orders->futuresOpenOrders.value().size(), 1);
    EXPECT_EQ(orders->futuresOpenOrders.value().first().value("algoId").toString(), QStringLiteral("12"));
}

} // namespace
