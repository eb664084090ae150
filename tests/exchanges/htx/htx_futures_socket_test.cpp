// HTX futures orders over the linear-swap trade socket: its signed login,
// plain orders over the socket and trigger and TP/SL orders over REST, REST
// only for a plain order whose frame never left, and an unanswered order
// confirmed from the open orders or by client id, never sent again.
#include "tests/exchanges/htx/htx_futures_trade_venue.h"

#include "core/orders/service/order_service.h"
#include "exchanges/htx/orders/htx_futures_adapter.h"

namespace {

using namespace htx_test;

OrderRequest futuresOrder(OrderTypeKind type, double quantity, std::optional<double> price = std::nullopt,
                          OrderSide side = OrderSide::sell, QVariantMap extra = {})
{
    OrderRequest::Fields fields;
    fields.platform = QStringLiteral("HTX");
    fields.symbol = QStringLiteral("BTCUSDT");
    fields.marketType = OrderMarketType::futures;
    fields.type = type;
    fields.side = side;
    fields.extra = std::move(extra);
    fields.quantity = quantity;
    fields.price = price;
    fields.referencePrice = 13059.8;
    fields.clientOrderId = QStringLiteral("1734451200123");
    return OrderRequest(fields);
}

class HtxFuturesSocket : public HtxHarness {
protected:
    void SetUp() override
    {
        HtxHarness::SetUp();
        config->futuresSymbolCatalog.set({{{"platform", "HTX"},
                                           {"symbol", "BTCUSDT"},
                                           {"mode", "USDT"},
                                           {"extra", QVariantMap{{"contract_size", 0.001}, {"price_tick", 0.1}}}}});
        routeSigned(rest, "POST", "/linear-swap-api/v1/swap_cross_order", payload("rest_linear_swap_cross_order.json"));
    }

    OrderAccount account() const
    {
        return {QStringLiteral("HTX"), SecretText(kApiKey), SecretText(kApiSecret), {}, QStringLiteral("id:7")};
    }

    OrderResult submit(const OrderRequest &request) { return run(adapter.submitOrder(account(), request)); }

    // For silences: the socket is logged in first, then the fake clock moves
    // in half-second steps so the 8 s reply wait runs out.
    OrderResult submitThroughSilence(const OrderRequest &request)
    {
        run(adapter.warmupConnection(account(), OrderMarketType::futures));
        return runStepping(adapter.submitOrder(account(), request), *clock);
    }

