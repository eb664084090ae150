#include "tests/exchanges/binance/binance_spot_test_support.h"

#include "core/exchange_kit/request_pause.h"

#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using namespace binance_test;

class BinanceSpotPlacementTest : public BinanceSpotHarness {
protected:
    QList<RecordedHttpRequest> restOrders() const { return requestsTo("POST", QStringLiteral("/api/v3/order")); }
};

TEST_F(BinanceSpotPlacementTest, ALimitOrderIsSignedOnTheGridAndShownAtOnce)
{
    answer(QStringLiteral("order.place"), QStringLiteral("ws_spot_order_place.json"));
    SpotOrder order;
    order.price = 100.009; // floored onto the 0.01 tick
    order.quantity = 0.5004;
    const OrderResult result = submit(order);

    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    ASSERT_EQ(ws.frames().size(), 1);
    EXPECT_EQ(ws.requestedPaths(), QStringList{QStringLiteral("/ws-api/v3")});
    const QJsonObject params = paramsOf(0);
    EXPECT_EQ(signedTextOf(params),
              QStringLiteral("apiKey=%1&newClientOrderId=cid-spot-1&price=100&quantity=0.5&recvWindow=60000&side=BUY"
                             "&symbol=BTCUSDT&timeInForce=GTC&timestamp=%2&type=LIMIT")
                  .arg(kApiKey)
                  .arg(kServerTimeMs - 3000));
    EXPECT_TRUE(hasValidSignature(params));
    EXPECT_EQ(ws.frames()[0].json().value("id").toString(), *result.requestId);

    // The accepted order is in the spot open orders before any stream says so.
    ASSERT_EQ(spotRows().size(), 1);
    const QVariantMap row = spotRows().first();
    EXPECT_EQ(row.value("accountKey").toString(), QStringLiteral("acc-1"));
    EXPECT_EQ(row.value("orderId").toString(), QStringLiteral("12569099453"));
    EXPECT_EQ(row.value("type").toString(), QStringLiteral("LIMIT"));
    EXPECT_EQ(row.value("typeLabel").toString(), QStringLiteral("Limit"));
    EXPECT_EQ(row.value("status").toString(), QStringLiteral("NEW"));
    EXPECT_EQ(row.value("time").toLongLong(), 1660801715639); // the reply's "transactTime"
    EXPECT_TRUE(row.value("__localOptimisticSubmit").toBool());
    EXPECT_FALSE(row.value("isPlan").toBool());
}

struct TypeCase {
    const char *name;
    OrderTypeKind type;
    OrderSide side;
    std::optional<double> trigger;
    std::optional<double> reference;
    QVariantMap extra;
    const char *expectedType;
    const char *expectedStopPrice; // "" when none is sent
};

TEST_F(BinanceSpotPlacementTest, TheTriggerFamilyFollowsTheTriggerAgainstTheReferencePrice)
{
    const QList<TypeCase> cases{
        {"limit buy below the market",
         OrderTypeKind::limit,
         OrderSide::buy,
         95.0,
         100.0,
         {},
         "TAKE_PROFIT_LIMIT",
         "95"},
        {"limit buy above the market",
         OrderTypeKind::limit,
         OrderSide::buy,
         105.0,
         100.0,
         {},
         "STOP_LOSS_LIMIT",
         "105"},
        {"sell above the live price",
         OrderTypeKind::marketStopLoss,
         OrderSide::sell,
         105.0,
         90.0,
         {{"liveReferencePrice", 100.0}},
         "TAKE_PROFIT",
         "105"},
        {"no prices to compare",
         OrderTypeKind::marketStopLoss,
         OrderSide::sell,
         std::nullopt,
         std::nullopt,
         {},
         "STOP_LOSS",
         "100"},
        {"the old order's family",
         OrderTypeKind::limitStopLoss,
         OrderSide::buy,
         105.0,
         100.0,
         {{"algoOrderType", "take_profit_limit"}},
         "TAKE_PROFIT_LIMIT",
         "105"},
        {"limit as trigger without trigger",
         OrderTypeKind::limit,
         OrderSide::sell,
         std::nullopt,
         std::nullopt,
         {{"spotLimitAsTrigger", true}},
         "STOP_LOSS_LIMIT",
         "100"},
        {"plain limit", OrderTypeKind::limit, OrderSide::buy, std::nullopt, 100.0, {}, "LIMIT", ""},
    };
    for (const TypeCase &c : cases) {
        SCOPED_TRACE(c.name);
        SpotOrder order;
        order.type = c.type;
        order.side = c.side;
        order.triggerPrice = c.trigger;
        order.referencePrice = c.reference;
        order.extra = c.extra;
        const QVariantMap params = adapter.buildBaseParams(account(),
                                                           adapter.rules().symbolMeta("BTCUSDT",
                                                                                      order.request().extra()),
                                                           order.request());
        EXPECT_EQ(params.value("type").toString(), QLatin1String(c.expectedType));
        EXPECT_EQ(params.value("stopPrice").toString(), QLatin1String(c.expectedStopPrice));
        const bool priced = QString::fromLatin1(c.expectedType).endsWith(QLatin1String("LIMIT"));
        EXPECT_EQ(params.contains("price"), priced);
        EXPECT_EQ(params.contains("timeInForce"), priced);
    }
}

