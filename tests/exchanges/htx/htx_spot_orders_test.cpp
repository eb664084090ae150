// HTX spot orders: the precision and request rules, and placement, the trade
// socket's authentication and pings, unanswered orders, the optimistic row
// and cancels against the harness.
#include "tests/exchanges/htx/htx_spot_trade_venue.h"

#include "core/orders/service/order_service.h"
#include "exchanges/htx/orders/htx_futures_adapter.h"
#include "exchanges/htx/orders/htx_spot_adapter.h"
#include "exchanges/htx/orders/htx_spot_order_rules.h"
#include "tests/integration/orders/scripted_exchange_service.h"

#include <QJsonArray>

namespace {

using namespace htx_test;
using namespace HtxSpotOrderRules;

OrderRequest spotOrder(OrderTypeKind type, OrderSide side, double quantity, std::optional<double> price = std::nullopt,
                       QVariantMap extra = {})
{
    OrderRequest::Fields fields;
    fields.platform = QStringLiteral("HTX");
    fields.symbol = QStringLiteral("BTCUSDT");
    fields.marketType = OrderMarketType::spot;
    fields.type = type;
    fields.side = side;
    fields.quantity = quantity;
    fields.price = price;
    fields.extra = std::move(extra);
    return OrderRequest(fields);
}

OrderRequest withChanges(const OrderRequest &request, const std::function<void(OrderRequest::Fields &)> &change)
{
    OrderRequest::Fields fields = request.fields();
    change(fields);
    return OrderRequest(fields);
}

// ---- Rules --------------------------------------------------------------------

TEST(HtxSpotRules, TradeSocketAuthenticationSignsWithVersionTwoPointOne)
{
    // 2024-01-02T03:04:05Z
    const auto clock = std::make_shared<FakeClock>(1'704'164'645'000);
    const std::shared_ptr<Clock> previous = Clock::install(clock);
    const OrderAccount account{QStringLiteral("HTX"),
                               SecretText(QStringLiteral("AK")),
                               SecretText(QStringLiteral("SK")),
                               {},
                               {}};
    for (const QString &url :
         {QStringLiteral("wss://api.example.test/ws/trade"), QStringLiteral("wss://api.example.test/ws/trade/"),
          QStringLiteral("wss://api.example.test")}) {
        SCOPED_TRACE(url.toStdString());
        const QVariantMap auth = HtxTradeSocket::buildAuthPayload(account, url, OrderMarketType::spot);
        EXPECT_EQ(auth.value("action").toString(), QStringLiteral("req"));
        EXPECT_EQ(auth.value("ch").toString(), QStringLiteral("auth"));
        const QVariantMap params = auth.value("params").toMap();
        EXPECT_EQ(params.value("authType").toString(), QStringLiteral("api"));
        EXPECT_EQ(params.value("accessKey").toString(), QStringLiteral("AK"));
        EXPECT_EQ(params.value("signatureVersion").toString(), QStringLiteral("2.1"));
        EXPECT_EQ(params.value("timestamp").toString(), QStringLiteral("2024-01-02T03:04:05"));
        EXPECT_EQ(params.value("signature").toString(), QStringLiteral("yRWibLylZBmTJfJk6nh9p8v2lUPSdnYPZIGalHYnsS0="));
    }
    Clock::install(previous);
}

TEST(HtxSpotRules, ConnectionKeysNeverHoldTheApiKey)
{
    const OrderAccount named{QStringLiteral("HTX"),
                             SecretText(kApiKey),
                             SecretText(kApiSecret),
                             {},
                             QStringLiteral(" id:7 ")};
    EXPECT_EQ(HtxTradeSocket::connectionKey(named, OrderMarketType::spot), QStringLiteral("order_ws_HTX_spot_id:7"));
    OrderAccount blank = named;
    blank.accountKey = QStringLiteral("  ");
    const QString key = HtxTradeSocket::connectionKey(blank, OrderMarketType::spot);
    EXPECT_TRUE(key.startsWith(QStringLiteral("order_ws_HTX_spot_")));
    EXPECT_EQ(key.size(), QStringLiteral("order_ws_HTX_spot_").size() + 16);
    EXPECT_FALSE(key.contains(kApiKey));
    OrderAccount other = blank;
    other.apiKey = SecretText(QStringLiteral("another-key"));
    EXPECT_NE(HtxTradeSocket::connectionKey(other, OrderMarketType::spot), key);
}

TEST(HtxSpotRules, PrecisionFromTheCatalog)
{
    struct Case {
        QVariantMap row;
        std::optional<double> amountStep;
        std::optional<int> amountDecimals;
    };
    const QList<Case> cases{
        {{{"extra", QVariantMap{{"amount-precision", 4}}}}, 0.0001, 4},
        {{{"extra", QVariantMap{{"amount_step", "0.01"}}}}, 0.01, 2},
        {{{"extra", QVariantMap{{"amount-precision", 15}}}}, 1e-12, 12},
        {{{"extra", R"({"LOT_SIZE":{"stepSize":"0.5"}})"}}, 0.5, 1},
        {{{"extra", QVariantMap{}}}, std::nullopt, std::nullopt},
    };
    for (const Case &item : cases) {
        const SymbolMeta meta = metaFromCatalogRow(item.row);
        EXPECT_EQ(meta.amount.decimals, item.amountDecimals);
        ASSERT_EQ(meta.amount.step.has_value(), item.amountStep.has_value());
        if (item.amountStep)
            EXPECT_DOUBLE_EQ(*meta.amount.step, *item.amountStep);
    }
    const SymbolMeta price = metaFromCatalogRow({{"price_place", 2}, {"extra", QVariantMap{{"price-precision", 6}}}});
    EXPECT_EQ(price.price.decimals, 2);
}

TEST(HtxSpotRules, AmountsAreCutToTheirGridAndWrittenWithoutNoise)
{
    struct Case {
        Precision pair;
        double value;
        QString text;
    };
    const QList<Case> cases{
        {{0.001, 3}, 0.123456, "0.123"},
        {{0.01, 2}, 0.123456, "0.12"},
        {{std::nullopt, std::nullopt}, 0.123456, "0.123456"},
        {{1.0, 0}, 100, "100"},
        {{0.01, 2}, 0.29, "0.29"}, // 0.29 / 0.01 is 28.999999999999996
        {{0.1, 1}, 0.3, "0.3"},
        {{std::nullopt, 2}, 1.15, "1.15"}, // 1.15 × 100 is 114.99999999999999
        {{0.01, 2}, 0.0099, "0"},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.text.toStdString());
        EXPECT_EQ(formatNumber(item.pair, quantize(item.pair, item.value)), item.text);
    }
    EXPECT_EQ(decimalsFromStep(0.001), 3);
    EXPECT_EQ(decimalsFromStep(0.5), 1);
    EXPECT_EQ(decimalsFromStep(10), 0);
    EXPECT_EQ(decimalsFromStep(1e-13), 0);
}