    std::shared_ptr<HtxTradeSocket> socket = std::make_shared<HtxTradeSocket>();
    HtxFuturesAdapter adapter{socket};
    HtxFuturesTradeVenue venue{rest, ws, kApiKey, kApiSecret};
};

TEST(HtxFuturesSocketRules, LoginAndKeys)
{
    const OrderAccount account{QStringLiteral("HTX"), SecretText(kApiKey), SecretText(kApiSecret), {}, QString()};
    const QString key = HtxTradeSocket::connectionKey(account, OrderMarketType::futures);
    EXPECT_TRUE(key.startsWith(QStringLiteral("order_ws_HTX_futures_")));
    EXPECT_FALSE(key.contains(kApiKey));

    const QVariantMap auth = HtxTradeSocket::buildAuthPayload(account, QStringLiteral("wss://api.hbdm.com"),
                                                              OrderMarketType::futures);
    EXPECT_EQ(auth.value("op").toString(), QStringLiteral("auth"));
    EXPECT_EQ(auth.value("SignatureVersion").toString(), QStringLiteral("2"));
    const QJsonObject sent = QJsonObject::fromVariantMap(auth);
    EXPECT_EQ(auth.value("Signature").toString(),
              HtxFuturesTradeVenue::socketSignature(sent, kApiSecret, "api.hbdm.com"));
    EXPECT_EQ(HtxTradeSocket::buildAuthPayload(account, QStringLiteral("wss://api.hbdm.com/linear-swap-trade/"),
                                               OrderMarketType::futures)
                  .value("Signature"),
              auth.value("Signature"));

    using Futures = OrderMarketType;
    EXPECT_EQ(HtxTradeSocket::authOutcome(QVariantMap{{"op", "auth"}, {"err-code", 2005}}, Futures::futures), true);
    EXPECT_EQ(HtxTradeSocket::authOutcome(QVariantMap{{"op", "auth"},
                                                      {"err-code", 2003},
                                                      {"err-msg", "Connection has been authenticated"}},
                                          Futures::futures),
              true);
    EXPECT_EQ(HtxTradeSocket::authOutcome(QVariantMap{{"op", "auth"}, {"err-code", 2003}}, Futures::futures), false);
    EXPECT_EQ(HtxTradeSocket::authOutcome(QVariantMap{{"op", "notify"}}, Futures::futures), std::nullopt);

    using Match = HtxTradeSocket::ReplyMatch;
    const QVariantMap request{{"op", "create_cross_order"}, {"cid", "htx-1"}};
    const auto match = [&](const QVariantMap &frame) {
        return HtxTradeSocket::matchReply(frame, request, Futures::futures);
    };
    EXPECT_EQ(match({{"op", "create_cross_order"}, {"cid", "htx-2"}, {"status", "ok"}}), Match::none);
    EXPECT_EQ(match({{"data", QVariantMap{{"cid", "htx-1"}}}}), Match::byCid);
    EXPECT_EQ(match({{"err-code", 2001}}), Match::cidless);
    EXPECT_EQ(match({{"op", "create_cross_order"}}), Match::none);
    EXPECT_EQ(match({{"op", "create_cross_order"}, {"data", QVariantMap{{"order_id_str", "7"}}}}), Match::cidless);
    EXPECT_EQ(match({{"op", "create_cross_trigger_order"}, {"status", "ok"}}), Match::none);

    // HTX's answer to an operation it does not know names no request.
    const QVariantMap opError = payloadObject(QStringLiteral("ws_trade_op_error.json")).toVariantMap();
    EXPECT_TRUE(HtxTradeSocket::isUnknownOperationAnswer(opError, Futures::futures));
    EXPECT_EQ(match(opError), Match::none);
    EXPECT_EQ(HtxTradeSocket::matchReply(opError, {{"op", "error"}, {"cid", "htx-1"}}, Futures::futures), Match::none);
    QVariantMap withCid = opError;
    withCid.insert("cid", "htx-1");
    EXPECT_FALSE(HtxTradeSocket::isUnknownOperationAnswer(withCid, Futures::futures));
    EXPECT_EQ(match(withCid), Match::byCid);
}

TEST_F(HtxFuturesSocket, AnOrderGoesOverTheLoggedInSocket)
{
    const OrderResult result = submit(futuresOrder(OrderTypeKind::limit, 0.0299, 65000.57));
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    EXPECT_EQ(result.requestId, QStringLiteral("784017187857760256"));
    EXPECT_EQ(result.raw->value("htxSubmittedVolume").toLongLong(), 29);
    EXPECT_EQ(venue.validAuthRequests, 1);
    EXPECT_EQ(venue.restOrders(), 0);
    EXPECT_EQ(ws.requestedPaths().value(0), QStringLiteral("/linear-swap-trade"));

    const QJsonObject sent = venue.orderFrames().first();
    EXPECT_EQ(sent.value("op").toString(), QStringLiteral("create_cross_order"));
    EXPECT_TRUE(sent.value("cid").toString().startsWith(QStringLiteral("htx-")));
    const QJsonObject data = sent.value("data").toObject();
    EXPECT_EQ(data.value("contract_code").toString(), QStringLiteral("BTC-USDT"));
    EXPECT_EQ(data.value("volume").toInteger(), 29);
    EXPECT_EQ(data.value("client_order_id").toInteger(), 1734451200123LL);
    EXPECT_DOUBLE_EQ(data.value("price").toDouble(), 65000.6);

    // An HTX refusal is the order's answer: reported, never re-sent over REST.
    venue.createReply = HtxFuturesTradeVenue::Reply::refuse;
    const OrderResult refused = submit(futuresOrder(OrderTypeKind::market, 0.002));
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.message, QStringLiteral("HTX error: 1047 Insufficient margin available."));
    EXPECT_EQ(venue.restOrders(), 0);
    EXPECT_EQ(venue.validAuthRequests, 1);
}

