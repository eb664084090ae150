#include "tests/exchanges/binance/binance_futures_test_support.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <utility>

namespace {

using namespace binance_test;

const QString kLimitSignedText = QStringLiteral(
    "apiKey=%1&newClientOrderId=cid-limit-1&price=65000.5&quantity=0.029&recvWindow=60000&side=BUY&symbol=BTCUSDT"
    "&timeInForce=GTC&timestamp=%2&type=LIMIT");

class BinanceFuturesPlacementTest : public BinanceFuturesHarness {
protected:
    OrderResult submit(const FuturesOrder &order) { return run(adapter.submitOrder(account(), order.request())); }
    int restPlacements() const { return requestsTo("POST", QStringLiteral("/fapi/v1/order")).size(); }
};

TEST_F(BinanceFuturesPlacementTest, ALimitOrderIsSignedOnTheGridAsBinanceDocumentsIt)
{
    answer(QStringLiteral("order.place"), QStringLiteral("ws_order_place.json"));
    const OrderResult result = submit(FuturesOrder{});

    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    EXPECT_EQ(result.raw->value("result").toMap().value("orderId").toLongLong(), 325078477);
    ASSERT_EQ(ws.frames().size(), 1);
    EXPECT_EQ(ws.requestedPaths(), QStringList{QStringLiteral("/ws-fapi/v1")});
    const QJsonObject frame = ws.frames()[0].json();
    EXPECT_EQ(frame.value("method").toString(), QStringLiteral("order.place"));
    EXPECT_EQ(frame.value("id").toString(), *result.requestId);
    const QJsonObject params = frame.value("params").toObject();
    const QString signedText = kLimitSignedText.arg(kApiKey).arg(kServerTimeMs - 3000);
    EXPECT_EQ(signedTextOf(params), signedText);
    EXPECT_TRUE(FakeExchangeSignature::verify(kApiSecret.toUtf8(), signedText.toUtf8(),
                                              params.value("signature").toString().toLatin1()));
    // Numbers on the wire: texts for quantity and price, integers for the times.
    EXPECT_TRUE(params.value("quantity").isString());
    EXPECT_TRUE(params.value("timestamp").isDouble());
    EXPECT_FALSE(params.contains("reduceOnly"));
}

TEST_F(BinanceFuturesPlacementTest, WarmingUpOpensTheSocketOrdersThenShare)
{
    DebugCapture debug;
    EXPECT_EQ(run(adapter.warmupConnection(account(), OrderMarketType::futures)),
              std::optional<QString>(QStringLiteral("order_ws_Binance_futures_acc-1")));
    EXPECT_TRUE(
        debug.contains(QStringLiteral("[BinanceFuturesAdapter] trade WS 已连接: order_ws_Binance_futures_acc-1")));
    answer(QStringLiteral("order.place"), QStringLiteral("ws_order_place.json"));
    EXPECT_TRUE(submit(FuturesOrder{}).success);
    EXPECT_EQ(ws.connectionCount(), 1);
}

TEST_F(BinanceFuturesPlacementTest, TwoOrdersAnsweredOutOfOrderEachGetTheirOwnReply)
{
    ws.addResponder([](const RecordedWsFrame &frame) {
        QJsonObject reply = payloadObject(QStringLiteral("ws_order_place.json"));
        QJsonObject result = reply.value("result").toObject();
        result.insert("clientOrderId", frame.json().value("params").toObject().value("newClientOrderId"));
        reply.insert("result", result);
        reply.insert("id", frame.json().value("id"));
        return QList{ScriptedWsFrame::json(reply)};
    });
    ws.holdReplies(true);
    FuturesOrder second;
    second.clientOrderId = QStringLiteral("cid-limit-2");
    auto first = start(adapter.submitOrder(account(), FuturesOrder{}.request()));
    auto later = start(adapter.submitOrder(account(), second.request()));
    ASSERT_TRUE(testing_support::waitUntil([&]() { return ws.heldCount() == 2; }));
    ws.releaseHeld(true);
    ASSERT_TRUE(testing_support::waitUntil([&]() { return first.done() && later.done(); }));
    const auto clientIdOf = [](const OrderResult &result) {
        return result.raw->value("result").toMap().value("clientOrderId").toString();
    };
    EXPECT_EQ(clientIdOf(**first.result), QStringLiteral("cid-limit-1"));
    EXPECT_EQ(clientIdOf(**later.result), QStringLiteral("cid-limit-2"));
    EXPECT_EQ(ws.connectionCount(), 1);
}

struct FrameCase {
    const char *name;
    FuturesOrder order;
    const char *method;
    QStringList present; // "key=value" as signed
    QStringList absent;
};

TEST_F(BinanceFuturesPlacementTest, OrderTypesBecomeTheirBinanceFrames)
{
    FuturesOrder market;
    market.type = OrderTypeKind::market;
    market.price.reset();
    FuturesOrder stopMarket;
    stopMarket.type = OrderTypeKind::marketStopLoss;
    stopMarket.side = OrderSide::sell;
    stopMarket.triggerPrice = 60000.04;
    stopMarket.price.reset();
    FuturesOrder takeProfit;
    takeProfit.type = OrderTypeKind::limitStopLoss;
    takeProfit.triggerPrice = 70000.0;
    takeProfit.extra = {{"algoOrderType", "TAKE_PROFIT"}, {"priceProtect", true}};
    FuturesOrder closeAll = stopMarket;
    closeAll.reduceOnly = true;
    closeAll.extra = {{"closePosition", true}, {"triggerPriceType", "mark"}};
    FuturesOrder withTp;
    withTp.extra = {{"tp_trigger_price", 70000.07}, {"slTriggerPrice", "60000"}, {"positionSide", " "}};
    FuturesOrder reduceOnly;
    reduceOnly.reduceOnly = true;
    FuturesOrder notReduceOnly;
    notReduceOnly.reduceOnly = false;
    FuturesOrder extras;
    extras.extra = {{"positionSide", "LONG"},
                    {"goodTillDate", "1700000600000"},
                    {"timeInForce", "IOC"},
                    {"priceMatch", "QUEUE"},
                    {"unknownKey", "x"}};

    const std::vector<FrameCase> cases = {
        {"market uses the market lot step",
         market,
         "order.place",
         {"type=MARKET", "quantity=0.02"},
         {"price", "timeInForce"}},
        {"market trigger becomes a conditional algo order",
         stopMarket,
         "algoOrder.place",
         {"algoType=CONDITIONAL", "type=STOP_MARKET", "triggerPrice=60000", "clientAlgoId=cid-limit-1", "side=SELL",
          "quantity=0.029"},
         {"stopPrice", "price", "timeInForce", "newClientOrderId"}},
        {"limit trigger with a take-profit type",
         takeProfit,
         "algoOrder.place",
         {"type=TAKE_PROFIT", "price=65000.5", "timeInForce=GTC", "triggerPrice=70000"},
         {"priceProtect", "algoOrderType", "stopPrice"}},
        {"closing the position sends no quantity",
         closeAll,
         "algoOrder.place",
         {"closePosition=true", "workingType=MARK_PRICE"},
         {"quantity", "reduceOnly"}},
        {"take-profit and stop-loss of a plain order",
         withTp,
         "order.place",
         {"takeProfit=70000", "stopLoss=60000"},
         {"tp_trigger_price", "tpTriggerPrice", "sl_trigger_price", "slTriggerPrice", "positionSide"}},
        {"reduce-only only when true", reduceOnly, "order.place", {"reduceOnly=true"}, {}},
        {"reduce-only false is left out", notReduceOnly, "order.place", {}, {"reduceOnly"}},
        {"supported extras only",
         extras,
         "order.place",
         {"positionSide=LONG", "goodTillDate=1700000600000", "priceMatch=QUEUE", "timeInForce=GTC"},
         {"unknownKey"}},
    };
    ws.addResponder([](const RecordedWsFrame &frame) { return QList{replyTo(frame, "ws_order_place.json")}; });
    for (const FrameCase &c : cases) {
        ws.clearFrames();
        const OrderResult result = submit(c.order);
        EXPECT_TRUE(result.success) << c.name;
        ASSERT_EQ(ws.frames().size(), 1) << c.name;
        EXPECT_EQ(method(ws.frames()[0]), QLatin1String(c.method)) << c.name;
        const QJsonObject params = paramsOf(0);
        const QStringList pairs = signedTextOf(params).split(QLatin1Char('&'));
        for (const QString &pair : c.present)
            EXPECT_TRUE(pairs.contains(pair)) << c.name << ": " << pair.toStdString();
        for (const QString &key : c.absent)
            EXPECT_FALSE(params.contains(key)) << c.name << ": " << key.toStdString();
        EXPECT_TRUE(hasValidSignature(params)) << c.name;
        if (params.contains("reduceOnly"))
            EXPECT_TRUE(params.value("reduceOnly").isBool()) << c.name;
    }
    EXPECT_EQ(restPlacements(), 0);
}

TEST_F(BinanceFuturesPlacementTest, OrdersThatCannotBeBuiltNeverLeave)
{
    FuturesOrder tiny;
    tiny.quantity = 0.0009;
    const OrderResult tooSmall = submit(tiny);
    EXPECT_FALSE(tooSmall.success);
    EXPECT_TRUE(tooSmall.message->contains(
        QStringLiteral("The order quantity is too small for the symbol's minimum quantity step")));

    FuturesOrder injected;
    injected.clientOrderId = QStringLiteral("x&symbol=ETHUSDT");
    const OrderResult unsafe = submit(injected);
    EXPECT_FALSE(unsafe.success);
    EXPECT_EQ(unsafe.message, QStringLiteral("Binance order payload build failed: newClientOrderId"));

    FuturesOrder badTimeInForce;
    badTimeInForce.extra = {{"selfTradePreventionMode", "NONE&side=SELL"}};
    EXPECT_FALSE(submit(badTimeInForce).success);

    FuturesOrder spot;
    spot.market = OrderMarketType::spot;
    EXPECT_EQ(submit(spot).message, QStringLiteral("Binance adapter only supports futures requests"));

    EXPECT_TRUE(ws.frames().isEmpty());
    EXPECT_EQ(restPlacements(), 0);
}

TEST_F(BinanceFuturesPlacementTest, ExchangeRejectionsOnTheSocketAreFinal)
{
    answer(QStringLiteral("order.place"), socketMarginInsufficient());
    const OrderResult margin = submit(FuturesOrder{});
    EXPECT_FALSE(margin.success);
    EXPECT_EQ(margin.message, QStringLiteral("Binance error: Margin is insufficient."));
    EXPECT_FALSE(margin.isOutcomeUnknown());
    EXPECT_EQ(margin.raw->value("error").toMap().value("code").toInt(), -2019);
    EXPECT_EQ(restPlacements(), 0);
}

TEST_F(BinanceFuturesPlacementTest, ATimestampRejectionOfAnOrderIsNeitherRetriedNorSentOverRest)
{
    answer(QStringLiteral("order.place"), socketTimestampOutsideWindow());
    const OrderResult result = submit(FuturesOrder{});
    EXPECT_FALSE(result.success);
    EXPECT_EQ(framesWithMethod(QStringLiteral("order.place")), 1);
    // The offset is measured again at once, for the trader's next order.
    EXPECT_TRUE(testing_support::waitUntil([&] { return rest.countOf(QStringLiteral("/fapi/v1/time")) == 2; }));
    EXPECT_EQ(restPlacements(), 0);
}

// Binance answered, so nothing was placed and nothing more is sent, on the
// socket or over REST, even when the words read like a method the socket does
// not offer: what decides is that an answer came, never its text.
TEST_F(BinanceFuturesPlacementTest, ARefusalOnTheSocketIsNeverSentAgainOverRest)
{
    answer(QStringLiteral("order.place"), socketUnknownMethod());
    answer(QStringLiteral("algoOrder.place"), socketUnknownMethod());
    rest.route("POST", QStringLiteral("/fapi/v1/order"), ScriptedHttpReply::json(payload("rest_fapi_v1_order.json")));
    rest.route("POST", QStringLiteral("/fapi/v1/algoOrder"), ScriptedHttpReply::json(R"({"algoId":2146760})"));
    FuturesOrder takeProfit;
    takeProfit.type = OrderTypeKind::limitStopLoss;
    takeProfit.triggerPrice = 70000.0;
    takeProfit.extra = {{"algoOrderType", "TAKE_PROFIT"}};
    for (const FuturesOrder &order : {FuturesOrder{}, takeProfit}) {
        const OrderResult result = submit(order);
        EXPECT_FALSE(result.success);
        EXPECT_FALSE(result.isOutcomeUnknown());
        EXPECT_EQ(result.raw->value("error").toMap().value("code").toInt(), -1100);
    }
    EXPECT_EQ(framesWithMethod(QStringLiteral("order.place")), 1);
    EXPECT_EQ(framesWithMethod(QStringLiteral("algoOrder.place")), 1);
    EXPECT_EQ(restPlacements(), 0);
    EXPECT_TRUE(requestsTo("POST", QStringLiteral("/fapi/v1/algoOrder")).isEmpty());
}

// Binance's -1020 says the socket does not offer the operation, so nothing was
// placed: the same order goes once over REST, with the same client id. The
// reply is Binance's documented failure shape carrying that documented code,
// written here by hand: the documentation shows no -1020 frame.
TEST_F(BinanceFuturesPlacementTest, AnOperationTheSocketDoesNotOfferGoesOnceOverRest)
{
    ws.addResponder([](const RecordedWsFrame &frame) {
        return QList{ScriptedWsFrame::json(
            {{"id", frame.json().value("id")},
             {"status", 400},
             {"error", QJsonObject{{"code", -1020}, {"msg", "This operation is not supported."}}}})};
    });
    rest.route("POST", QStringLiteral("/fapi/v1/order"), ScriptedHttpReply::json(payload("rest_fapi_v1_order.json")));
    const OrderResult result = submit(FuturesOrder{});

    ASSERT_TRUE(result.success);
    EXPECT_EQ(*result.requestId, ws.frames()[0].json().value("id").toString());
    const QList<RecordedHttpRequest> posts = requestsTo("POST", QStringLiteral("/fapi/v1/order"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].rawQueryValue(QStringLiteral("newClientOrderId")), QStringLiteral("cid-limit-1"));
    EXPECT_TRUE(hasValidSignature(posts[0]));
}

// Binance's own rate-limit answers on the order socket start the same pause
// as its HTTP 429 and 418: the trader reads the terminal's text with the
// pause's length, and nothing leaves (no order, no cancel, on no route) until
// it is over. The ban is the documented frame (retryAfter 1659146400000 beside
// serverTime 1659142907531: 3492469 ms, shown as 3493 s); the documentation
// shows no 429 frame, so that one is the ban's frame with status 429 and a
// retryAfter 60 s after its serverTime, written here by hand.
TEST_F(BinanceFuturesPlacementTest, ARateLimitOrBanOnTheOrderSocketPausesEveryRequestForItsLength)
{
    QJsonObject limited = payloadObject(QStringLiteral("ws_error_ip_banned.json"));
    limited.insert("status", 429);
    QJsonObject error = limited.value("error").toObject();
    error.insert("data", QJsonObject{{"serverTime", qint64(1659142907531)}, {"retryAfter", qint64(1659142967531)}});
    limited.insert("error", error);
    struct Case {
        const char *name;
        QJsonObject reply;
        QString shown;
        QString shownInChinese;
        qint64 lengthMs;
    };
    const QList<Case> cases{
        {"418 ban", payloadObject(QStringLiteral("ws_error_ip_banned.json")),
         QStringLiteral("Binance has blocked this address for too many requests: nothing is sent for 3493 s."),
         QStringLiteral("Binance 因请求过多已暂时封禁本机地址：3493 秒内不再发送请求。"), 3'492'469},
        {"429 limit", limited,
         QStringLiteral("Binance is limiting requests: nothing is sent for 60 s. Try again after that."),
         QStringLiteral("Binance 正在限制请求频率：60 秒内不再发送请求，请稍后再试。"), 60'000},
    };
    // The next order is answered with the case's reply, every later one is placed.
    auto nextReply = std::make_shared<QJsonObject>();
    ws.addResponder([nextReply](const RecordedWsFrame &frame) {
        if (method(frame) != "order.place")
            return QList<ScriptedWsFrame>();
        QJsonObject answered = nextReply->isEmpty() ? payloadObject(QStringLiteral("ws_order_place.json"))
                                                    : std::exchange(*nextReply, QJsonObject());
        answered.insert("id", frame.json().value("id"));
        return QList{ScriptedWsFrame::json(answered)};
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RequestPause::clear();
        rest.clearRequests();
        ws.clearFrames();
        *nextReply = c.reply;
        const OrderResult refused = submit(FuturesOrder{});
        EXPECT_FALSE(refused.success);
        EXPECT_FALSE(refused.isOutcomeUnknown());
        EXPECT_EQ(refused.message, c.shown);
        EXPECT_EQ(RequestPause::remainingMs(QStringLiteral("Binance")), c.lengthMs);

        ws.clearFrames();
        const OrderResult held = submit(FuturesOrder{});
        EXPECT_FALSE(held.success);
        EXPECT_EQ(held.message, c.shown);
        const QVariantMap cancel = run(
            adapter.cancelOrderByContext(account(), {{"symbol", "BTCUSDT"}, {"orderId", 1}}, *binance));
        EXPECT_FALSE(cancel.value("success").toBool());
        EXPECT_EQ(cancel.value("message").toString(), c.shown);
        Translation::setCurrentLocale(QStringLiteral("zh_CN"));
        EXPECT_EQ(submit(FuturesOrder{}).message, c.shownInChinese);
        Translation::setCurrentLocale(QStringLiteral("en_US"));
        EXPECT_TRUE(ws.frames().isEmpty());
        EXPECT_EQ(restPlacements(), 0);
        EXPECT_TRUE(requestsTo("DELETE", QStringLiteral("/fapi/v1/order")).isEmpty());

        advanceBoth(c.lengthMs);
        EXPECT_TRUE(submit(FuturesOrder{}).success);
        EXPECT_EQ(framesWithMethod(QStringLiteral("order.place")), 1);
    }
}

TEST_F(BinanceFuturesPlacementTest, AFrameThatNeverLeftGoesOverRest)
{
    ASSERT_TRUE(TradePlatform::setEndpointOverride(QStringLiteral("Binance"), QStringLiteral("futures_order_ws"),
                                                   QStringLiteral("ws://127.0.0.1:%1/ws-fapi/v1")
                                                       .arg(network_test::refusingPort())));
    FuturesOrder conditional;
    conditional.type = OrderTypeKind::marketStopLoss;
    conditional.triggerPrice = 60000.0;
    rest.route("POST", QStringLiteral("/fapi/v1/algoOrder"), ScriptedHttpReply::json(R"({"algoId":2146760})"));
    const OrderResult result = submit(conditional);

    ASSERT_TRUE(result.success);
    const QList<RecordedHttpRequest> posts = requestsTo("POST", QStringLiteral("/fapi/v1/algoOrder"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].rawQueryWithout(QStringLiteral("signature")),
              QStringLiteral("algoType=CONDITIONAL&clientAlgoId=cid-limit-1&quantity=0.029&recvWindow=60000&side=BUY"
                             "&symbol=BTCUSDT&timestamp=%1&triggerPrice=60000&type=STOP_MARKET")
                  .arg(kServerTimeMs - 3000));
    EXPECT_TRUE(hasValidSignature(posts[0]));
}

TEST_F(BinanceFuturesPlacementTest, RestRejectionsAndSuccessCodes)
{
    // The order socket cannot be reached, so every order goes over REST.
    const QString socketUrl = adapter.resolveWsUrl(OrderMarketType::futures);
    ASSERT_TRUE(TradePlatform::setEndpointOverride(QStringLiteral("Binance"), QStringLiteral("futures_order_ws"),
                                                   QStringLiteral("ws://127.0.0.1:%1/ws-fapi/v1")
                                                       .arg(network_test::refusingPort())));
    answer(QStringLiteral("order.place"), QStringLiteral("ws_order_place.json"));
    rest.route(
        "POST", QStringLiteral("/fapi/v1/order"),
        {ScriptedHttpReply::json(R"({"code":0,"orderId":1})"),
         ScriptedHttpReply::json(R"({"code":-1111,"msg":"Precision is over the maximum defined for this asset."})",
                                 400),
         // The same refusal under HTTP 200: the code decides, not the status.
         ScriptedHttpReply::json(R"({"code":-1111,"msg":"Precision is over the maximum defined for this asset."})"),
         ScriptedHttpReply::text("gateway says no", 403)});
    EXPECT_TRUE(submit(FuturesOrder{}).success);
    EXPECT_EQ(submit(FuturesOrder{}).message,
              QStringLiteral("Binance error: -1111 Precision is over the maximum defined for this asset."));
    EXPECT_EQ(submit(FuturesOrder{}).message,
              QStringLiteral("Binance error: -1111 Precision is over the maximum defined for this asset."));
    EXPECT_EQ(submit(FuturesOrder{}).message, QStringLiteral("gateway says no"));
    EXPECT_EQ(restPlacements(), 4);

    // 418: this address is banned for a while; the trader is told and nothing more leaves.
    ScriptedHttpReply banned = ScriptedHttpReply::text("", 418);
    banned.headers.append(std::pair<QByteArray, QByteArray>("Retry-After", "120"));
    rest.route("POST", QStringLiteral("/fapi/v1/order"), banned);
    const OrderResult refused = submit(FuturesOrder{});
    EXPECT_FALSE(refused.isOutcomeUnknown());
    EXPECT_EQ(refused.message,
              QStringLiteral("Binance has blocked this address for too many requests: nothing is sent for 120 s."));
    EXPECT_TRUE(
        submit(FuturesOrder{}).message.value_or(QString()).contains(QStringLiteral("has blocked this address")));
    EXPECT_EQ(restPlacements(), 5);
    // The paused order never reached the socket either, now that it can be reached.
    ASSERT_TRUE(
        TradePlatform::setEndpointOverride(QStringLiteral("Binance"), QStringLiteral("futures_order_ws"), socketUrl));
    EXPECT_FALSE(submit(FuturesOrder{}).success);
    EXPECT_EQ(framesWithMethod(QStringLiteral("order.place")), 0);
}

TEST_F(BinanceFuturesPlacementTest, AnUnansweredOrderIsFoundByItsClientIdAndNeverSentAgain)
{
    rest.route("GET", QStringLiteral("/fapi/v1/order"), ScriptedHttpReply::json(payload("rest_fapi_v1_order.json")));
    const OrderResult result = runPastReplyWait(adapter.submitOrder(account(), FuturesOrder{}.request()));

    ASSERT_TRUE(result.success);
    EXPECT_TRUE(result.followsUnknownOutcome());
    EXPECT_EQ(result.raw->value("orderId").toLongLong(), 22542179);
    EXPECT_EQ(framesWithMethod(QStringLiteral("order.place")), 1);
    EXPECT_EQ(restPlacements(), 0);
    const QList<RecordedHttpRequest> lookups = requestsTo("GET", QStringLiteral("/fapi/v1/order"));
    ASSERT_EQ(lookups.size(), 1);
    EXPECT_EQ(lookups[0].rawQueryWithout(QStringLiteral("signature")),
              QStringLiteral("origClientOrderId=cid-limit-1&recvWindow=60000&symbol=BTCUSDT&timestamp=%1")
                  .arg(kServerTimeMs - 3000 + 8000));
    EXPECT_TRUE(hasValidSignature(lookups[0]));
}

TEST_F(BinanceFuturesPlacementTest, AnOrderNotFoundAfterSilenceStaysUnknown)
{
    rest.route("GET", QStringLiteral("/fapi/v1/order"), ScriptedHttpReply::json(orderNotFound(), 400));
    FuturesOrder withoutId;
    withoutId.clientOrderId.clear();
    const OrderResult result = runPastReplyWait(adapter.submitOrder(account(), withoutId.request()));

    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.isOutcomeUnknown());
    EXPECT_EQ(result.message, QStringLiteral("Binance did not confirm the order in time. It may have been placed and "
                                             "will not be sent again: check the open orders before placing it again."));
    // The order got a client id of its own, and that is what was looked up.
    const QString clientId = paramsOf(0).value("newClientOrderId").toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[.A-Z:/a-z0-9_-]{1,36}$")).match(clientId).hasMatch())
        << clientId.toStdString();
    EXPECT_EQ(result.raw->value("clientOrderId").toString(), clientId);
    EXPECT_EQ(result.raw->value("requestId").toString(), ws.frames()[0].json().value("id").toString());
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/fapi/v1/order"))[0].rawQueryValue(QStringLiteral("origClientOrderId")),
              clientId);
    EXPECT_EQ(framesWithMethod(QStringLiteral("order.place")), 1);
    EXPECT_EQ(restPlacements(), 0);
}

TEST_F(BinanceFuturesPlacementTest, ServerErrorsAreUnknownOutcomesOnBothPaths)
{
    ws.addResponder([](const RecordedWsFrame &frame) {
        return QList{ScriptedWsFrame::json(
            {{"id", frame.json().value("id")},
             {"status", 503},
             {"error", QJsonObject{{"code", -1007}, {"msg", "Timeout waiting for response from backend server."}}}})};
    });
    rest.route("GET", QStringLiteral("/fapi/v1/order"), ScriptedHttpReply::json(orderNotFound(), 400));
    EXPECT_TRUE(submit(FuturesOrder{}).isOutcomeUnknown());
    EXPECT_EQ(restPlacements(), 0);

    // Over REST: a 503 after the request was handed over.
    ASSERT_TRUE(TradePlatform::setEndpointOverride(QStringLiteral("Binance"), QStringLiteral("futures_order_ws"),
                                                   QStringLiteral("ws://127.0.0.1:%1/ws-fapi/v1")
                                                       .arg(network_test::refusingPort())));
    rest.route("POST", QStringLiteral("/fapi/v1/order"),
               ScriptedHttpReply::json(R"({"code":-1001,"msg":"Internal error"})", 503));
    const OrderResult viaRest = submit(FuturesOrder{});
    EXPECT_TRUE(viaRest.isOutcomeUnknown());
    EXPECT_EQ(restPlacements(), 1);
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/fapi/v1/order")).size(), 2);
}

} // namespace