TEST(HtxSpotRules, MarketBuyAmountIsTheQuoteValue)
{
    const OrderRequest typed = spotOrder(OrderTypeKind::market, OrderSide::buy, 0.00076923, std::nullopt,
                                         {{"normalizedFromQuote", true}, {"normalizedOriginalQuantity", 50}});
    EXPECT_DOUBLE_EQ(orderAmount(typed), 50);
    const OrderRequest referenced = withChanges(spotOrder(OrderTypeKind::market, OrderSide::buy, 0.5),
                                                [](auto &fields) { fields.referencePrice = 100.0; });
    EXPECT_DOUBLE_EQ(orderAmount(referenced), 50);
    EXPECT_DOUBLE_EQ(orderAmount(spotOrder(OrderTypeKind::market, OrderSide::buy, 0.5)), 0);
    EXPECT_DOUBLE_EQ(orderAmount(spotOrder(OrderTypeKind::market, OrderSide::sell, 0.5)), 0.5);
}

TEST(HtxSpotRules, OrderTypesTriggerDirectionAndClientIds)
{
    EXPECT_EQ(plainOrderType(true, true), QStringLiteral("buy-limit"));
    EXPECT_EQ(plainOrderType(false, false), QStringLiteral("sell-market"));
    EXPECT_EQ(conditionalOrderType(true, true, QStringLiteral(" fok ")), QStringLiteral("buy-stop-limit-fok"));
    EXPECT_EQ(conditionalOrderType(false, true, QStringLiteral("GTC")), QStringLiteral("sell-stop-limit"));
    EXPECT_EQ(conditionalOrderType(false, false, std::nullopt), QStringLiteral("sell-market"));

    const OrderRequest referenced = withChanges(spotOrder(OrderTypeKind::marketStopLoss, OrderSide::sell, 1),
                                                [](auto &fields) { fields.referencePrice = 100.0; });
    EXPECT_EQ(triggerOperator(referenced, 100, std::nullopt), QStringLiteral("gte"));
    EXPECT_EQ(triggerOperator(referenced, 99.5, std::nullopt), QStringLiteral("lte"));
    const OrderRequest explicitLte = withChanges(referenced, [](auto &fields) {
        fields.extra = {{"htxOperator", "LTE"}};
    });
    EXPECT_EQ(triggerOperator(explicitLte, 150, std::nullopt), QStringLiteral("lte"));
    const OrderRequest noBase = spotOrder(OrderTypeKind::marketStopLoss, OrderSide::sell, 1);
    EXPECT_EQ(triggerOperator(noBase, 99, std::nullopt), QString());
    EXPECT_EQ(triggerOperator(noBase, 99, 100.0), QStringLiteral("lte"));

    EXPECT_EQ(normalizeClientOrderId(QStringLiteral(" 12345 "), kNowMs), QStringLiteral("12345"));
    const QString made = normalizeClientOrderId(QStringLiteral("grid-7"), kNowMs);
    EXPECT_EQ(made.size(), 18);
    EXPECT_TRUE(made.startsWith(QString::number(kNowMs)));
    EXPECT_EQ(normalizeClientOrderId(QStringLiteral("grid-7"), kNowMs), made);
    EXPECT_NE(normalizeClientOrderId(QStringLiteral("grid-8"), kNowMs), made);
    EXPECT_EQ(normalizeClientOrderId(QStringLiteral("1234567890123456789"), kNowMs).size(), 18); // 19 digits: too long
    EXPECT_EQ(normalizeClientOrderId(QString(), kNowMs), QString());
}