// HTX's socket has no trigger or TP/SL operation: those orders go over REST,
// never as a socket frame; a plain order still goes over the socket.
TEST_F(HtxFuturesSocket, TriggerAndTpSlOrdersGoOverRestPlainOrdersOverTheSocket)
{
    OrderRequest trigger = futuresOrder(OrderTypeKind::marketStopLoss, 0.002);
    trigger = trigger.copyWith({.triggerPrice = 14000.0});
    const OrderResult triggered = submit(trigger);
    ASSERT_TRUE(triggered.success) << triggered.message.value_or(QString()).toStdString();
    EXPECT_EQ(triggered.requestId, QStringLiteral("1880")); // HTX's documented trigger order
    const QList<QJsonObject> triggerBodies = venue.restOrderBodies(QStringLiteral("_trigger_order"));
    ASSERT_EQ(triggerBodies.size(), 1);
    EXPECT_EQ(triggerBodies[0].value("contract_code").toString(), QStringLiteral("BTC-USDT"));
    EXPECT_DOUBLE_EQ(triggerBodies[0].value("trigger_price").toDouble(), 14000.0);

    OrderRequest takeProfit = futuresOrder(OrderTypeKind::marketStopLoss, 0.002, std::nullopt, OrderSide::sell,
                                           {{"tpsl_order_type", "tp"}});
    takeProfit = takeProfit.copyWith({.triggerPrice = 15000.0});
    const OrderResult placed = submit(takeProfit);
    ASSERT_TRUE(placed.success) << placed.message.value_or(QString()).toStdString();
    // HTX answers a TP/SL placement with its take-profit and stop-loss orders.
    EXPECT_EQ(placed.requestId, QStringLiteral("795714078698749952"));
    EXPECT_EQ(venue.restOrderBodies(QStringLiteral("_tpsl_order")).size(), 1);
    EXPECT_TRUE(venue.orderFrames().isEmpty());
    EXPECT_EQ(venue.unknownOperations, 0);

    const OrderResult plain = submit(futuresOrder(OrderTypeKind::market, 0.002));
    EXPECT_TRUE(plain.success);
    ASSERT_EQ(venue.orderFrames().size(), 1);
    EXPECT_EQ(venue.orderFrames()[0].value("op").toString(), QStringLiteral("create_cross_order"));
    EXPECT_TRUE(requestsTo("POST", "/linear-swap-api/v1/swap_cross_order").isEmpty());

    // Refused unprocessed (2001 "invalid.op/ch", naming the request): the order goes over REST once.
    venue.invalidOps = {QStringLiteral("create_cross_order")};
    const OrderResult viaRest = submit(futuresOrder(OrderTypeKind::market, 0.002));
    EXPECT_TRUE(viaRest.success);
    EXPECT_EQ(venue.orderFrames().size(), 2);
    EXPECT_EQ(requestsTo("POST", "/linear-swap-api/v1/swap_cross_order").size(), 1);
}

// HTX's {"op": "error", "ts": ...} names no request: it answers no order,
// which waits for its own reply and is settled as any unanswered order is.
TEST_F(HtxFuturesSocket, AnOperationErrorFrameAnswersNoOrder)
{
    venue.createReply = HtxFuturesTradeVenue::Reply::opError;
    venue.lookupFinds = true;
    const OrderResult found = submitThroughSilence(
        futuresOrder(OrderTypeKind::market, 0.029, std::nullopt, OrderSide::buy));
    EXPECT_TRUE(found.success) << found.message.value_or(QString()).toStdString();
    EXPECT_TRUE(found.followsUnknownOutcome());
    EXPECT_EQ(venue.orderFrames().size(), 1);
    EXPECT_EQ(venue.restOrders(), 0);
}

TEST_F(HtxFuturesSocket, RestOnlyWhenTheFrameNeverLeft)
{
    venue.refuseAuth = true;
    const OrderResult result = submit(futuresOrder(OrderTypeKind::market, 0.002));
    EXPECT_TRUE(result.success);
    EXPECT_TRUE(venue.orderFrames().isEmpty());
    EXPECT_EQ(requestsTo("POST", "/linear-swap-api/v1/swap_cross_order").size(), 1);
}

