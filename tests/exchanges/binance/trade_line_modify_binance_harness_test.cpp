// Binance drags through the real order service and connector against the
// harness: the frames that reach the exchange's order socket.
#include "exchanges/binance/modify/binance_trade_line_modify.h"
#include "tests/core/orders/order_test_support.h"
#include "tests/exchanges/binance/binance_futures_test_support.h"

#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace binance_test;

class BinanceModifyHarnessTest : public BinanceFuturesHarness {
protected:
    void SetUp() override
    {
        BinanceFuturesHarness::SetUp();
        auto &locator = ServiceLocator::instance();
        accounts = static_cast<FakeAccountCache *>(
            &locator.put<AccountCache, FakeAccountCache>(std::make_unique<FakeAccountCache>()));
        accounts->accounts.set(
            {{{"id", "7"}, {"platform", "Binance"}, {"apiKey", kApiKey}, {"apiSecret", kApiSecret}}});
        orders = &locator.put<OrderService>(std::make_unique<OrderService>());
    }

    QList<QJsonObject> paramsWithMethod(const QString &name) const
    {
        QList<QJsonObject> found;
        for (const RecordedWsFrame &frame : ws.frames())
            if (method(frame) == name)
                found.append(frame.json().value(QStringLiteral("params")).toObject());
        return found;
    }

    const QString key = QStringLiteral("id:7");
    FakeAccountCache *accounts = nullptr;
    OrderService *orders = nullptr;
};

TEST_F(BinanceModifyHarnessTest, ATakeProfitDragCancelsTheAlgoOrderThenPlacesItsReplacement)
{
    answer(QStringLiteral("algoOrder.cancel"), QStringLiteral("ws_algo_order_cancel.json"));
    answer(QStringLiteral("algoOrder.place"), QStringLiteral("ws_algo_order_place.json"));
    const QVariantMap takeProfit{{"platform", "Binance"},    {"accountKey", key},      {"symbol", "BTCUSDT"},
                                 {"side", "SELL"},           {"positionSide", "LONG"}, {"type", "TAKE_PROFIT_MARKET"},
                                 {"reduceOnly", true},       {"isAlgo", true},         {"algoId", 123},
                                 {"clientAlgoId", "grp_tp"}, {"baseQty", "0.05"},      {"takeProfitPrice", 70000.0}};
    orders->futuresOpenOrders.set({takeProfit});

    TradeLineTpSlChange change;
    change.account = *orders->findAccount(key);
    change.accountKey = key;
    change.takeProfit = true;
    change.row = takeProfit;
    change.symbol = QStringLiteral("BTCUSDT");
    change.newPrice = 72000;
    change.platform = QStringLiteral("Binance");
    const OrderResult result = run(BinanceTradeLineModify::modifyTpSl(TradeLineTarget::futuresOpenOrder, change));
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();

    QStringList methods;
    for (const RecordedWsFrame &frame : ws.frames())
        methods << method(frame);
    EXPECT_EQ(methods, (QStringList{"algoOrder.cancel", "algoOrder.place"}));
    const QJsonObject cancel = paramsWithMethod(QStringLiteral("algoOrder.cancel")).value(0);
    EXPECT_EQ(cancel.value("algoId").toString(), QStringLiteral("123"));
    const QJsonObject place = paramsWithMethod(QStringLiteral("algoOrder.place")).value(0);
    EXPECT_EQ(signedTextOf(place).toStdString(),
              QStringLiteral("algoType=CONDITIONAL&apiKey=%1&clientAlgoId=grp_tp&newClientOrderId=%2&positionSide=LONG"
                             "&quantity=0.05&recvWindow=60000&reduceOnly=true&side=SELL&symbol=BTCUSDT&timestamp=%3"
                             "&triggerPrice=72000&type=TAKE_PROFIT_MARKET")
                  .arg(kApiKey, place.value("newClientOrderId").toString()) // the adapter's lookup id
                  .arg(place.value("timestamp").toInteger())
                  .toStdString());
    EXPECT_TRUE(hasValidSignature(cancel));
    EXPECT_TRUE(hasValidSignature(place));
}