TEST(HtxSpotRules, RepliesAreRecognisedByCidOrAsTheOnlyCandidate)
{
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    using Match = HtxTradeSocket::ReplyMatch;
    const auto match = [](const QVariantMap &frame, const char *ch, const char *cid) {
        return HtxTradeSocket::matchReply(frame, {{"ch", ch}, {"cid", cid}}, OrderMarketType::spot);
    };
    const QVariantMap mine{{"cid", "a"}, {"code", 200}};
    EXPECT_EQ(match(mine, "create-order", "a"), Match::byCid);
    EXPECT_EQ(match(mine, "create-order", "b"), Match::none);
    EXPECT_EQ(match({{"ch", "create-order"}, {"code", 200}}, "create-order", "a"), Match::cidless);
    EXPECT_EQ(match({{"ch", "cancel"}, {"code", 200}}, "create-order", "a"), Match::none);
    EXPECT_EQ(match({{"action", "push"}, {"data", QVariantMap{{"x", 1}}}}, "cancel", "a"), Match::none);

    EXPECT_TRUE(isSuccess(QVariantMap{{"code", "200"}}));
    EXPECT_TRUE(isSuccess(QVariantMap{{"status", "ok"}}));
    EXPECT_FALSE(isSuccess(QVariantMap{{"status", "error"}, {"err-code", "base-symbol-error"}}));
    EXPECT_EQ(replyMessage(QVariantMap{{"code", 1003}, {"message", "no"}}), QStringLiteral("HTX error: 1003 no"));
    EXPECT_EQ(replyMessage(QVariant()), QStringLiteral("HTX spot trade WS request failed"));
    EXPECT_EQ(orderIdOf({{"data", "356501383558845"}}), QStringLiteral("356501383558845"));
    EXPECT_EQ(orderIdOf({{"data", QVariantMap{{"order-id", 42}}}}), QStringLiteral("42"));

    // Decided by HTX's error name, never by the words of its text.
    const auto refusal = [](const char *message) { return QVariantMap{{"code", 1003}, {"message", message}}; };
    EXPECT_EQ(amountScaleFromError(payloadObject("ws_trade_create_order_precision.json").toVariantMap()), 2);
    EXPECT_EQ(amountScaleFromError(refusal("order-orderamount-precision-error: scale=14")), 12);
    EXPECT_EQ(amountScaleFromError(refusal("order amount precision error, scale: 2")), std::nullopt);
    EXPECT_EQ(amountScaleFromError(refusal("order-price-precision-error: order price precision error, scale: `2`")),
              std::nullopt);

    EXPECT_EQ(cancelIds(QVariantMap{{"success", "1, 2  3,null"}}.value("success")), (QSet<QString>{"1", "2", "3"}));
    EXPECT_EQ(cancelIds(QVariantList{QVariantMap{{"order-id", 7}, {"client-order-id", "c7"}}}),
              (QSet<QString>{"7", "c7"}));
    EXPECT_EQ(cancelFailedMessage(
                  QVariantList{QVariantMap{{"order-id", 7}}, QVariantMap{{"err-msg", "gone"}, {"err-code", "x"}}}),
              QStringLiteral("HTX error: x gone"));
    EXPECT_EQ(cancelFailedMessage(QVariant()), QStringLiteral("HTX spot cancel failed"));
}

// ---- Against the harness ----------------------------------------------------------

class HtxSpotOrders : public HtxHarness {
protected:
    void SetUp() override
    {
        HtxHarness::SetUp();
        config->spotSymbolCatalog.set(
            {{{"platform", "HTX"},
              {"symbol", "BTCUSDT"},
              {"extra", QVariantMap{{"amount-precision", 4}, {"price-precision", 2}, {"value-precision", 8}}}}});
        accounts = registerAccount();
        orders = &ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    }

    OrderAccount account() const
    {
        return {QStringLiteral("HTX"), SecretText(kApiKey), SecretText(kApiSecret), {}, QStringLiteral("id:7")};
    }

    OrderResult submit(const OrderRequest &request) { return run(adapter.submitOrder(account(), request)); }

    // For silences: the socket is warmed first, then the fake clock moves in
    // half-second steps so the 8 s reply wait runs out.
    template <class T>
    T runThroughSilence(QCoro::Task<T> task)
    {
        run(adapter.warmupConnection(account(), OrderMarketType::spot));
        return runStepping(std::move(task), *clock);
    }
    OrderResult submitThroughSilence(const OrderRequest &request)
    {
        return runThroughSilence(adapter.submitOrder(account(), request));
    }

    QVariantMap cancel(const QVariantMap &row) { return run(adapter.cancelOrderByContext(account(), row, *htx)); }

    QJsonObject lastParams(const QString &ch = QStringLiteral("create-order")) const
    {
        return venue.framesWithCh(ch).last().value("params").toObject();
    }

    FakeAccountCache *accounts = nullptr;
    OrderService *orders = nullptr;
    std::shared_ptr<HtxTradeSocket> socket = std::make_shared<HtxTradeSocket>();
    HtxSpotAdapter adapter{socket};
    HtxSpotTradeVenue venue{rest, ws, kApiKey, kApiSecret};
};