TEST_F(HtxFuturesSocket, AnUnansweredOrderIsFoundOrReportedNeverResent)
{
    venue.createReply = HtxFuturesTradeVenue::Reply::silent;
    // It stands among the open orders: confirmed there.
    venue.snapshotHolds = true;
    const OrderResult confirmed = submitThroughSilence(futuresOrder(OrderTypeKind::limit, 0.001, 13059.8));
    EXPECT_TRUE(confirmed.success) << confirmed.message.value_or(QString()).toStdString();
    EXPECT_EQ(confirmed.raw->value("msg").toString(), QStringLiteral("confirmed_by_snapshot"));
    EXPECT_TRUE(confirmed.followsUnknownOutcome());

    // Not listed (a filled market order), yet HTX knows its client id, with
    // the contract, direction and volume sent (HTX's record: buy 29 contracts).
    venue.snapshotHolds = false;
    venue.lookupFinds = true;
    const OrderResult found = submitThroughSilence(
        futuresOrder(OrderTypeKind::market, 0.029, std::nullopt, OrderSide::buy));
    EXPECT_TRUE(found.success);
    EXPECT_TRUE(found.followsUnknownOutcome());
    EXPECT_EQ(requestsTo("POST", "/linear-swap-api/v1/swap_cross_openorders").size(), 1 + 3);

    venue.lookupFinds = false;
    const OrderResult unknown = submitThroughSilence(futuresOrder(OrderTypeKind::market, 0.002));
    EXPECT_TRUE(unknown.isOutcomeUnknown());
    EXPECT_EQ(unknown.raw->value("clientOrderId").toString(), QStringLiteral("1734451200123"));
    EXPECT_EQ(unknown.raw->value("reason").toString(), QStringLiteral("ws-timeout"));

    venue.createReply = HtxFuturesTradeVenue::Reply::drop;
    const OrderResult dropped = submitThroughSilence(futuresOrder(OrderTypeKind::market, 0.002));
    EXPECT_TRUE(dropped.isOutcomeUnknown());

    EXPECT_EQ(venue.orderFrames().size(), 4);
    EXPECT_EQ(venue.restOrders(), 0);
}

// ---- Cancels --------------------------------------------------------------------

class HtxFuturesCancel : public HtxFuturesSocket {
protected:
    void SetUp() override
    {
        HtxFuturesSocket::SetUp();
        // The open-order lists a cancel verifies against.
        routeSigned(rest, "POST", "/linear-swap-api/v1/swap_cross_trigger_openorders",
                    payload("rest_linear_swap_cross_trigger_openorders_empty.json"));
        routeSigned(rest, "POST", "/linear-swap-api/v1/swap_cross_tpsl_openorders",
                    payload("rest_linear_swap_cross_tpsl_openorders_empty.json"));
        routeSigned(rest, "POST", "/linear-swap-api/v1/swap_cross_relation_tpsl_order",
                    payload("rest_linear_swap_cross_relation_tpsl_order_none.json"));
        for (const char *path :
             {"/linear-swap-api/v1/swap_cross_cancel", "/linear-swap-api/v1/swap_cross_trigger_cancel",
              "/linear-swap-api/v1/swap_cross_tpsl_cancel"})
            routeSigned(rest, "POST", QString::fromLatin1(path), htx_rows::crossCancelNotFound());
    }

    QVariantMap cancel(const QVariantMap &row) { return run(adapter.cancelOrderByContext(account(), row, *htx)); }

    int restCancels() const
    {
        int count = 0;
        for (const RecordedHttpRequest &request : rest.requests())
            count += request.path.endsWith(QLatin1String("_cancel")) ? 1 : 0;
        return count;
    }

    const QVariantMap plainRow{{"platform", "HTX"}, {"symbol", "BTCUSDT"}, {"orderId", "784054331179072000"}};
};