TEST_F(BinanceSpotPlacementTest, AQuoteAmountBuyIsSentAsQuoteOrderQtyAndASellAsBase)
{
    answer(QStringLiteral("order.place"), QStringLiteral("ws_spot_order_place.json"));
    SpotOrder buy;
    buy.type = OrderTypeKind::market;
    buy.price.reset();
    buy.quantity = 0.255; // what the order service converted 25.5 USDT into
    buy.extra = {{"normalizedFromQuote", true},
                 {"normalizedOriginalQuantity", 25.5},
                 {"normalizedReferencePrice", 100.0}};
    ASSERT_TRUE(submit(buy).success);
    EXPECT_EQ(paramsOf(0).value("quoteOrderQty").toString(), QStringLiteral("25.5"));
    EXPECT_FALSE(paramsOf(0).contains("quantity"));
    EXPECT_TRUE(hasValidSignature(paramsOf(0)));

    SpotOrder sell = buy;
    sell.side = OrderSide::sell;
    ASSERT_TRUE(submit(sell).success);
    EXPECT_EQ(paramsOf(1).value("quantity").toString(), QStringLiteral("0.255"));
    EXPECT_FALSE(paramsOf(1).contains("quoteOrderQty"));
    EXPECT_TRUE(spotRows().isEmpty()); // market orders are not shown ahead of the exchange
}

TEST_F(BinanceSpotPlacementTest, AQuantityBelowOneStepNeverLeaves)
{
    SpotOrder tiny;
    tiny.quantity = 0.0004;
    const OrderResult result = submit(tiny);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, QStringLiteral("The order quantity is too small for the symbol's minimum quantity step"));
    EXPECT_TRUE(ws.frames().isEmpty());
    EXPECT_TRUE(restOrders().isEmpty());
}

TEST_F(BinanceSpotPlacementTest, AQuoteAmountWithTooManyDecimalsLosesOnePerAttemptThenTurnsToBase)
{
    answer(QStringLiteral("order.place"), socketQuotePrecision());
    const QByteArray precision = R"({"code":-1111,"msg":"Parameter 'quoteOrderQty' has too much precision."})";
    rest.route("POST", QStringLiteral("/api/v3/order"),
               {ScriptedHttpReply::json(precision, 400), ScriptedHttpReply::json(payload("rest_api_v3_order.json"))});
    SpotOrder buy;
    buy.type = OrderTypeKind::market;
    buy.price.reset();
    buy.quantity = 0.10123;
    buy.extra = {{"normalizedFromQuote", true}, {"normalizedOriginalQuantity", 10.123456789}};
    const OrderResult result = submit(buy);

    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    EXPECT_EQ(paramsOf(0).value("quoteOrderQty").toString(), QStringLiteral("10.123456789"));
    const QList<RecordedHttpRequest> posts = restOrders();
    ASSERT_EQ(posts.size(), 2);
    EXPECT_EQ(posts[0].rawQueryValue("quoteOrderQty"), QStringLiteral("10.12345678"));
    EXPECT_EQ(posts[1].rawQueryValue("quoteOrderQty"), QStringLiteral("10.1234567"));
    // The same order, under the same client id, each time.
    EXPECT_EQ(posts[1].rawQueryValue("newClientOrderId"), QStringLiteral("cid-spot-1"));
    EXPECT_TRUE(hasValidSignature(posts[1]));
    EXPECT_EQ(posts[1].header("X-MBX-APIKEY"), kApiKey.toUtf8());
    EXPECT_EQ(*result.requestId, ws.frames()[0].json().value("id").toString());

    // No decimals left: once to the base quantity.
    rest.route("POST", QStringLiteral("/api/v3/order"), ScriptedHttpReply::json(payload("rest_api_v3_order.json")));
    buy.extra.insert("normalizedOriginalQuantity", 10.0);
    ASSERT_TRUE(submit(buy).success);
    EXPECT_EQ(paramsOf(1).value("quoteOrderQty").toString(), QStringLiteral("10"));
    const QList<RecordedHttpRequest> after = restOrders();
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[2].rawQueryValue("quantity"), QStringLiteral("0.101"));
    EXPECT_TRUE(after[2].rawQueryValue("quoteOrderQty").isEmpty());
}