TEST_F(HtxSpotOrders, LimitBuyGoesAsCreateOrderOverTheAuthenticatedSocket)
{
    venue.gzipReplies = true;
    const OrderResult result = submit(spotOrder(OrderTypeKind::limit, OrderSide::buy, 0.123456, 65000.129));
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    EXPECT_EQ(result.requestId, QStringLiteral("1180298630694853"));
    EXPECT_EQ(venue.validAuthRequests, 1);
    EXPECT_EQ(ws.requestedPaths().value(0), QStringLiteral("/ws/trade"));

    const QJsonObject sent = venue.framesWithCh(QStringLiteral("create-order")).first();
    EXPECT_TRUE(sent.value("cid").toString().startsWith(QStringLiteral("htx-spot-")));
    const QJsonObject params = sent.value("params").toObject();
    EXPECT_EQ(params.value("account-id").toString(), QStringLiteral("100009"));
    EXPECT_EQ(params.value("symbol").toString(), QStringLiteral("btcusdt"));
    EXPECT_EQ(params.value("type").toString(), QStringLiteral("buy-limit"));
    EXPECT_EQ(params.value("source").toString(), QStringLiteral("spot-api"));
    EXPECT_EQ(params.value("amount").toString(), QStringLiteral("0.1234"));
    EXPECT_EQ(params.value("price").toString(), QStringLiteral("65000.12"));
    // No client id given: one is made once and travels with the order.
    const QString clientOrderId = params.value("client-order-id").toString();
    EXPECT_EQ(clientOrderId.size(), 18);
    EXPECT_EQ(result.raw->value("clientOrderId").toString(), clientOrderId);

    // The order shows at once, marked optimistic.
    const QList<QVariantMap> open = orders->spotOpenOrders.value();
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open.first().value("orderId").toString(), QStringLiteral("1180298630694853"));
    EXPECT_EQ(open.first().value("clientOrderId").toString(), clientOrderId);
    EXPECT_EQ(open.first().value("type").toString(), QStringLiteral("BUY-LIMIT"));
    EXPECT_EQ(open.first().value("accountKey").toString(), QStringLiteral("id:7"));
    EXPECT_TRUE(open.first().value("__localOptimisticSubmit").toBool());
}

TEST_F(HtxSpotOrders, MarketBuySendsTheQuoteAmountAndAddsNoRow)
{
    const OrderResult result = submit(spotOrder(OrderTypeKind::market, OrderSide::buy, 0.00076923, std::nullopt,
                                                {{"normalizedFromQuote", true}, {"normalizedOriginalQuantity", 50}}));
    ASSERT_TRUE(result.success);
    EXPECT_EQ(lastParams().value("type").toString(), QStringLiteral("buy-market"));
    EXPECT_EQ(lastParams().value("amount").toString(), QStringLiteral("50"));
    EXPECT_FALSE(lastParams().contains("price"));
    EXPECT_TRUE(orders->spotOpenOrders.value().isEmpty());
}

TEST_F(HtxSpotOrders, OrdersRefusedLocallySendNothing)
{
    struct Case {
        OrderRequest request;
        QString message;
    };
    const QList<Case> cases{
        {spotOrder(OrderTypeKind::market, OrderSide::buy, 0.5), "HTX spot order quantity is invalid"},
        {spotOrder(OrderTypeKind::limit, OrderSide::buy, 0.5), "HTX spot limit order is missing a valid order price"},
        {spotOrder(OrderTypeKind::limit, OrderSide::buy, 0.00001, 100.0), "HTX spot order quantity is invalid"},
        {spotOrder(OrderTypeKind::marketStopLoss, OrderSide::sell, 1),
         "HTX spot planned order is missing a valid trigger price"},
        {withChanges(spotOrder(OrderTypeKind::marketStopLoss, OrderSide::sell, 1),
                     [](auto &f) { f.triggerPrice = 99.0; }),
         "HTX spot conditional order is missing a valid trigger direction"},
        {withChanges(spotOrder(OrderTypeKind::limitStopLoss, OrderSide::sell, 1),
                     [](auto &f) {
                         f.triggerPrice = 99.0;
                         f.referencePrice = 100.0;
                     }),
         "HTX spot limit planned order is missing a valid order price"},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.message.toStdString());
        const OrderResult result = submit(item.request);
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, item.message);
    }
    EXPECT_EQ(ws.connectionCount(), 0);
    EXPECT_EQ(venue.orders(), 0);

    // A futures request never reaches the spot adapter's paths, nor a spot one the futures adapter's.
    const OrderResult futures = submit(withChanges(spotOrder(OrderTypeKind::limit, OrderSide::buy, 1, 10.0),
                                                   [](auto &f) { f.marketType = OrderMarketType::futures; }));
    EXPECT_EQ(futures.code(), QStringLiteral("htx-spot-market-mismatch"));
    HtxFuturesAdapter futuresAdapter;
    EXPECT_EQ(run(futuresAdapter.submitOrder(account(), spotOrder(OrderTypeKind::limit, OrderSide::buy, 1, 10.0)))
                  .code(),
              QStringLiteral("htx-futures-market-mismatch"));
    EXPECT_TRUE(rest.requests().isEmpty());
}