TEST_F(HtxFuturesCancel, TheSocketCancelMustNameTheOrder)
{
    const QVariantMap done = cancel(plainRow);
    EXPECT_TRUE(done.value("success").toBool()) << done.value("message").toString().toStdString();
    EXPECT_EQ(done.value("orderId").toString(), QStringLiteral("784054331179072000"));
    EXPECT_FALSE(done.value("requestId").toString().isEmpty());
    const QJsonObject sent = venue.cancelFrames().last();
    EXPECT_EQ(sent.value("op").toString(), QStringLiteral("cross_cancel"));
    EXPECT_EQ(sent.value("data").toObject().value("order_id").toString(), QStringLiteral("784054331179072000"));
    EXPECT_EQ(sent.value("data").toObject().value("contract_code").toString(), QStringLiteral("BTC-USDT"));
    EXPECT_EQ(restCancels(), 0);

    // A client id alone is sent as one.
    cancel({{"platform", "HTX"}, {"symbol", "BTCUSDT"}, {"clientOrderId", "1734451200123"}});
    const QJsonObject byClientId = venue.cancelFrames().last();
    EXPECT_EQ(byClientId.value("op").toString(), QStringLiteral("cross_cancel"));
    EXPECT_FALSE(byClientId.value("data").toObject().contains("order_id"));
    EXPECT_EQ(byClientId.value("data").toObject().value("client_order_id").toString(), QStringLiteral("1734451200123"));
    EXPECT_EQ(restCancels(), 0);
}

// HTX's documented cancel reply as it stands: one order cancelled
// (770323847022211072), one refused with 1071 "Repeated withdraw.". Each
// cancel reads its own order's answer, and the refusal is HTX's word on the
// order: it is never sent again over REST.
TEST_F(HtxFuturesCancel, TheDocumentedCancelReplyIsReadPerOrderAndARefusalStands)
{
    venue.cancelAsDocumented = true;
    const QVariantMap done = cancel({{"platform", "HTX"}, {"symbol", "BTCUSDT"}, {"orderId", "770323847022211072"}});
    EXPECT_TRUE(done.value("success").toBool()) << done.value("message").toString().toStdString();
    EXPECT_EQ(done.value("orderId").toString(), QStringLiteral("770323847022211072"));

    const QVariantMap refused = cancel({{"platform", "HTX"}, {"symbol", "BTCUSDT"}, {"orderId", "770323133537685504"}});
    EXPECT_FALSE(refused.value("success").toBool());
    EXPECT_TRUE(refused.value("message").toString().contains(QStringLiteral("1071")))
        << refused.value("message").toString().toStdString();
    EXPECT_EQ(venue.cancelFrames().size(), 2);
    for (const QJsonObject &frame : venue.cancelFrames())
        EXPECT_EQ(frame.value("op").toString(), QStringLiteral("cross_cancel"));
    EXPECT_EQ(restCancels(), 0);
}

// HTX's socket has no trigger or TP/SL cancel: those rows are cancelled
// over REST, each at its own kind's endpoint, never as a socket frame.
TEST_F(HtxFuturesCancel, TriggerAndTpSlCancelsGoOverRest)
{
    routeSigned(rest, "POST", "/linear-swap-api/v1/swap_cross_trigger_cancel", htx_rows::crossCancelAccepted());
    routeSigned(rest, "POST", "/linear-swap-api/v1/swap_cross_tpsl_cancel", htx_rows::crossCancelAccepted());
    const QVariantMap trigger{{"platform", "HTX"}, {"symbol", "BTCUSDT"}, {"orderId", "784054331179072000"}};
    QVariantMap plan = trigger;
    plan.insert("isPlan", true);
    QVariantMap tpSl = trigger;
    tpSl.insert("isAlgo", true);
    tpSl.insert("algoSubType", "tpsl");
    const QVariantMap cancelledPlan = cancel(plan);
    EXPECT_TRUE(cancelledPlan.value("success").toBool()) << cancelledPlan.value("message").toString().toStdString();
    EXPECT_EQ(requestsTo("POST", "/linear-swap-api/v1/swap_cross_trigger_cancel").size(), 1);
    const QVariantMap cancelledTpSl = cancel(tpSl);
    EXPECT_TRUE(cancelledTpSl.value("success").toBool()) << cancelledTpSl.value("message").toString().toStdString();
    EXPECT_EQ(requestsTo("POST", "/linear-swap-api/v1/swap_cross_tpsl_cancel").size(), 1);
    EXPECT_TRUE(venue.cancelFrames().isEmpty());
    EXPECT_EQ(venue.unknownOperations, 0);
}