// A NOTIONAL refusal is final, however close the order's value lies to the
// minimum: the order is never enlarged and sent again; the trader reads the
// minimum in their own language.
TEST_F(BinanceSpotPlacementTest, AnOrderBelowTheMinimumValueIsRefusedNamingItAndNeverEnlarged)
{
    struct Case {
        double quantity;
        double price;
        const char *english;
        const char *chinese;
    };
    const Case cases[] = {
        // 4.9735: the minimum 5 lies 0.5 % above.
        {0.049, 101.5, "Order value 4.9735 is below the minimum order value of 5 for BTCUSDT",
         "订单金额 4.9735 低于 BTCUSDT 的最小下单金额 5"},
        {0.001, 100.0, "Order value 0.1 is below the minimum order value of 5 for BTCUSDT",
         "订单金额 0.1 低于 BTCUSDT 的最小下单金额 5"},
    };
    answer(QStringLiteral("order.place"), socketNotionalFilter());
    rest.route("POST", QStringLiteral("/api/v3/order"), ScriptedHttpReply::json(payload("rest_api_v3_order.json")));
    int frames = 0;
    for (const QString locale : {QStringLiteral("en_US"), QStringLiteral("zh_CN")}) {
        Translation::setCurrentLocale(locale);
        for (const Case &c : cases) {
            SCOPED_TRACE(locale.toStdString() + " " + std::to_string(c.quantity));
            SpotOrder order;
            order.quantity = c.quantity;
            order.price = c.price;
            const OrderResult result = submit(order);

            EXPECT_FALSE(result.success);
            EXPECT_EQ(result.message, QString::fromUtf8(locale == QLatin1String("en_US") ? c.english : c.chinese));
            EXPECT_TRUE(restOrders().isEmpty());
            EXPECT_EQ(ws.frames().size(), ++frames);
            EXPECT_TRUE(spotRows().isEmpty());
        }
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
}

// -1013 says only that one of the symbol's filters refused the order; which
// one Binance tells in words. The minimum is named only when the order's own
// value lies below the symbol's minimum; otherwise Binance's refusal stands,
// and nothing is resent either way.
TEST_F(BinanceSpotPlacementTest, AFilterRefusalNamesTheMinimumOnlyBelowIt)
{
    answer(QStringLiteral("order.place"), socketNotionalFilter());
    rest.route("POST", QStringLiteral("/api/v3/order"), ScriptedHttpReply::json(payload("rest_api_v3_order.json")));
    struct Case {
        double quantity;
        const char *message;
    };
    const Case cases[] = {
        {0.049, "Order value 4.9 is below the minimum order value of 5 for BTCUSDT"},
        {0.05, "Binance error: -1013 Filter failure: NOTIONAL"}, // exactly the minimum
        {0.5, "Binance error: -1013 Filter failure: NOTIONAL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.quantity);
        SpotOrder order;
        order.quantity = c.quantity;
        const OrderResult result = submit(order);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, QString::fromUtf8(c.message));
        EXPECT_TRUE(restOrders().isEmpty());
        EXPECT_TRUE(spotRows().isEmpty());
    }
}

TEST_F(BinanceSpotPlacementTest, OtherSocketRejectionsAreFinal)
{
    answer(QStringLiteral("order.place"), QStringLiteral("ws_spot_error_insufficient_balance.json"));
    const OrderResult result = submit(SpotOrder{});
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, QStringLiteral("Binance error: Account has insufficient balance for requested action."));
    EXPECT_TRUE(restOrders().isEmpty());
    EXPECT_TRUE(spotRows().isEmpty());
}