TEST_F(HtxSpotOrders, ConditionalOrdersCarryTriggerOperatorAndAClientId)
{
    const OrderRequest stopLimit = withChanges(spotOrder(OrderTypeKind::limitStopLoss, OrderSide::buy, 0.5, 101.234),
                                               [](auto &f) {
                                                   f.triggerPrice = 100.0;
                                                   f.referencePrice = 100.0;
                                                   f.timeInForce = QStringLiteral("fok");
                                               });
    ASSERT_TRUE(submit(stopLimit).success);
    QJsonObject params = lastParams();
    EXPECT_EQ(params.value("type").toString(), QStringLiteral("buy-stop-limit-fok"));
    EXPECT_EQ(params.value("stop-price").toString(), QStringLiteral("100"));
    EXPECT_EQ(params.value("operator").toString(), QStringLiteral("gte"));
    EXPECT_EQ(params.value("price").toString(), QStringLiteral("101.23"));
    EXPECT_EQ(params.value("client-order-id").toString().size(), 18);

    const QVariantMap row = orders->spotOpenOrders.value().value(0);
    EXPECT_EQ(row.value("type").toString(), QStringLiteral("BUY-LIMIT"));
    EXPECT_EQ(row.value("status").toString(), QStringLiteral("UNTRIGGERED"));
    EXPECT_TRUE(row.value("isPlan").toBool());
    EXPECT_EQ(row.value("planType").toString(), QStringLiteral("TRIGGER"));
    EXPECT_EQ(row.value("stopPrice").toDouble(), row.value("triggerPrice").toDouble());
    EXPECT_EQ(row.value("triggerPrice").toDouble(), 100.0);

    const OrderRequest stopMarket = withChanges(spotOrder(OrderTypeKind::marketStopLoss, OrderSide::sell, 0.5),
                                                [](auto &f) {
                                                    f.triggerPrice = 99.5;
                                                    f.referencePrice = 100.0;
                                                    f.clientOrderId = QStringLiteral("77");
                                                });
    ASSERT_TRUE(submit(stopMarket).success);
    params = lastParams();
    EXPECT_EQ(params.value("type").toString(), QStringLiteral("sell-market"));
    EXPECT_EQ(params.value("operator").toString(), QStringLiteral("lte"));
    EXPECT_EQ(params.value("amount").toString(), QStringLiteral("0.5"));
    EXPECT_EQ(params.value("client-order-id").toString(), QStringLiteral("77"));
}

// HTX's user stream may push an order before the trade socket's reply to
// "create-order" arrives. The pushed row, found by the order's ids whatever
// type it names, stands: an ended order is not brought back as open, a
// partial fill is not reset by the optimistic row, and a push about another
// order hides nothing.
TEST_F(HtxSpotOrders, PushesOvertakingThePlacementReplyStand)
{
    const OrderRequest limit = spotOrder(OrderTypeKind::limit, OrderSide::buy, 0.01, 9000.0);
    const OrderRequest stopLimit = withChanges(limit, [](auto &f) {
        f.type = OrderTypeKind::limitStopLoss;
        f.triggerPrice = 8900.0;
        f.referencePrice = 9100.0;
    });
    struct Case {
        const char *name;
        QJsonObject push; // HTX's documented "orders#" push, or one made from it
        OrderRequest request;
        bool aboutThisOrder; // its ids are this order's, joined by hand
        QString orderStatus; // set by hand when not empty
        OrderListKind shownIn;
        QString status;
        double executed;
    };
    const QJsonObject fill = payloadObject(QStringLiteral("ws_spot_orders_trade.json"));
    const QList<Case> cases{
        // The documented fill's "execAmt" is 2 (of an "orderSize" of 0.01, as the page prints it).
        {"filled limit order", fill, limit, true, "", OrderListKind::spotOrderHistory, "FILLED", 2},
        // Pushed as "buy-stop-limit", placed from a row typed "BUY-LIMIT".
        {"partially filled, then cancelled stop-limit order", htx_rows::spotPartialCancelOfTheTests(), stopLimit, true,
         "", OrderListKind::spotOrderHistory, "PARTIAL_CANCELED", 0.005},
        // The documented fill with the order still working.
        {"partially filled limit order", fill, limit, true, "partial-filled", OrderListKind::spotOpenOrders,
         "PARTIAL_FILLED", 2},
        {"another order's fill", fill, limit, false, "", OrderListKind::spotOpenOrders, "NEW", 0},
    };
    const QString orderId = QStringLiteral("1180298630694853"); // the documented reply's "data"
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case's reply names one order id: the lists start empty and
        // the previous case's removal marks have run out.
        clock->advance(std::chrono::seconds(13));
        for (OrderListKind kind : {OrderListKind::spotOpenOrders, OrderListKind::spotOrderHistory})
            orders->list(kind).set({});
        venue.beforeCreateReply = [&](const QJsonObject &request) {
            // The documentation's push and reply name different orders: the
            // push is given this order's ids so that both describe one.
            QJsonObject push = c.push;
            QJsonObject data = push.value("data").toObject();
            if (c.aboutThisOrder) {
                data.insert("orderId", orderId.toLongLong());
                data.insert("clientOrderId", request.value("params").toObject().value("client-order-id"));
            }
            if (!c.orderStatus.isEmpty())
                data.insert("orderStatus", c.orderStatus);
            push.insert("data", data);
            orders->ingestUserWsEvent(QStringLiteral("id:7"),
                                      QString::fromUtf8(QJsonDocument(push).toJson(QJsonDocument::Compact)), false,
                                      QStringLiteral("HTX"));
        };
        const OrderResult result = submit(c.request);
        ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
        EXPECT_EQ(result.requestId, orderId);

        const QList<QVariantMap> open = orders->spotOpenOrders.value();
        const QList<QVariantMap> shown = orders->list(c.shownIn).value();
        QList<QVariantMap> mine;
        for (const QVariantMap &row : shown)
            if (row.value("orderId").toString() == orderId)
                mine.append(row);
        ASSERT_EQ(mine.size(), 1);
        EXPECT_EQ(mine.first().value("status").toString(), c.status);
        EXPECT_DOUBLE_EQ(mine.first().value("executedQty").toDouble(), c.executed);
        EXPECT_EQ(mine.first().value("__localOptimisticSubmit").toBool(), !c.aboutThisOrder);
        if (c.shownIn == OrderListKind::spotOrderHistory)
            EXPECT_TRUE(open.isEmpty());
        else
            EXPECT_EQ(open.size(), 1);
    }
}

