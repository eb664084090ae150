// The Bybit spot order adapter against the harness: the exact order map,
// quote-amount market buys, the minimum order value, the stop-order retries,
// unanswered orders looked up by "orderLinkId", cancels and the REST amend.
#include "core/i18n/translation.h"
#include "exchanges/bybit/orders/bybit_spot_adapter.h"
#include "tests/exchanges/bybit/bybit_trade_test_support.h"

#include <limits>

namespace {

using namespace bybit_test;
using Reply = BybitTradeVenue::Reply;

OrderRequest spotOrder(OrderTypeKind type, OrderSide side, double quantity, OrderRequest::Fields fields = {})
{
    fields.platform = QStringLiteral("ByBit");
    fields.symbol = fields.symbol.isEmpty() ? QStringLiteral("BTCUSDT") : fields.symbol;
    fields.marketType = OrderMarketType::spot;
    fields.side = side;
    fields.type = type;
    fields.quantity = quantity;
    return OrderRequest(std::move(fields));
}

QJsonObject orderOf(const OrderRequest &request)
{
    return QJsonDocument::fromJson(BybitSpotAdapter::buildOrderJson(request)).object();
}

class BybitSpotAdapterTest : public BybitTradeHarness<BybitSpotAdapter> {
protected:
    QList<QJsonObject> orderFrames() const { return venue->framesWithOp(QStringLiteral("order.create")); }
};

TEST_F(BybitSpotAdapterTest, OrderMapsCarryWhatEachTypeNeeds)
{
    OrderRequest::Fields quote;
    quote.extra = {{"normalizedFromQuote", true}, {"inputQuantity", 25}};
    quote.clientOrderId = QStringLiteral("cid-1");
    EXPECT_EQ(
        BybitSpotAdapter::buildOrderJson(spotOrder(OrderTypeKind::market, OrderSide::buy, 0.0004, quote)),
        R"({"category":"spot","symbol":"BTCUSDT","side":"Buy","orderType":"Market","qty":"25","marketUnit":"quoteCoin","orderLinkId":"cid-1"})");
    EXPECT_EQ(orderOf(spotOrder(OrderTypeKind::market, OrderSide::sell, 0.5, quote)).value("marketUnit").toString(),
              "baseCoin");

    OrderRequest::Fields limit;
    limit.price = 101.23;
    limit.timeInForce = QStringLiteral("PostOnly");
    limit.extra = {{"tp_trigger_price", "105.5"}};
    const QJsonObject limitOrder = orderOf(spotOrder(OrderTypeKind::limit, OrderSide::buy, 0.1, limit));
    EXPECT_EQ(limitOrder.value("price").toString(), "101.23");
    EXPECT_EQ(limitOrder.value("timeInForce").toString(), "PostOnly");
    EXPECT_FALSE(limitOrder.contains("marketUnit"));
    EXPECT_EQ(limitOrder.value("takeProfit").toString(), "105.5");
    EXPECT_EQ(limitOrder.value("tpOrderType").toString(), "Market");

    OrderRequest::Fields stop;
    stop.price = 100.0;
    stop.triggerPrice = 110.0;
    stop.extra = {{"bybitSpotOrderFilter", "TPSLORDER"}, {"bybitTriggerDirection", " 2 "}, {"tp_trigger_price", 120}};
    const QJsonObject stopOrder = orderOf(spotOrder(OrderTypeKind::limitStopLoss, OrderSide::buy, 0.1, stop));
    EXPECT_EQ(stopOrder.value("orderFilter").toString(), "tpslOrder");
    EXPECT_EQ(stopOrder.value("triggerDirection").toInt(), 2);
    EXPECT_FALSE(stopOrder.contains("takeProfit"));
    stop.extra = {{"bybitTriggerDirection", 3}};
    EXPECT_FALSE(
        orderOf(spotOrder(OrderTypeKind::marketStopLoss, OrderSide::buy, 0.1, stop)).contains("triggerDirection"));
    EXPECT_EQ(
        orderOf(spotOrder(OrderTypeKind::marketStopLoss, OrderSide::buy, 0.1, stop)).value("orderFilter").toString(),
        "StopOrder");
}

TEST_F(BybitSpotAdapterTest, SizingAndTheMinimumOrderValue)
{
    const BybitSymbolMeta meta{0.001, 0.001, 0.01, std::nullopt, 5.0};
    OrderRequest::Fields limit;
    limit.price = 101.239;
    const OrderRequest sized = BybitSpotAdapter::applySymbolMeta(meta, spotOrder(OrderTypeKind::limit, OrderSide::buy,
                                                                                 0.12345, limit));
    EXPECT_DOUBLE_EQ(sized.quantity(), 0.123);
    EXPECT_DOUBLE_EQ(*sized.price(), 101.23);
    EXPECT_DOUBLE_EQ(BybitSpotAdapter::applySymbolMeta(meta, spotOrder(OrderTypeKind::market, OrderSide::buy, 0.0004))
                         .quantity(),
                     0.0004);

    const OrderResult nan = submit(
        spotOrder(OrderTypeKind::market, OrderSide::buy, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(nan.success);
    EXPECT_TRUE(orderFrames().isEmpty());
}

TEST_F(BybitSpotAdapterTest, ARefusedTradeSocketLoginSendsNoOrderAndSaysSo)
{
    venue->refuseAuth = true;
    for (const auto &[locale, text] : {std::pair{"en_US", "Bybit trade WS authentication failed"},
                                       std::pair{"zh_CN", "Bybit 交易 WebSocket 鉴权失败"}}) {
        Translation::setCurrentLocale(QString::fromLatin1(locale));
        const OrderResult refused = submit(spotOrder(OrderTypeKind::market, OrderSide::sell, 0.5));
        EXPECT_FALSE(refused.success);
        EXPECT_EQ(refused.message.value_or(QString()), QString::fromUtf8(text)) << locale;
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    EXPECT_TRUE(orderFrames().isEmpty());
    EXPECT_TRUE(requestsTo(QStringLiteral("/v5/order/create")).isEmpty());
}

// With our clock 5 s ahead of Bybit's, the login's expiry and the order's
// timestamp come from Bybit's clock.
TEST_F(BybitSpotAdapterTest, TheLoginAndTheOrderCarryBybitsClock)
{
    learnServerClockBehindBy(5'000);
    const qint64 serverMs = clock->nowMs() - 5'000;
    ASSERT_TRUE(submit(spotOrder(OrderTypeKind::market, OrderSide::sell, 0.5)).success);
    const QList<QJsonObject> logins = venue->framesWithOp(QStringLiteral("auth"));
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins[0].value("args").toArray()[1].toInteger(), serverMs + 10'000);
    ASSERT_EQ(orderFrames().size(), 1);
    EXPECT_EQ(orderFrames()[0].value("header").toObject().value("X-BAPI-TIMESTAMP").toString(),
              QString::number(serverMs));
}

TEST_F(BybitSpotAdapterTest, AcceptedRefusedAndUnansweredOrders)
{
    EXPECT_TRUE(submit(spotOrder(OrderTypeKind::market, OrderSide::sell, 0.5)).success);
    venue->createReply = Reply::refuse;
    const OrderResult refused = submit(spotOrder(OrderTypeKind::market, OrderSide::sell, 0.5));
    EXPECT_EQ(refused.message.value_or(QString()),
              QStringLiteral("Bybit error: 110007 Available balance is insufficient"));
    EXPECT_EQ(orderFrames().size(), 2);

    // Silence: looked up by orderLinkId with category spot, never sent again.
    runTask(adapter.warmupConnection(account, OrderMarketType::spot));
    venue->createReply = Reply::silent;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [this] { clock->advance(std::chrono::seconds(1)); });
    ticker.start(5);
    OrderRequest::Fields fields;
    fields.clientOrderId = QStringLiteral("cid-spot-1");
    const OrderResult silent = runTask(
        adapter.submitOrder(account, spotOrder(OrderTypeKind::market, OrderSide::sell, 0.5, fields)));
    EXPECT_TRUE(silent.isOutcomeUnknown());
    EXPECT_EQ(orderFrames().size(), 3);
    const QList<RecordedHttpRequest> lookups = requestsTo(QStringLiteral("/v5/order/realtime"));
    ASSERT_FALSE(lookups.isEmpty());
    EXPECT_EQ(lookups[0].query().queryItemValue(QStringLiteral("category")), QStringLiteral("spot"));
    EXPECT_EQ(lookups[0].query().queryItemValue(QStringLiteral("orderLinkId")), QStringLiteral("cid-spot-1"));
}

TEST_F(BybitSpotAdapterTest, StopOrdersRefusedForAParameterTryTheOtherFilterAndDirection)
{
    OrderRequest::Fields stop;
    stop.triggerPrice = 110.0;
    stop.extra = {{"liveReferencePrice", 100}};
    const OrderRequest sent = spotOrder(OrderTypeKind::marketStopLoss, OrderSide::buy, 0.1, stop);
    const QVariantMap refusal{{"retCode", 10001}, {"retMsg", "params error"}};
    const QList<OrderRequest> candidates = BybitSpotAdapter::stopRetryCandidates(sent, refusal,
                                                                                 "Bybit error: 10001 params error");
    ASSERT_EQ(candidates.size(), 3);
    const auto described = [](const OrderRequest &request) {
        return request.extra().value("bybitSpotOrderFilter").toString() + "|"
               + request.extra().value("bybitTriggerDirection").toString();
    };
    EXPECT_EQ(described(candidates[0]), "tpslOrder|");
    EXPECT_EQ(described(candidates[1]), "StopOrder|1");
    EXPECT_EQ(described(candidates[2]), "tpslOrder|1");
    EXPECT_TRUE(BybitSpotAdapter::stopRetryCandidates(sent, refusal, "Insufficient balance").isEmpty());
    EXPECT_TRUE(BybitSpotAdapter::stopRetryCandidates(sent, {{"retCode", 170131}}, "something else").isEmpty());
    EXPECT_FALSE(BybitSpotAdapter::stopRetryCandidates(sent, {{"retCode", 10002}}, "something else").isEmpty());

    // Over the socket: every retry follows a refusal and carries "_retry<n>".
    venue->createReply = Reply::refuse;
    venue->refusal = tradeSocketExpectFalling();
    venue->refuseOnce = true;
    EXPECT_TRUE(submit(sent).success);
    const QList<QJsonObject> frames = orderFrames();
    ASSERT_EQ(frames.size(), 2);
    EXPECT_TRUE(frames[1].value("reqId").toString().endsWith("_retry1"));
    EXPECT_EQ(frames[1].value("args").toArray()[0].toObject().value("orderFilter").toString(), "tpslOrder");
}

// An unanswered spot cancel is settled by Bybit's record (category spot),
// never by a second cancel over REST.
TEST_F(BybitSpotAdapterTest, AnUnansweredCancelIsSettledByTheOrderRecord)
{
    runTask(adapter.warmupConnection(account, OrderMarketType::spot));
    venue->cancelReply = Reply::silent;
    venue->lookupStatus = QStringLiteral("Cancelled");
    venue->lookupFinds(true);
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [this] { clock->advance(std::chrono::seconds(1)); });
    ticker.start(5);
    const QVariantMap row{{"symbol", "BTCUSDT"}, {"orderId", "1321003749386327552"}};
    const QVariantMap result = runTask(adapter.cancelOrderByContext(account, row, *bybit));
    EXPECT_TRUE(result.value("success").toBool());
    EXPECT_TRUE(result.value("outcomeReconciled").toBool());
    EXPECT_EQ(venue->framesWithOp(QStringLiteral("order.cancel")).size(), 1);
    EXPECT_TRUE(requestsTo(QStringLiteral("/v5/order/cancel")).isEmpty());
    const QList<RecordedHttpRequest> lookups = requestsTo(QStringLiteral("/v5/order/realtime"));
    ASSERT_FALSE(lookups.isEmpty());
    EXPECT_EQ(lookups[0].query().queryItemValue(QStringLiteral("category")), QStringLiteral("spot"));
}

TEST_F(BybitSpotAdapterTest, CancelsAndAmends)
{
    QVariantMap row{{"symbol", "BTCUSDT"},
                    {"orderId", "1321003749386327552"},
                    {"planType", "STOP_LOSS"},
                    {"isPlan", true}};
    EXPECT_TRUE(runTask(adapter.cancelOrderByContext(account, row, *bybit)).value("success").toBool());
    const QJsonObject args =
        venue->framesWithOp(QStringLiteral("order.cancel")).first().value("args").toArray()[0].toObject();
    EXPECT_EQ(args.value("category").toString(), "spot");
    EXPECT_EQ(args.value("orderFilter").toString(), "tpslOrder");
    venue->cancelNotFound = true;
    EXPECT_FALSE(runTask(adapter.cancelOrderByContext(account, row, *bybit)).value("success").toBool());
    EXPECT_EQ(
        runTask(adapter.cancelOrderByContext(account, {{"symbol", "BTCUSDT"}}, *bybit)).value("message").toString(),
        QStringLiteral("Missing order identifier"));

    // The amend: no known tick sends the price as entered; "retCode" 0.0 is success.
    rest.handle("POST", QStringLiteral("/v5/order/amend"),
                signedReply(R"({"retCode":0.0,"retMsg":"OK","result":{"orderId":"1321003749386327552"}})"));
    const QVariantMap amended = runTask(
        bybit->amendSpotOrderByMap(SecretText(kApiKey), SecretText(kApiSecret),
                                   {{"symbol", "BTCUSDT"}, {"orderId", "1321003749386327552"}, {"tpTriggerBy", "mark"}},
                                   {.price = 0.8765, .takeProfit = 0.95, .stopLoss = 0.0}));
    EXPECT_TRUE(amended.value("success").toBool()) << amended.value("message").toString().toStdString();
    const QList<RecordedHttpRequest> amends = requestsTo(QStringLiteral("/v5/order/amend"));
    ASSERT_EQ(amends.size(), 1);
    EXPECT_EQ(
        amends[0].body,
        R"({"category":"spot","symbol":"BTCUSDT","orderId":"1321003749386327552","price":"0.8765","takeProfit":"0.95","tpTriggerBy":"MarkPrice","stopLoss":"0"})");
    EXPECT_DOUBLE_EQ(amended.value("__effectiveStopLossPrice").toDouble(), 0.0);
}

// An amend whose answer was cut off may have moved the order: it is never
// sent again; Bybit's record settles it (at the new price: applied; at
// another: not applied), and without a record the outcome stays unknown.
TEST_F(BybitSpotAdapterTest, ACutAmendIsSettledByBybitsRecordNeverSentAgain)
{
    struct Case {
        bool recordFound;
        double price;
        bool success;
        bool reconciled;
        bool unknown;
    };
    const Case cases[] = {
        {true, 1600.0, true, true, false}, // the record's price is the new one
        {true, 1500.0, false, true, false},
        {false, 1600.0, false, false, true},
    };
    rest.route("POST", QStringLiteral("/v5/order/amend"), ScriptedHttpReply::drop());
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.price) + (c.recordFound ? " found" : " not found"));
        rest.clearRequests();
        venue->lookupFinds(c.recordFound);
        const QVariantMap amended = runTask(
            bybit->amendSpotOrderByMap(SecretText(kApiKey), SecretText(kApiSecret),
                                       {{"symbol", "BTCUSDT"}, {"orderId", "1321003749386327552"}},
                                       {.price = c.price}));
        EXPECT_EQ(amended.value("success").toBool(), c.success) << amended.value("message").toString().toStdString();
        EXPECT_EQ(amended.value("outcomeReconciled").toBool(), c.reconciled);
        EXPECT_EQ(amended.value("outcomeUnknown").toBool(), c.unknown);
        EXPECT_FALSE(amended.value("message").toString().isEmpty() && !c.success);
        EXPECT_EQ(requestsTo(QStringLiteral("/v5/order/amend")).size(), 1);
        EXPECT_FALSE(requestsTo(QStringLiteral("/v5/order/realtime")).isEmpty());
    }
}

} // namespace