// HTX no longer knows the order (1061 on the socket): the open-order lists
// settle it, cancelled when it is not open, the failure when it still is;
// the cancel is not sent again over REST.
TEST_F(HtxFuturesCancel, AnOrderHtxNoLongerKnowsIsCancelledOnlyWhenNotOpen)
{
    venue.cancelNotFound = true;
    const QVariantMap gone = cancel(plainRow);
    EXPECT_TRUE(gone.value("success").toBool()) << gone.value("message").toString().toStdString();
    EXPECT_EQ(gone.value("message").toString(),
              QStringLiteral(
                  "The order no longer exists (it may have been filled/canceled), treat it as a successful cancel"));
    EXPECT_EQ(restCancels(), 0);

    venue.snapshotHolds = true; // lists order 784118017750929408
    const QVariantMap open = cancel({{"platform", "HTX"}, {"symbol", "BTCUSDT"}, {"orderId", "784118017750929408"}});
    EXPECT_FALSE(open.value("success").toBool());
    EXPECT_TRUE(open.value("message").toString().contains(QStringLiteral("1061")));
    EXPECT_EQ(restCancels(), 0);
}

// The socket drops right after the cancel went out: the cancel may have been
// applied, so HTX's record of the order settles it (status 7: cancelled),
// and while the record does not show it the outcome stays unknown. Never a
// second cancel over REST.
TEST_F(HtxFuturesCancel, ADroppedCancelIsSettledByTheOrderRecordNeverSentAgain)
{
    QJsonObject info = QJsonDocument::fromJson(htx_rows::crossOrderInfoOfTheTests()).object();
    QJsonArray records = info.value("data").toArray();
    QJsonObject record = records.first().toObject();
    record.insert("order_id", 784054331179072000LL);
    record.insert("status", 7);
    info.insert("data", QJsonArray{record});
    routeSigned(rest, "POST", "/linear-swap-api/v1/swap_cross_order_info",
                QJsonDocument(info).toJson(QJsonDocument::Compact));
    venue.cancelReply = HtxFuturesTradeVenue::Reply::drop;
    const QVariantMap settled = cancel(plainRow);
    EXPECT_TRUE(settled.value("success").toBool()) << settled.value("message").toString().toStdString();
    EXPECT_TRUE(settled.value("outcomeReconciled").toBool());
    EXPECT_EQ(restCancels(), 0);

    record.insert("status", 3); // still open
    info.insert("data", QJsonArray{record});
    routeSigned(rest, "POST", "/linear-swap-api/v1/swap_cross_order_info",
                QJsonDocument(info).toJson(QJsonDocument::Compact));
    const QVariantMap unknown = cancel(plainRow);
    EXPECT_FALSE(unknown.value("success").toBool());
    EXPECT_TRUE(unknown.value("outcomeUnknown").toBool());
    EXPECT_EQ(unknown.value("message").toString(), QStringLiteral("Cancel sent, confirming…"));
    EXPECT_EQ(restCancels(), 0);
    EXPECT_EQ(venue.cancelFrames().size(), 2);
}

TEST_F(HtxFuturesCancel, ALastingSocketRefusalSendsTheAccountsCancelsOverRestForFiveMinutes)
{
    routeSigned(rest, "POST", "/linear-swap-api/v1/swap_cross_cancel", htx_rows::crossCancelAccepted());
    venue.cancelReply = HtxFuturesTradeVenue::Reply::refuse; // 2001 "invalid.op/ch"
    EXPECT_TRUE(cancel(plainRow).value("success").toBool());
    EXPECT_EQ(venue.cancelFrames().size(), 1);
    EXPECT_EQ(restCancels(), 1);

    venue.cancelReply = HtxFuturesTradeVenue::Reply::accept;
    EXPECT_TRUE(cancel(plainRow).value("success").toBool());
    EXPECT_EQ(venue.cancelFrames().size(), 1);
    EXPECT_EQ(restCancels(), 2);

    clock->advance(std::chrono::milliseconds(HtxFuturesAdapter::kSocketCancelPauseMs));
    EXPECT_TRUE(cancel(plainRow).value("success").toBool());
    EXPECT_EQ(venue.cancelFrames().size(), 2);
    EXPECT_EQ(restCancels(), 2);
}

// ---- What follows an accepted order ------------------------------------------------