TEST_F(BinanceSpotPlacementTest, AFrameThatNeverLeftGoesOverRestWithTheSameClientId)
{
    ASSERT_TRUE(TradePlatform::setEndpointOverride(QStringLiteral("Binance"), QStringLiteral("spot_order_ws"),
                                                   QStringLiteral("ws://127.0.0.1:%1/ws-api/v3")
                                                       .arg(network_test::refusingPort())));
    rest.route("POST", QStringLiteral("/api/v3/order"), ScriptedHttpReply::json(payload("rest_api_v3_order.json")));
    const OrderResult result = submit(SpotOrder{});

    ASSERT_TRUE(result.success);
    const QList<RecordedHttpRequest> posts = restOrders();
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].rawQueryWithout(QStringLiteral("signature")),
              QStringLiteral(
                  "newClientOrderId=cid-spot-1&price=100&quantity=0.5&recvWindow=60000&side=BUY&symbol=BTCUSDT"
                  "&timeInForce=GTC&timestamp=%1&type=LIMIT")
                  .arg(kServerTimeMs - 3000));
    EXPECT_TRUE(hasValidSignature(posts[0]));
    EXPECT_EQ(spotRows().size(), 1);
}

TEST_F(BinanceSpotPlacementTest, RestAnswersThatLeaveTheOutcomeOpenAreNeverResent)
{
    ASSERT_TRUE(TradePlatform::setEndpointOverride(QStringLiteral("Binance"), QStringLiteral("spot_order_ws"),
                                                   QStringLiteral("ws://127.0.0.1:%1/ws-api/v3")
                                                       .arg(network_test::refusingPort())));
    rest.route("GET", QStringLiteral("/api/v3/order"), ScriptedHttpReply::json(orderNotFound(), 400));
    rest.route("POST", QStringLiteral("/api/v3/order"),
               {ScriptedHttpReply::json(R"({"code":-1001,"msg":"Internal error; unable to process your request."})",
                                        503),
                ScriptedHttpReply::text("", 200)});
    const OrderResult serverError = submit(SpotOrder{});
    EXPECT_TRUE(serverError.isOutcomeUnknown());
    EXPECT_EQ(restOrders().size(), 1);
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/api/v3/order")).size(), 1);

    // An empty 2xx body is Binance's acceptance.
    EXPECT_TRUE(submit(SpotOrder{}).success);
    EXPECT_EQ(restOrders().size(), 2);
}

TEST_F(BinanceSpotPlacementTest, AnUnansweredOrderIsLookedUpByClientIdAndNeverResent)
{
    rest.route("GET", QStringLiteral("/api/v3/order"), ScriptedHttpReply::json(orderNotFound(), 400));
    SpotOrder withoutId;
    withoutId.clientOrderId.clear();
    const OrderResult unknown = runPastReplyWait(adapter.submitOrder(account(), withoutId.request()));

    EXPECT_FALSE(unknown.success);
    EXPECT_TRUE(unknown.isOutcomeUnknown());
    const QString clientId = paramsOf(0).value("newClientOrderId").toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{1,36}$")).match(clientId).hasMatch())
        << clientId.toStdString();
    EXPECT_EQ(unknown.raw->value("clientOrderId").toString(), clientId);
    const QList<RecordedHttpRequest> lookups = requestsTo("GET", QStringLiteral("/api/v3/order"));
    ASSERT_EQ(lookups.size(), 1);
    EXPECT_EQ(lookups[0].rawQueryValue("origClientOrderId"), clientId);
    EXPECT_TRUE(hasValidSignature(lookups[0]));
    EXPECT_TRUE(restOrders().isEmpty());

    // Found: placed after all, still asking for a refresh.
    rest.route("GET", QStringLiteral("/api/v3/order"),
               ScriptedHttpReply::json(payload("rest_api_v3_order_query.json")));
    const OrderResult found = runPastReplyWait(adapter.submitOrder(account(), SpotOrder{}.request()));
    EXPECT_TRUE(found.success);
    EXPECT_TRUE(found.followsUnknownOutcome());
    EXPECT_EQ(framesWithMethod(QStringLiteral("order.place")), 2);
    EXPECT_TRUE(restOrders().isEmpty());
}