TEST_F(BinanceModifyHarnessTest, ALimitDragIsOneOrderModifyAndMovesTheRow)
{
    answer(QStringLiteral("order.modify"), futuresModifyReplyOfTheTests());
    const QVariantMap limit{{"platform", "Binance"}, {"accountKey", key}, {"symbol", "BTCUSDT"},
                            {"orderId", 325078477},  {"side", "BUY"},     {"positionSide", "LONG"},
                            {"type", "LIMIT"},       {"price", 63000.0},  {"baseQty", 0.05},
                            {"status", "NEW"}};
    orders->futuresOpenOrders.set({limit});

    TradeLineLimitModifyContext context;
    context.accountKey = key;
    context.account = *orders->findAccount(key);
    context.row = limit;
    context.newPrice = 64000;
    context.isFutures = true;
    context.symbol = QStringLiteral("BTCUSDT");
    context.platform = QStringLiteral("Binance");
    context.platformUpper = QStringLiteral("BINANCE");
    context.quantity = 0.05;
    context.side = OrderSide::buy;
    context.positionSide = QStringLiteral("LONG");
    context.timeInForce = QStringLiteral("GTC");
    const TradeLineFastPathResult fast = run(BinanceTradeLineModify::tryFastModify(context));
    ASSERT_TRUE(fast.handled);
    ASSERT_TRUE(fast.result->success) << fast.result->message.value_or(QString()).toStdString();

    ASSERT_EQ(ws.frames().size(), 1);
    EXPECT_EQ(method(ws.frames()[0]), QStringLiteral("order.modify"));
    EXPECT_EQ(signedTextOf(paramsOf(0)),
              QStringLiteral("apiKey=%1&orderId=325078477&origType=LIMIT&positionSide=LONG&price=64000&quantity=0.05"
                             "&recvWindow=60000&side=BUY&symbol=BTCUSDT&timestamp=%2")
                  .arg(kApiKey)
                  .arg(paramsOf(0).value("timestamp").toInteger()));
    EXPECT_TRUE(hasValidSignature(paramsOf(0)));
    const QVariantMap row = orders->futuresOpenOrders.value().first();
    EXPECT_EQ(row.value("price").toDouble(), 64000.0);
    EXPECT_EQ(row.value("baseQty").toDouble(), 0.05); // the reply's "origQty"
    EXPECT_EQ(row.value("updateTime").toLongLong(), 1702555534435);
}

// The order socket drops right after the change went out: the drag is not
// turned into a cancel and a new order; the order is read and the trader
// told the change is being confirmed.
TEST_F(BinanceModifyHarnessTest, ALimitDragWhoseSocketDropsIsNeverReplacedByACancelAndANewOrder)
{
    ws.addResponder([this](const RecordedWsFrame &frame) {
        if (method(frame) == QLatin1String("order.modify"))
            QTimer::singleShot(0, &ws, [this] { ws.dropAll(); });
        return QList<ScriptedWsFrame>();
    });
    rest.route("GET", QStringLiteral("/fapi/v1/order"),
               ScriptedHttpReply::json(R"({"code":-2013,"msg":"Order does not exist."})", 400));
    const QVariantMap limit{{"platform", "Binance"}, {"accountKey", key}, {"symbol", "BTCUSDT"},
                            {"orderId", 325078477},  {"side", "BUY"},     {"type", "LIMIT"},
                            {"price", 63000.0},      {"baseQty", 0.05},   {"status", "NEW"}};
    orders->futuresOpenOrders.set({limit});

    TradeLineLimitModifyContext context;
    context.accountKey = key;
    context.account = *orders->findAccount(key);
    context.row = limit;
    context.newPrice = 64000;
    context.isFutures = true;
    context.symbol = QStringLiteral("BTCUSDT");
    context.platform = QStringLiteral("Binance");
    context.platformUpper = QStringLiteral("BINANCE");
    context.quantity = 0.05;
    context.side = OrderSide::buy;
    context.timeInForce = QStringLiteral("GTC");
    auto running = start(BinanceTradeLineModify::tryFastModify(context));
    ASSERT_TRUE(testing_support::waitUntil([&] { return running.done(); }, std::chrono::seconds(5)));
    const TradeLineFastPathResult fast = **running.result;
    ASSERT_TRUE(fast.handled);
    EXPECT_TRUE(fast.result->isOutcomeUnknown());
    EXPECT_EQ(fast.result->message, QStringLiteral("Change sent, confirming…"));

    QStringList methods;
    for (const RecordedWsFrame &frame : ws.frames())
        methods << method(frame);
    EXPECT_EQ(methods, (QStringList{"order.modify"}));
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/fapi/v1/order")).size(), 1);
    for (const RecordedHttpRequest &request : rest.requests())
        EXPECT_TRUE(request.method == "GET") << request.method.toStdString() << ' ' << request.path.toStdString();
    for (const QVariantMap &row : orders->futuresOpenOrders.value()) // never shown moved on a guess
        EXPECT_NE(row.value("price").toDouble(), 64000.0);
}

} // namespace