// On-grid amounts, prices and stop prices go out as typed, at any magnitude
// and scale: none may lose a step to binary noise (1234567.89 × 100 is
// 123456788.99999999, 0.29 × 10^8 is 28999999.999999996).
TEST_F(HtxSpotOrders, OnGridValuesGoOutExactly)
{
    config->spotSymbolCatalog.set({{{"platform", "HTX"},
                                    {"symbol", "ETHUSDT"},
                                    {"extra", QVariantMap{{"amount-precision", 2}, {"price-precision", 2}}}},
                                   {{"platform", "HTX"},
                                    {"symbol", "DOGEUSDT"},
                                    {"extra", QVariantMap{{"amount-precision", 8}, {"price-precision", 8}}}},
                                   {{"platform", "HTX"},
                                    {"symbol", "SHIBUSDT"},
                                    {"extra", QVariantMap{{"amount_step", "0.5"}, {"price_tick", "0.0000001"}}}}});
    struct Case {
        const char *symbol;
        double amount;
        double price;
        QString amountText;
        QString priceText;
    } const cases[] = {
        {"ETHUSDT", 1234567.89, 1234567.89, "1234567.89", "1234567.89"},
        {"ETHUSDT", 98765432.1, 0.07, "98765432.1", "0.07"},
        {"ETHUSDT", 4503599627370.49, 1.15, "4503599627370.49", "1.15"},
        {"DOGEUSDT", 0.29, 0.29, "0.29", "0.29"},
        {"DOGEUSDT", 12345.12345678, 0.12345678, "12345.12345678", "0.12345678"},
        {"DOGEUSDT", 0.00000001, 0.00000003, "0.00000001", "0.00000003"},
        {"SHIBUSDT", 123456789.5, 0.0000123, "123456789.5", "0.0000123"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.amountText.toStdString());
        const auto order = [&](OrderTypeKind type) {
            return withChanges(spotOrder(type, OrderSide::sell, c.amount, c.price), [&](auto &f) {
                f.symbol = QString::fromLatin1(c.symbol);
                if (type == OrderTypeKind::limitStopLoss) {
                    f.triggerPrice = c.price;
                    f.referencePrice = c.price;
                }
            });
        };
        ASSERT_TRUE(submit(order(OrderTypeKind::limit)).success);
        QJsonObject params = lastParams();
        EXPECT_EQ(params.value("amount").toString(), c.amountText);
        EXPECT_EQ(params.value("price").toString(), c.priceText);
        ASSERT_TRUE(submit(order(OrderTypeKind::limitStopLoss)).success);
        params = lastParams();
        EXPECT_EQ(params.value("amount").toString(), c.amountText);
        EXPECT_EQ(params.value("price").toString(), c.priceText);
        EXPECT_EQ(params.value("stop-price").toString(), c.priceText);
    }
}

TEST_F(HtxSpotOrders, AnAmountHtxRefusesForItsScaleIsResentOnceCut)
{
    venue.createReply = HtxSpotTradeVenue::Reply::precisionRefusal;
    config->spotSymbolCatalog.set(
        {{{"platform", "HTX"}, {"symbol", "ETHUSDT"}, {"extra", QVariantMap{{"amount-precision", 4}}}}});
    const OrderRequest order = withChanges(spotOrder(OrderTypeKind::limit, OrderSide::sell, 1.2345, 2000.0),
                                           [](auto &f) { f.symbol = QStringLiteral("ETHUSDT"); });
    const OrderResult result = submit(order);
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    const QList<QJsonObject> sent = venue.framesWithCh(QStringLiteral("create-order"));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].value("params").toObject().value("amount").toString(), QStringLiteral("1.2345"));
    EXPECT_EQ(sent[1].value("params").toObject().value("amount").toString(), QStringLiteral("1.23"));
    EXPECT_NE(sent[0].value("cid"), sent[1].value("cid"));
    EXPECT_EQ(sent[0].value("params").toObject().value("client-order-id"),
              sent[1].value("params").toObject().value("client-order-id"));

    // Already on the named scale: nothing to retry, HTX's message is reported.
    venue.createReply = HtxSpotTradeVenue::Reply::refuse;
    const OrderResult refused = submit(withChanges(order, [](auto &f) { f.quantity = 1.23; }));
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(refused.message->contains(QStringLiteral("HTX error: 1003 ")));
    EXPECT_EQ(venue.orders(), 3);
}