TEST_F(BinanceSpotPlacementTest, AnOtocoListIsOneSignedRestRequest)
{
    rest.route("POST", QStringLiteral("/api/v3/orderList/otoco"), ScriptedHttpReply::json(spotOtocoListOfTheTests()));
    SpotOrder order;
    order.quantity = 1.0;
    order.clientOrderId = QStringLiteral("x");
    order.extra = {{"binanceSpotOrderListType", " otoco "}, {"tp_trigger_price", 110.0}, {"sl_trigger_price", 95.0}};
    const OrderResult result = submit(order);

    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    EXPECT_TRUE(ws.frames().isEmpty());
    const QList<RecordedHttpRequest> posts = requestsTo("POST", QStringLiteral("/api/v3/orderList/otoco"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].rawQueryWithout(QStringLiteral("signature")),
              QStringLiteral(
                  "listClientOrderId=x_list&newOrderRespType=RESULT&pendingAboveClientOrderId=x_tp"
                  "&pendingAboveStopPrice=110&pendingAboveType=TAKE_PROFIT&pendingBelowClientOrderId=x_sl"
                  "&pendingBelowStopPrice=95&pendingBelowType=STOP_LOSS&pendingQuantity=1&pendingSide=SELL"
                  "&recvWindow=60000&symbol=BTCUSDT&timestamp=%1&workingClientOrderId=x_main&workingPrice=100"
                  "&workingQuantity=1&workingSide=BUY&workingTimeInForce=GTC&workingType=LIMIT")
                  .arg(kServerTimeMs - 3000));
    EXPECT_TRUE(hasValidSignature(posts[0]));
    EXPECT_EQ(posts[0].header("X-MBX-APIKEY"), kApiKey.toUtf8());

    ASSERT_EQ(spotRows().size(), 1);
    const QVariantMap row = spotRows().first();
    EXPECT_EQ(row.value("clientOrderId").toString(), QStringLiteral("x_main"));
    EXPECT_EQ(row.value("orderId").toString(), QStringLiteral("24"));
    EXPECT_EQ(row.value("groupKey").toString(), QStringLiteral("binance:spot:list:x_list"));
    EXPECT_EQ(row.value("groupedOrderCount").toInt(), 3);
    EXPECT_EQ(row.value("typeLabel").toString(), QStringLiteral("Limit"));
    EXPECT_TRUE(row.value("binanceSpotOrderList").toBool());
}

TEST_F(BinanceSpotPlacementTest, OrderListLegsAreTypedByTheirPriceAndCheckedBeforeSending)
{
    SpotOrder sell;
    sell.side = OrderSide::sell;
    sell.clientOrderId = QStringLiteral("ab#c");
    sell.extra = {{"binanceSpotOrderListType", "OTOCO"}, {"tp_trigger_price", 90.0}, {"sl_trigger_price", 105.0}};
    const auto list = adapter.buildSpotOrderListParams(sell.request());
    EXPECT_EQ(list.params.value("pendingSide").toString(), QStringLiteral("BUY"));
    EXPECT_EQ(list.params.value("pendingAboveType").toString(), QStringLiteral("STOP_LOSS"));
    EXPECT_EQ(list.params.value("pendingAboveClientOrderId").toString(), QStringLiteral("abc_sl"));
    EXPECT_EQ(list.params.value("pendingBelowType").toString(), QStringLiteral("TAKE_PROFIT"));
    EXPECT_EQ(list.params.value("listClientOrderId").toString(), QStringLiteral("abc_list"));

    SpotOrder oto;
    oto.extra = {{"binanceSpotOrderListType", "OTO"}, {"tp_trigger_price", 90.0}}; // below a BUY entry
    const auto one = adapter.buildSpotOrderListParams(oto.request());
    EXPECT_EQ(one.params.value("pendingType").toString(), QStringLiteral("STOP_LOSS"));
    EXPECT_EQ(one.params.value("pendingClientOrderId").toString(), QStringLiteral("cid-spot-1_tp"));

    SpotOrder missing;
    missing.extra = {{"binanceSpotOrderListType", "OTOCO"}, {"tp_trigger_price", 110.0}};
    const OrderResult refused = submit(missing);
    EXPECT_EQ(refused.message, QStringLiteral("A Binance OTOCO order needs both a take-profit and a stop-loss price"));
    EXPECT_TRUE(rest.requests().size() <= 1); // the time request only
}