class HtxFuturesFollowUps : public HtxFuturesSocket {
protected:
    void SetUp() override
    {
        HtxFuturesSocket::SetUp();
        registerAccount();
        orders = &ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    }

    // The follow-up pulls run on after the order: they finish before the services go.
    void TearDown() override
    {
        settleFollowUps(*clock);
        HtxFuturesSocket::TearDown();
    }

    QList<QVariantMap> rowsOf(const RxList<QVariantMap> &list) const { return list.value(); }

    OrderService *orders = nullptr;
};

TEST_F(HtxFuturesFollowUps, AnOpeningMarketOrderShowsItsPositionUnlessOneIsLive)
{
    ASSERT_TRUE(submit(futuresOrder(OrderTypeKind::market, 0.002, std::nullopt, OrderSide::buy)).success);
    QList<QVariantMap> positions = rowsOf(orders->futuresPositions);
    ASSERT_EQ(positions.size(), 1);
    EXPECT_EQ(positions.first().value("symbol").toString(), QStringLiteral("BTC-USDT"));
    EXPECT_EQ(positions.first().value("positionSide").toString(), QStringLiteral("LONG"));
    EXPECT_DOUBLE_EQ(positions.first().value("qty").toDouble(), 2.0);
    EXPECT_EQ(positions.first().value("qtyUnit").toString(), QStringLiteral("contract"));
    EXPECT_EQ(positions.first().value("openTime").toLongLong(), kNowMs);
    EXPECT_EQ(positions.first().value("accountKey").toString(), QStringLiteral("id:7"));

    // A live long of that contract is left to the stream; a closing order adds nothing.
    ASSERT_TRUE(submit(futuresOrder(OrderTypeKind::market, 0.005, std::nullopt, OrderSide::buy)).success);
    OrderRequest closing = futuresOrder(OrderTypeKind::market, 0.002, std::nullopt, OrderSide::sell);
    closing = OrderRequest([&] {
        OrderRequest::Fields fields = closing.fields();
        fields.reduceOnly = true;
        return fields;
    }());
    ASSERT_TRUE(submit(closing).success);
    positions = rowsOf(orders->futuresPositions);
    ASSERT_EQ(positions.size(), 1);
    EXPECT_DOUBLE_EQ(positions.first().value("qty").toDouble(), 2.0);
}

TEST_F(HtxFuturesFollowUps, ATriggerOrderShowsItsRowATakeProfitDoesNot)
{
    OrderRequest trigger = futuresOrder(OrderTypeKind::marketStopLoss, 0.002, std::nullopt, OrderSide::buy);
    trigger = trigger.copyWith({.triggerPrice = 14000.04});
    ASSERT_TRUE(submit(trigger).success);
    const QList<QVariantMap> open = rowsOf(orders->futuresOpenOrders);
    ASSERT_EQ(open.size(), 1);
    const QVariantMap row = open.first();
    EXPECT_EQ(row.value("orderId").toString(), QStringLiteral("1880")); // HTX's documented trigger order
    EXPECT_EQ(row.value("algoId").toString(), QStringLiteral("1880"));
    EXPECT_EQ(row.value("clientOrderId").toString(), QStringLiteral("1734451200123"));
    EXPECT_EQ(row.value("clientAlgoId").toString(), QStringLiteral("1734451200123"));
    EXPECT_TRUE(row.value("isPlan").toBool());
    EXPECT_EQ(row.value("positionSide").toString(), QStringLiteral("LONG"));
    EXPECT_DOUBLE_EQ(row.value("stopPrice").toDouble(), 14000.0);
    EXPECT_DOUBLE_EQ(row.value("qty").toDouble(), 2.0);

    OrderRequest takeProfit = futuresOrder(OrderTypeKind::marketStopLoss, 0.002, std::nullopt, OrderSide::sell,
                                           {{"tpsl_order_type", "tp"}});
    takeProfit = takeProfit.copyWith({.triggerPrice = 15000.0});
    ASSERT_TRUE(submit(takeProfit).success);
    EXPECT_EQ(venue.restOrderBodies(QStringLiteral("_tpsl_order")).size(), 1);
    EXPECT_EQ(rowsOf(orders->futuresOpenOrders).size(), 1);
    EXPECT_TRUE(rowsOf(orders->futuresPositions).isEmpty());
}

} // namespace