TEST_F(HtxSpotOrders, OneAuthenticationForConcurrentOrdersAndAnotherAfterAReconnect)
{
    const OrderRequest order = spotOrder(OrderTypeKind::limit, OrderSide::buy, 0.01, 100.0);
    const auto both = [&]() -> QCoro::Task<bool> {
        auto first = adapter.submitOrder(account(), order);
        auto second = adapter.submitOrder(account(), order);
        const OrderResult a = co_await std::move(first);
        const OrderResult b = co_await std::move(second);
        co_return a.success &&b.success;
    };
    EXPECT_TRUE(run(both()));
    EXPECT_EQ(venue.authRequests, 1);
    EXPECT_EQ(venue.orders(), 2);

    ws.dropAll();
    const QString key = HtxTradeSocket::connectionKey(account(), OrderMarketType::spot);
    ASSERT_TRUE(testing_support::waitUntil([&] { return !WebSocketService::to().isConnected(key); }));
    ASSERT_TRUE(submit(order).success);
    EXPECT_EQ(venue.validAuthRequests, 2);
    EXPECT_EQ(venue.orders(), 3);
}

TEST_F(HtxSpotOrders, ARefusedAuthenticationSendsNoOrder)
{
    venue.refuseAuth = true;
    const OrderResult result = submit(spotOrder(OrderTypeKind::limit, OrderSide::buy, 0.01, 100.0));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, QStringLiteral("HTX spot trade WS authentication failed"));
    EXPECT_EQ(venue.orders(), 0);
}

TEST_F(HtxSpotOrders, PingsAreAnsweredInTheirOwnForm)
{
    ASSERT_TRUE(run(adapter.warmupConnection(account(), OrderMarketType::spot)).has_value());
    ws.sendToAll(ScriptedWsFrame::gzipJson(payloadObject(QStringLiteral("ws_spot_ping.json"))));
    ws.sendToAll(ScriptedWsFrame::json(QJsonObject{{"ping", qint64(1741320306789)}}));
    const auto answered = [&](const char *field, const char *value) {
        for (const RecordedWsFrame &frame : ws.frames())
            if (frame.json().contains(QLatin1String(field))
                && (!value || frame.json().value(QLatin1String(field)) == QLatin1String(value)))
                return frame.json();
        return QJsonObject();
    };
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return !answered("pong", nullptr).isEmpty() && !answered("action", "pong").isEmpty(); }));
    EXPECT_EQ(answered("pong", nullptr).value("pong").toInteger(), 1741320306789);
    EXPECT_EQ(answered("action", "pong").value("data").toObject().value("ts").toInteger(), 1575537778295);
}

TEST_F(HtxSpotOrders, AnUnansweredOrderIsLookedUpAndNeverResent)
{
    const OrderRequest order = withChanges(spotOrder(OrderTypeKind::limit, OrderSide::buy, 0.02, 65000.5),
                                           [](auto &f) { f.clientOrderId = QStringLiteral("1734451200123"); });
    venue.createReply = HtxSpotTradeVenue::Reply::silent;
    const OrderResult unknown = submitThroughSilence(order);
    EXPECT_TRUE(unknown.isOutcomeUnknown());
    EXPECT_EQ(unknown.raw->value("clientOrderId").toString(), QStringLiteral("1734451200123"));
    EXPECT_EQ(unknown.raw->value("reason").toString(), QStringLiteral("timeout"));
    const QList<RecordedHttpRequest> lookups = requestsTo("GET", QStringLiteral("/v1/order/orders/getClientOrder"));
    ASSERT_EQ(lookups.size(), 1);
    EXPECT_EQ(lookups.first().query().queryItemValue(QStringLiteral("clientOrderId")), QStringLiteral("1734451200123"));

    venue.lookupFinds = true;
    const OrderResult found = submitThroughSilence(order);
    EXPECT_TRUE(found.success);
    EXPECT_TRUE(found.followsUnknownOutcome());
    EXPECT_EQ(found.requestId, QStringLiteral("357632718898331"));

    venue.createReply = HtxSpotTradeVenue::Reply::drop;
    venue.lookupFinds = false;
    const OrderResult dropped = submitThroughSilence(order);
    EXPECT_TRUE(dropped.isOutcomeUnknown());
    EXPECT_EQ(venue.orders(), 3);
    EXPECT_EQ(venue.lookups(), 3);
}