TEST(BinanceSpotOptimisticRows, RowsFollowTheRequestAndTheReply)
{
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    SpotOrder stop;
    stop.type = OrderTypeKind::marketStopLoss;
    stop.side = OrderSide::sell;
    stop.quantity = 2.0;
    stop.price.reset();
    stop.triggerPrice = 95.0;
    const QVariantMap row =
        BinanceSpotAdapter::buildOptimisticOpenOrder(QStringLiteral(" acc "), stop.request(),
                                                     QVariantMap{
                                                         {"result", QVariantMap{{"orderId", 7}, {"transactTime", 5}}}});
    EXPECT_EQ(row.value("accountKey").toString(), QStringLiteral("acc"));
    EXPECT_EQ(row.value("price").toDouble(), 0.0);
    EXPECT_EQ(row.value("triggerPrice").toDouble(), 95.0);
    EXPECT_EQ(row.value("quoteQty").toDouble(), 190.0);
    EXPECT_EQ(row.value("statusLabel").toString(), QStringLiteral("Waiting trigger"));
    EXPECT_TRUE(row.value("isPlan").toBool());
    EXPECT_EQ(row.value("groupKey").toString(), QStringLiteral("cid-spot-1"));

    SpotOrder quote;
    quote.unit = OrderQuantityUnit::quote;
    quote.quantity = 50.0;
    const QVariantMap quoteRow = BinanceSpotAdapter::buildOptimisticOpenOrder(QStringLiteral("acc"), quote.request(),
                                                                              QVariant());
    EXPECT_EQ(quoteRow.value("qty").toDouble(), 0.5);
    EXPECT_EQ(quoteRow.value("quoteQty").toDouble(), 50.0);
    EXPECT_EQ(quoteRow.value("quantityUnit").toString(), QStringLiteral("quote"));

    SpotOrder anonymous;
    anonymous.clientOrderId.clear();
    EXPECT_TRUE(BinanceSpotAdapter::buildOptimisticOpenOrder(QStringLiteral("acc"), anonymous.request(), QVariantMap{})
                    .isEmpty());

    SpotOrder kept;
    kept.extra = {{"binanceSpotOrderListType", "OTO"}, {"preserveTradeLineGroupKey", " line-7 "}};
    EXPECT_EQ(BinanceSpotAdapter::buildOptimisticOpenOrder(QStringLiteral("acc"), kept.request(), QVariantMap{})
                  .value("groupKey")
                  .toString(),
              QStringLiteral("line-7"));
}

// ---- Cancel-replace and cancel ----

class BinanceSpotChangeTest : public BinanceSpotHarness {
protected:
    BinanceSpotAdapter::LimitMove move(const QString &orderId = QString()) const
    {
        BinanceSpotAdapter::LimitMove change;
        change.clientOrderId = QStringLiteral("cid-spot-1");
        change.orderId = orderId;
        change.symbol = QStringLiteral(" btcusdt ");
        change.price = 99.5;
        change.quantity = 0.6;
        return change;
    }
};

TEST_F(BinanceSpotChangeTest, AMoveIsOneSignedCancelReplace)
{
    answer(QStringLiteral("order.cancelReplace"), QStringLiteral("ws_spot_order_cancel_replace.json"));
    const OrderResult byClientId = run(adapter.cancelReplaceSpotLimitOrderByWs(account(), move()));
    ASSERT_TRUE(byClientId.success) << byClientId.message.value_or(QString()).toStdString();
    const QJsonObject params = paramsOf(0);
    EXPECT_EQ(signedTextOf(params),
              QStringLiteral(
                  "apiKey=%1&cancelOrigClientOrderId=cid-spot-1&cancelReplaceMode=STOP_ON_FAILURE"
                  "&newClientOrderId=cid-spot-1&newOrderRespType=FULL&price=99.5&quantity=0.6&recvWindow=60000"
                  "&side=BUY&symbol=BTCUSDT&timeInForce=GTC&timestamp=%2&type=LIMIT")
                  .arg(kApiKey)
                  .arg(kServerTimeMs - 3000));
    EXPECT_TRUE(hasValidSignature(params));

    ASSERT_TRUE(run(adapter.cancelReplaceSpotLimitOrderByWs(account(), move(QStringLiteral("125690984230")))).success);
    EXPECT_EQ(paramsOf(1).value("cancelOrderId").toString(), QStringLiteral("125690984230"));
    EXPECT_FALSE(paramsOf(1).contains("cancelOrigClientOrderId"));

    BinanceSpotAdapter::LimitMove belowTick = move();
    belowTick.price = 0.00004; // no catalog row here: cut to 4 decimals, nothing is left
    EXPECT_EQ(run(adapter.cancelReplaceSpotLimitOrderByWs(account(), belowTick)).message,
              i18n(QStringLiteral("platform_amend_invalid_params"),
                   {{QStringLiteral("platform"), QStringLiteral("Binance")}}));
    EXPECT_EQ(ws.frames().size(), 2);
}

TEST_F(BinanceSpotChangeTest, ATimestampRejectionIsRetriedOnceAfterResync)
{
    answer(QStringLiteral("order.cancelReplace"), socketTimestampOutsideWindow());
    const OrderResult result = run(adapter.cancelReplaceSpotLimitOrderByWs(account(), move()));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, QStringLiteral("Timestamp for this request is outside of the recvWindow."));
    EXPECT_EQ(framesWithMethod(QStringLiteral("order.cancelReplace")), 2);
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/api/v3/time")).size(), 2);
}

// A move that left without an answer may have been made: the open orders are
// read, and they decide; the move is never sent again, nor cancelled or placed
// by other means.
class BinanceSpotUnknownMoveTest : public BinanceSpotChangeTest {
protected:
    static QString openOrder(qint64 orderId, const char *price)
    {
        return QStringLiteral(
                   R"({"symbol":"BTCUSDT","orderId":%1,"clientOrderId":"cid-spot-1","price":"%2",)"
                   R"("origQty":"0.60000000","status":"NEW","type":"LIMIT","side":"BUY","timeInForce":"GTC"})")
            .arg(orderId)
            .arg(QLatin1String(price));
    }
    void dropOnMove()
    {
        ws.addResponder([this](const RecordedWsFrame &frame) {
            if (method(frame) == QLatin1String("order.cancelReplace"))
                QTimer::singleShot(0, &ws, [this] { ws.dropAll(); });
            return QList<ScriptedWsFrame>();
        });
    }
    OrderResult moveWithoutWaiting(const QString &orderId)
    {
        auto running = start(adapter.cancelReplaceSpotLimitOrderByWs(account(), move(orderId)));
        EXPECT_TRUE(testing_support::waitUntil([&] { return running.done(); }, std::chrono::seconds(5)));
        return running.done() ? **running.result : OrderResult();
    }
    void expectOneMoveAndOneRead()
    {
        EXPECT_EQ(framesWithMethod(QStringLiteral("order.cancelReplace")), 1);
        EXPECT_EQ(ws.frames().size(), 1);
        const QList<RecordedHttpRequest> reads = requestsTo("GET", QStringLiteral("/api/v3/openOrders"));
        ASSERT_EQ(reads.size(), 1);
        EXPECT_EQ(reads[0].rawQueryValue("symbol"), QStringLiteral("BTCUSDT"));
        EXPECT_TRUE(hasValidSignature(reads[0]));
        for (const RecordedHttpRequest &request : rest.requests())
            EXPECT_TRUE(request.method == "GET") << request.method.toStdString() << ' ' << request.path.toStdString();
    }
};