// A reply without "cid" cannot say whose it is: with two orders waiting it
// settles neither; with one waiting it is that order's.
TEST_F(HtxSpotOrders, AReplyWithoutCidSettlesOnlyALoneWaiter)
{
    venue.omitCid = true;
    venue.createReply = HtxSpotTradeVenue::Reply::refuse;
    const OrderResult alone = submit(spotOrder(OrderTypeKind::limit, OrderSide::buy, 0.01, 100.0));
    EXPECT_FALSE(alone.success);
    EXPECT_FALSE(alone.isOutcomeUnknown());
    EXPECT_TRUE(alone.message->contains(QStringLiteral("HTX error: 1003 ")));

    const auto both = [&]() -> QCoro::Task<QList<OrderResult>> {
        auto first = adapter.submitOrder(account(), spotOrder(OrderTypeKind::limit, OrderSide::buy, 0.01, 100.0));
        auto second = adapter.submitOrder(account(), spotOrder(OrderTypeKind::limit, OrderSide::buy, 0.02, 100.0));
        const OrderResult a = co_await std::move(first);
        const OrderResult b = co_await std::move(second);
        co_return QList<OrderResult>{a, b};
    };
    const QList<OrderResult> results = runThroughSilence(both());
    for (const OrderResult &result : results)
        EXPECT_TRUE(result.isOutcomeUnknown()) << result.message.value_or(QString()).toStdString();
    EXPECT_EQ(venue.orders(), 3);
}

TEST_F(HtxSpotOrders, TheSpotListsAreRefreshedOnceWhenTheOptimisticRowOutlivesItsWait)
{
    const int before = static_cast<int>(requestsTo("GET", QStringLiteral("/v1/order/openOrders")).size());
    ASSERT_TRUE(submit(spotOrder(OrderTypeKind::limit, OrderSide::buy, 0.01, 100.0)).success);
    clock->advance(std::chrono::milliseconds(1199));
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/v1/order/openOrders")).size(), before);
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(testing_support::waitUntil(
        [&] { return requestsTo("GET", QStringLiteral("/v1/order/openOrders")).size() == before + 1; }));

    // The user stream replaced the row in time: no refresh.
    ASSERT_TRUE(submit(spotOrder(OrderTypeKind::limit, OrderSide::buy, 0.01, 100.0)).success);
    QVariantMap streamed = orders->spotOpenOrders.value().value(0);
    streamed.remove("__localOptimisticSubmit");
    streamed.remove("__localOptimisticSubmitAt");
    orders->wsUpsertOrderByAccount(OrderListKind::spotOpenOrders, QStringLiteral("id:7"), streamed);
    const int after = static_cast<int>(requestsTo("GET", QStringLiteral("/v1/order/openOrders")).size());
    clock->advance(std::chrono::milliseconds(1200));
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(requestsTo("GET", QStringLiteral("/v1/order/openOrders")).size(), after);
}

TEST_F(HtxSpotOrders, CancelsNameTheirOrderAndCheckTheReply)
{
    EXPECT_EQ(cancel({{"symbol", "BTCUSDT"}, {"orderId", "null"}}).value("message").toString(),
              QStringLiteral("Missing order identifier"));
    EXPECT_EQ(ws.connectionCount(), 0);

    const QVariantMap byClientId = cancel({{"symbol", "BTCUSDT"}, {"clientOrderId", "356501383558845"}});
    EXPECT_TRUE(byClientId.value("success").toBool()) << byClientId.value("message").toString().toStdString();
    EXPECT_EQ(lastParams("cancel"), (QJsonObject{{"client-order-ids", QJsonArray{"356501383558845"}}}));

    // HTX's documented reply names the page's orders, not the one cancelled.
    venue.cancelAsDocumented = true;
    const QVariantMap row{{"symbol", "BTCUSDT"}, {"orderId", "123"}, {"clientOrderId", "77"}};
    const QVariantMap other = cancel(row);
    venue.cancelAsDocumented = false;
    EXPECT_FALSE(other.value("success").toBool());
    EXPECT_EQ(other.value("message").toString(), QStringLiteral("HTX spot cancel did not match the target order"));
    const QJsonObject sent = venue.framesWithCh(QStringLiteral("cancel")).last();
    EXPECT_EQ(sent.value("params").toObject(), (QJsonObject{{"order-ids", QJsonArray{"123"}}}));
    EXPECT_TRUE(sent.value("cid").toString().startsWith(QStringLiteral("htx-spot-")));

    venue.cancelNotFound = true;
    const QVariantMap gone = cancel({{"symbol", "BTCUSDT"}, {"orderId", "356501383558845"}});
    EXPECT_FALSE(gone.value("success").toBool());
    EXPECT_EQ(gone.value("message").toString(),
              QStringLiteral("HTX error: order-orderstate-error Incorrect order state"));
    // Placing and cancelling share the account's one socket.
    EXPECT_EQ(ws.connectionCount(), 1);

    // Handed another exchange's service, nothing is sent.
    const int cancelsBefore = venue.cancels();
    ScriptedExchangeService foreign(QStringLiteral("Gate"));
    const QVariantMap mismatch = run(adapter.cancelOrderByContext(account(), row, foreign));
    EXPECT_FALSE(mismatch.value("success").toBool());
    EXPECT_EQ(mismatch.value("message").toString(), QStringLiteral("HTX service type mismatch"));
    EXPECT_EQ(venue.cancels(), cancelsBefore);
}

} // namespace