TEST_F(BinanceSpotUnknownMoveTest, ADroppedSocketAfterTheMoveIsSettledAtOnceByTheOpenOrders)
{
    enum class Outcome { applied, notApplied, unknown };
    struct Case {
        const char *name;
        QString orderId; // the old order's id as the row knows it
        QString open;    // the open orders Binance lists
        Outcome outcome;
    };
    const QString oldOpen = openOrder(125690984230, "100.00000000");
    const QString newOpen = openOrder(12569099453, "99.50000000");
    const QList<Case> cases{
        {"old order still open", QStringLiteral("125690984230"), QStringLiteral("[%1]").arg(oldOpen),
         Outcome::notApplied},
        {"replacement open", QStringLiteral("125690984230"), QStringLiteral("[%1]").arg(newOpen), Outcome::applied},
        {"old open, known by client id", QString(), QStringLiteral("[%1]").arg(oldOpen), Outcome::notApplied},
        {"replacement open, known by client id", QString(), QStringLiteral("[%1]").arg(newOpen), Outcome::applied},
        {"neither open", QStringLiteral("125690984230"), QStringLiteral("[]"), Outcome::unknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ws.clearFrames();
        rest.clearRequests();
        dropOnMove();
        rest.route("GET", QStringLiteral("/api/v3/openOrders"), ScriptedHttpReply::json(c.open.toUtf8()));
        const OrderResult result = moveWithoutWaiting(c.orderId);
        switch (c.outcome) {
        case Outcome::applied:
            ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
            EXPECT_TRUE(result.followsUnknownOutcome());
            EXPECT_EQ(
                result.raw->value("result").toMap().value("newOrderResponse").toMap().value("orderId").toLongLong(),
                12569099453);
            break;
        case Outcome::notApplied:
            EXPECT_FALSE(result.success);
            EXPECT_FALSE(result.isOutcomeUnknown());
            EXPECT_EQ(result.message, QStringLiteral("The change did not take effect: the order is NEW."));
            break;
        case Outcome::unknown:
            EXPECT_TRUE(result.isOutcomeUnknown());
            EXPECT_EQ(result.message, QStringLiteral("Change sent, confirming…"));
            break;
        }
        expectOneMoveAndOneRead();
    }
}

TEST_F(BinanceSpotUnknownMoveTest, AnUnansweredMoveIsReadAfterTheWaitWithoutASecondAttempt)
{
    rest.route("GET", QStringLiteral("/api/v3/openOrders"),
               ScriptedHttpReply::json(QStringLiteral("[%1]").arg(openOrder(12569099453, "99.5")).toUtf8()));
    const OrderResult result = runPastReplyWait(adapter.cancelReplaceSpotLimitOrderByWs(account(), move()));
    EXPECT_TRUE(result.success);
    expectOneMoveAndOneRead();
}

TEST_F(BinanceSpotChangeTest, CancelByRowUsesTheOrderIdElseTheClientId)
{
    rest.route("DELETE", QStringLiteral("/api/v3/order"),
               {ScriptedHttpReply::json(payload("rest_api_v3_order_delete.json")),
                ScriptedHttpReply::json(unknownOrderSent(), 400)});
    const QVariantMap accepted = run(
        adapter.cancelOrderByContext(account(),
                                     {{"symbol", "BTCUSDT"}, {"orderId", 4}, {"clientOrderId", "cid-spot-1"}},
                                     *binance));
    EXPECT_TRUE(accepted.value("success").toBool());
    const QVariantMap refused = run(
        adapter.cancelOrderByContext(account(),
                                     {{"symbol", "ETHUSDT"}, {"rawSymbol", "btcusdt"}, {"clientOrderId", "cid-spot-1"}},
                                     *binance));
    EXPECT_FALSE(refused.value("success").toBool());
    EXPECT_EQ(refused.value("message").toString(), QStringLiteral("Binance error: -2011 Unknown order sent."));

    const QList<RecordedHttpRequest> deletes = requestsTo("DELETE", QStringLiteral("/api/v3/order"));
    ASSERT_EQ(deletes.size(), 2);
    EXPECT_EQ(deletes[0].rawQueryValue("orderId"), QStringLiteral("4"));
    EXPECT_TRUE(deletes[0].rawQueryValue("origClientOrderId").isEmpty());
    EXPECT_EQ(deletes[1].rawQueryValue("symbol"), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(deletes[1].rawQueryValue("origClientOrderId"), QStringLiteral("cid-spot-1"));
    EXPECT_TRUE(hasValidSignature(deletes[1]));
}

// A 429 with Retry-After refuses the order unprocessed and pauses every order
// to Binance for that time: nothing is sent, and the trader is told why.
TEST_F(BinanceSpotPlacementTest, ARateLimitReplyPausesOrdersForItsRetryAfter)
{
    RequestPause::clear();
    ASSERT_TRUE(TradePlatform::setEndpointOverride(QStringLiteral("Binance"), QStringLiteral("spot_order_ws"),
                                                   QStringLiteral("ws://127.0.0.1:%1/ws-api/v3")
                                                       .arg(network_test::refusingPort())));
    ScriptedHttpReply limited = ScriptedHttpReply::json(R"({"code":-1003,"msg":"Too many requests."})", 429);
    limited.headers.append(std::pair<QByteArray, QByteArray>("Retry-After", "30"));
    rest.route("POST", QStringLiteral("/api/v3/order"),
               {limited, ScriptedHttpReply::json(payload("rest_api_v3_order.json"))});

    const OrderResult first = submit(SpotOrder{});
    EXPECT_FALSE(first.success);
    EXPECT_FALSE(first.isOutcomeUnknown());
    EXPECT_TRUE(first.message.value_or(QString()).contains(QStringLiteral("Binance")))
        << first.message.value_or(QString()).toStdString();
    ASSERT_EQ(restOrders().size(), 1);

    const OrderResult paused = submit(SpotOrder{});
    EXPECT_FALSE(paused.success);
    EXPECT_TRUE(paused.message.value_or(QString()).contains(QStringLiteral("Binance")));
    EXPECT_EQ(restOrders().size(), 1); // nothing left during the pause
    EXPECT_GT(RequestPause::remainingMs(QStringLiteral("Binance")), 0);

    clock->advance(std::chrono::seconds(31));
    EXPECT_TRUE(submit(SpotOrder{}).success);
    EXPECT_EQ(restOrders().size(), 2);
    RequestPause::clear();
}

// An order refused for its timestamp (-1021) measures the clock offset again
// at once; the order itself is not sent again.
TEST_F(BinanceSpotPlacementTest, ATimestampRefusalResynchronisesTheClockWithoutResending)
{
    answer(QStringLiteral("order.place"), socketTimestampOutsideWindow());
    const OrderResult result = submit(SpotOrder{});
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.isOutcomeUnknown());
    ASSERT_TRUE(
        testing_support::waitUntil([&] { return requestsTo("GET", QStringLiteral("/api/v3/time")).size() == 2; }));
    EXPECT_EQ(ws.frames().size(), 1);
    EXPECT_TRUE(restOrders().isEmpty());
}

} // namespace
