#include "tests/exchanges/bitget/bitget_test_support.h"

#include "core/i18n/translation.h"
#include "core/orders/service/order_service.h"
#include "core/shell/app_notification_service.h"
#include "core/trading/trade_line_rule_support.h"
#include "exchanges/bitget/orders/bitget_futures_adapter.h"
#include "exchanges/bitget/orders/bitget_order_policy.h"
#include "exchanges/bitget/orders/bitget_plan_cancel.h"
#include "exchanges/bitget/orders/bitget_spot_adapter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

using namespace bitget_test;

const QString kPlaceOrder = QStringLiteral("/api/v2/mix/order/place-order");
const QString kPlanOrder = QStringLiteral("/api/v2/mix/order/place-plan-order");
const QString kTpslOrder = QStringLiteral("/api/v2/mix/order/place-tpsl-order");
const QString kClosePositions = QStringLiteral("/api/v2/mix/order/close-positions");
const QString kCancelPlan = QStringLiteral("/api/v2/mix/order/cancel-plan-order");
const QString kPlanPending = QStringLiteral("/api/v2/mix/order/orders-plan-pending");
const QString kModifyOrder = QStringLiteral("/api/v2/mix/order/modify-order");
const QString kSpotPlace = QStringLiteral("/api/v2/spot/trade/place-order");
const QString kSpotPlan = QStringLiteral("/api/v2/spot/trade/place-plan-order");
const QString kAccountKey = QStringLiteral("id:1");

QByteArray ok(const QByteArray &data = R"({"orderId":"1098725683981475840","clientOid":"cid-1"})")
{
    return R"({"code":"00000","msg":"success","requestTime":1700000000000,"data":)" + data + "}";
}

QByteArray refusal(const QByteArray &code, const QByteArray &msg)
{
    return R"({"code":")" + code + R"(","msg":")" + msg + R"(","requestTime":1700000000000,"data":null})";
}

// The Bitget adapters' routes, grids, retries, cancels and changes against the
// harness recomputing "ACCESS-SIGN", asserting the bodies Bitget receives.
class BitgetTradingTest : public BitgetHarness {
protected:
    static OrderAccount account(const QString &passphrase = kPassphrase)
    {
        return {BitGetService::platformName(), SecretText(kApiKey), SecretText(kApiSecret), SecretText(passphrase),
                kAccountKey};
    }

    static OrderRequest::Fields order(OrderMarketType market, OrderSide side, OrderTypeKind type, double quantity)
    {
        OrderRequest::Fields fields;
        fields.platform = BitGetService::platformName();
        fields.symbol = QStringLiteral("BTCUSDT");
        fields.marketType = market;
        fields.side = side;
        fields.type = type;
        fields.quantity = quantity;
        fields.clientOrderId = QStringLiteral("cid-1");
        return fields;
    }

    // A contract of BTCUSDT: size step 0.001, minimum 0.01, price tick 0.1.
    static QVariantMap contractRow()
    {
        return {{"price_place", 1},
                {"extra", QVariantMap{{"sizeMultiplier", "0.001"}, {"minTradeNum", "0.01"}, {"volumePlace", "3"}}}};
    }

    QList<QJsonObject> bodiesPostedTo(const QString &path) const
    {
        QList<QJsonObject> bodies;
        for (const RecordedHttpRequest &request : requestsTo(path)) {
            EXPECT_TRUE(hasValidSignature(request));
            bodies.append(QJsonDocument::fromJson(request.body).object());
        }
        return bodies;
    }

    // Runs a task, moving the clock over short waits only (not the 1.2 s
    // converge wait of an accepted spot order).
    template <class T>
    T runShort(QCoro::Task<T> task)
    {
        return network_test::runAdvancing(std::move(task), *clock, nullptr, 1000);
    }

    int postCount() const
    {
        return static_cast<int>(
            std::count_if(rest.requests().begin(), rest.requests().end(),
                          [](const RecordedHttpRequest &request) { return request.method == "POST"; }));
    }

    OrderService &useOrderService()
    {
        return ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    }

    BitgetFuturesAdapter futures;
    BitgetSpotAdapter spot;
};

// ---- Precision ----

TEST_F(BitgetTradingTest, SymbolMetaReadsCatalogRowsAndPutsPricesOnTheGrid)
{
    struct MetaCase {
        const char *name;
        QVariantMap row;
        double tick;
        int places;
    };
    const QList<MetaCase> metas{
        {"row price_place wins", {{"price_place", 1}, {"extra", QVariantMap{{"pricePlace", "4"}}}}, 0.1, 1},
        {"pricePlace only", {{"extra", QVariantMap{{"pricePlace", 2}}}}, 0.01, 2},
        {"priceStep only", {{"extra", QVariantMap{{"priceStep", "0.1"}}}}, 0.1, 1},
        {"extra as JSON text", {{"extra", R"({"priceStep":"0.05"})"}}, 0.05, 2},
    };
    for (const MetaCase &c : metas) {
        SCOPED_TRACE(c.name);
        const BitgetSymbolMeta meta = BitgetSymbolMeta::fromRow(c.row, true);
        EXPECT_DOUBLE_EQ(meta.priceTick.value_or(-1), c.tick);
        EXPECT_EQ(meta.pricePlaces.value_or(-1), c.places);
    }

    struct PriceCase {
        double tick;
        double price;
        QString sent;
    };
    const QList<PriceCase> prices{
        {0.1, 27350.57, "27350.5"}, {0.1, 0.3, "0.3"}, // exactly on the grid: 0.3 / 0.1 is 2.9999999999999996 in binary
        {0.01, 1.15, "1.15"},                          // 1.15 * 100 is 114.99999999999999
        {0.05, 100.15, "100.15"},   {0.05, 100.17, "100.15"}, {0.5, -3, "-3"}, // not positive: unchanged
    };
    for (const PriceCase &c : prices) {
        SCOPED_TRACE(c.price);
        BitgetSymbolMeta meta;
        meta.priceTick = c.tick;
        meta.pricePlaces = BitgetQuantize::decimalsFromStep(c.tick);
        EXPECT_EQ(BitgetQuantize::format(BitgetQuantize::price(meta, c.price)), c.sent);
    }
    EXPECT_EQ(BitgetQuantize::format(BitgetQuantize::price(std::nullopt, 27350.57)), QStringLiteral("27350.57"));
    EXPECT_EQ(BitgetQuantize::decimalsFromStep(0.00025), 5);

    // A forced scale of 0 cuts 1.7 contracts to 1; -1 leaves the step's floor only.
    BitgetSymbolMeta contract = BitgetSymbolMeta::fromRow(contractRow(), true);
    EXPECT_DOUBLE_EQ(BitgetQuantize::futuresSize(contract, 1.7, 0), 1.0);
    EXPECT_DOUBLE_EQ(BitgetQuantize::futuresSize(contract, 1.7009, -1), 1.7);
}

// Without "symbolMeta" on the request the adapter reads the symbol catalog.
TEST_F(BitgetTradingTest, FuturesOrdersTakeTheCatalogGrid)
{
    ConfigService &config = useConfig(QStringLiteral("Futures"));
    QVariantMap row = contractRow();
    row.insert("platform", "Bitget");
    row.insert("symbol", "BTCUSDT");
    row.insert("mode", "USDT-FUTURES");
    config.futuresSymbolCatalog.set({row});
    rest.route("POST", kPlaceOrder, ScriptedHttpReply::json(ok()));

    OrderRequest::Fields fields = order(OrderMarketType::futures, OrderSide::buy, OrderTypeKind::limit, 0.0159);
    fields.price = 27350.57;
    fields.extra = {{"tp_trigger_price", 28000.06}, {"sl_trigger_price", 26000.0}};
    ASSERT_TRUE(run(futures.submitOrder(account(), OrderRequest(fields))).success);
    EXPECT_EQ(requestsTo(kPlaceOrder).first().body,
              R"({"clientOid":"cid-1","force":"gtc","marginCoin":"USDT","marginMode":"crossed","orderType":"limit",)"
              R"("presetStopLossPrice":"26000","presetStopSurplusPrice":"28000","price":"27350.5",)"
              R"("productType":"USDT-FUTURES","side":"buy","size":"0.015","symbol":"BTCUSDT","tradeSide":"open"})");
}

// ---- Futures routes ----

TEST_F(BitgetTradingTest, StopOrdersGoToTpslOrPlanRoutesWithTheirPlanType)
{
    struct Case {
        const char *name;
        OrderTypeKind type;
        OrderSide side;
        bool reduceOnly;
        double trigger;
        std::optional<double> reference;
        QString algoOrderType;
        QString path;
        QString planType;
        QString executePrice;
    };
    const QList<Case> cases{
        {"sell above reference takes profit",
         OrderTypeKind::limitStopLoss,
         OrderSide::sell,
         true,
         110,
         100,
         {},
         kTpslOrder,
         "profit_plan",
         "109.5"},
        {"market stop executes at 0",
         OrderTypeKind::marketStopLoss,
         OrderSide::sell,
         true,
         110,
         100,
         {},
         kTpslOrder,
         "profit_plan",
         "0"},
        {"sell below reference stops loss",
         OrderTypeKind::marketStopLoss,
         OrderSide::sell,
         true,
         90,
         100,
         {},
         kTpslOrder,
         "loss_plan",
         "0"},
        {"equal prices stop loss",
         OrderTypeKind::marketStopLoss,
         OrderSide::sell,
         true,
         100,
         100,
         {},
         kTpslOrder,
         "loss_plan",
         "0"},
        {"no reference stops loss",
         OrderTypeKind::marketStopLoss,
         OrderSide::buy,
         true,
         90,
         std::nullopt,
         {},
         kTpslOrder,
         "loss_plan",
         "0"},
        {"buy below reference takes profit",
         OrderTypeKind::marketStopLoss,
         OrderSide::buy,
         true,
         90,
         100,
         {},
         kTpslOrder,
         "profit_plan",
         "0"},
        {"algo hint wins", OrderTypeKind::marketStopLoss, OrderSide::sell, true, 110, 100, "STOP_MARKET", kTpslOrder,
         "loss_plan", "0"},
        {"opening trigger order",
         OrderTypeKind::limitStopLoss,
         OrderSide::buy,
         false,
         110,
         100,
         {},
         kPlanOrder,
         "normal_plan",
         {}},
    };
    rest.route("POST", kTpslOrder, ScriptedHttpReply::json(ok()));
    rest.route("POST", kPlanOrder, ScriptedHttpReply::json(ok()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rest.clearRequests();
        OrderRequest::Fields fields = order(OrderMarketType::futures, c.side, c.type, 0.02);
        fields.reduceOnly = c.reduceOnly;
        fields.triggerPrice = c.trigger;
        fields.referencePrice = c.reference;
        fields.price = 109.57;
        fields.extra = {{"symbolMeta", contractRow()}};
        if (!c.algoOrderType.isEmpty())
            fields.extra.insert("algoOrderType", c.algoOrderType);
        ASSERT_TRUE(run(futures.submitOrder(account(), OrderRequest(fields))).success);
        const QList<QJsonObject> bodies = bodiesPostedTo(c.path);
        ASSERT_EQ(bodies.size(), 1);
        EXPECT_EQ(postCount(), 1);
        EXPECT_EQ(bodies.first().value("planType").toString(), c.planType);
        if (c.path == kTpslOrder) {
            EXPECT_EQ(bodies.first().value("executePrice").toString(), c.executePrice);
            EXPECT_EQ(bodies.first().value("holdSide").toString(), c.side == OrderSide::sell ? "long" : "short");
            EXPECT_FALSE(bodies.first().contains("tradeSide"));
        } else {
            EXPECT_EQ(bodies.first().value("price").toString(), QStringLiteral("109.5"));
            EXPECT_EQ(bodies.first().value("tradeSide").toString(), QStringLiteral("open"));
        }
    }
}

TEST_F(BitgetTradingTest, AnOpeningTriggerOrderCarriesItsAttachedTpSl)
{
    rest.route("POST", kPlanOrder, ScriptedHttpReply::json(ok()));
    OrderRequest::Fields fields = order(OrderMarketType::futures, OrderSide::buy, OrderTypeKind::marketStopLoss, 0.02);
    fields.triggerPrice = 30000.04;
    fields.extra = {{"symbolMeta", contractRow()},
                    {"triggerPriceType", "mark"},
                    {"tp_trigger_price", 32000},
                    {"sl_trigger_price", 29000.19},
                    {"marginType", "ISOLATED"}};
    ASSERT_TRUE(run(futures.submitOrder(account(), OrderRequest(fields))).success);
    EXPECT_EQ(
        requestsTo(kPlanOrder).first().body,
        R"({"clientOid":"cid-1","marginCoin":"USDT","marginMode":"isolated","orderType":"market","planType":"normal_plan",)"
        R"("presetStopLossPrice":"29000.1","presetStopSurplusPrice":"32000","productType":"USDT-FUTURES","side":"buy",)"
        R"("size":"0.02","stopLossTriggerPrice":"29000.1","stopLossTriggerType":"mark_price",)"
        R"("stopSurplusTriggerPrice":"32000","stopSurplusTriggerType":"mark_price","symbol":"BTCUSDT",)"
        R"("tradeSide":"open","triggerPrice":"30000","triggerType":"mark_price"})");
}

// The optimistic row of an opening trigger order shows its type in the UI's
// language and is recognised by its type key; a row kept with the old Chinese
// label is still recognised.
TEST_F(BitgetTradingTest, AnOpeningTriggerOrderRowIsRecognisedByItsTypeKeyInEitherLanguage)
{
    OrderService &orders = useOrderService();
    rest.route("POST", kPlanOrder, ScriptedHttpReply::json(ok(R"({"orderId":"77","clientOid":"cid-1"})")));
    const BitgetOrderPolicy policy;
    for (const auto &[locale, label] : {std::pair{"en_US", "TP/SL"}, std::pair{"zh_CN", "止盈止损"}}) {
        Translation::setCurrentLocale(QString::fromLatin1(locale));
        OrderRequest::Fields fields = order(OrderMarketType::futures, OrderSide::buy, OrderTypeKind::marketStopLoss,
                                            0.02);
        fields.triggerPrice = 30000;
        fields.extra = {{"symbolMeta", contractRow()}};
        ASSERT_TRUE(run(futures.submitOrder(account(), OrderRequest(fields))).success);
        const QList<QVariantMap> rows = orders.currentAccountOrders(OrderListKind::futuresOpenOrders, kAccountKey);
        ASSERT_EQ(rows.size(), 1) << locale;
        EXPECT_EQ(rows.first().value("typeLabel").toString(), QString::fromUtf8(label)) << locale;
        EXPECT_EQ(rows.first().value("typeKey").toString(), TradeLineRuleSupport::tpSlTypeKey());
        QVariantMap unmarked = rows.first();
        unmarked.remove("isPlan");
        unmarked.remove("isAlgo");
        unmarked.remove("planType");
        EXPECT_TRUE(policy.showsOpenOrderAtTriggerPrice(unmarked)) << locale;
        unmarked.remove("typeKey");
        unmarked.insert("typeLabel", QStringLiteral("止盈止损"));
        EXPECT_TRUE(policy.showsOpenOrderAtTriggerPrice(unmarked)) << locale;
        unmarked.insert("typeLabel", QStringLiteral("Market"));
        EXPECT_FALSE(policy.showsOpenOrderAtTriggerPrice(unmarked)) << locale;
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
}

// A reduce-only market order closes the whole position through close-positions
// only when it covers the whole listed position of its side.
TEST_F(BitgetTradingTest, ClosePositionsOnlyForAFullClose)
{
    OrderService &orders = useOrderService();
    orders.wsReplaceByAccount(OrderListKind::futuresPositions, kAccountKey,
                              {{{"symbol", "BTCUSDT"},
                                {"positionSide", "LONG"},
                                {"side", "BUY"},
                                {"qty", 0.5},
                                {"accountKey", kAccountKey},
                                {"time", kNowMs}}});
    rest.route("POST", kClosePositions, ScriptedHttpReply::json(ok(R"({"successList":[],"failureList":[]})")));
    rest.route("POST", kPlaceOrder, ScriptedHttpReply::json(ok()));
    struct Case {
        const char *name;
        double quantity;
        QVariantMap extra;
        QString path;
    };
    const QList<Case> cases{
        {"whole position", 0.5, {}, kClosePositions},
        {"more than the position", 0.7, {}, kClosePositions},
        {"part of it", 0.2, {}, kPlaceOrder},
        {"close-positions turned off", 0.5, {{"bitgetUseClosePositionsApi", false}}, kPlaceOrder},
        {"a short is not listed", 0.5, {{"positionSide", "SHORT"}}, kPlaceOrder},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rest.clearRequests();
        OrderRequest::Fields fields = order(OrderMarketType::futures, OrderSide::sell, OrderTypeKind::market,
                                            c.quantity);
        fields.reduceOnly = true;
        fields.extra = c.extra;
        const OrderResult result = run(futures.submitOrder(account(), OrderRequest(fields)));
        ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
        ASSERT_EQ(postCount(), 1);
        const QJsonObject body = bodiesPostedTo(c.path).first();
        if (c.path == kClosePositions) {
            EXPECT_EQ(requestsTo(kClosePositions).first().body,
                      R"({"holdSide":"long","productType":"USDT-FUTURES","symbol":"BTCUSDT"})");
        } else {
            EXPECT_EQ(body.value("size").toString(), QString::number(c.quantity));
            EXPECT_EQ(body.value("tradeSide").toString(), QStringLiteral("close"));
            EXPECT_FALSE(body.contains("reduceOnly"));
        }
    }
    // Closing orders ask for no positions refresh and add no optimistic rows.
    EXPECT_EQ(orders.currentAccountOrders(OrderListKind::futuresPositions, kAccountKey).size(), 1);
}

// A close whose answer never came is never posted again, whatever the route.
TEST_F(BitgetTradingTest, AClosePositionsWithoutAnswerIsNotResent)
{
    OrderService &orders = useOrderService();
    orders.wsReplaceByAccount(OrderListKind::futuresPositions, kAccountKey,
                              {{{"symbol", "BTCUSDT"},
                                {"positionSide", "SHORT"},
                                {"qty", 1.0},
                                {"accountKey", kAccountKey},
                                {"time", kNowMs}}});
    rest.route("POST", kClosePositions, ScriptedHttpReply::drop());
    OrderRequest::Fields fields = order(OrderMarketType::futures, OrderSide::buy, OrderTypeKind::market, 1.0);
    fields.reduceOnly = true;
    const OrderResult result = run(futures.submitOrder(account(), OrderRequest(fields)));
    EXPECT_TRUE(result.isOutcomeUnknown());
    EXPECT_EQ(requestsTo(kClosePositions).size(), 1);
    EXPECT_TRUE(requestsTo(kPlaceOrder).isEmpty());
}

// ---- Futures optimistic rows ----

TEST_F(BitgetTradingTest, AcceptedFuturesOrdersLeaveOptimisticRows)
{
    OrderService &orders = useOrderService();
    rest.route("POST", kPlaceOrder, ScriptedHttpReply::json(ok()));
    rest.route("POST", kTpslOrder, ScriptedHttpReply::json(ok(R"({"orderId":"777","clientOid":"cid-1"})")));

    OrderRequest::Fields buy = order(OrderMarketType::futures, OrderSide::buy, OrderTypeKind::market, 0.0159);
    buy.referencePrice = 60000.05;
    buy.extra = {{"symbolMeta", contractRow()}};
    ASSERT_TRUE(run(futures.submitOrder(account(), OrderRequest(buy))).success);
    QList<QVariantMap> positions = orders.currentAccountOrders(OrderListKind::futuresPositions, kAccountKey);
    ASSERT_EQ(positions.size(), 1);
    EXPECT_EQ(positions.first().value("positionSide").toString(), QStringLiteral("LONG"));
    EXPECT_EQ(positions.first().value("side").toString(), QStringLiteral("BUY"));
    EXPECT_DOUBLE_EQ(positions.first().value("qty").toDouble(), 0.015);
    EXPECT_DOUBLE_EQ(positions.first().value("openAvgPrice").toDouble(), 60000.0);
    EXPECT_EQ(positions.first().value("platform").toString(), QStringLiteral("Bitget"));

    // An existing LONG adds none; a "close" adds nothing.
    ASSERT_TRUE(run(futures.submitOrder(account(), OrderRequest(buy))).success);
    OrderRequest::Fields close = buy;
    close.side = OrderSide::sell;
    close.extra.insert("tradeSide", "close");
    ASSERT_TRUE(run(futures.submitOrder(account(), OrderRequest(close))).success);
    EXPECT_EQ(orders.currentAccountOrders(OrderListKind::futuresPositions, kAccountKey).size(), 1);

    OrderRequest::Fields stop = order(OrderMarketType::futures, OrderSide::sell, OrderTypeKind::limitStopLoss, 0.02);
    stop.reduceOnly = true;
    stop.triggerPrice = 110;
    stop.referencePrice = 100;
    stop.price = 109;
    ASSERT_TRUE(run(futures.submitOrder(account(), OrderRequest(stop))).success);
    const QList<QVariantMap> open = orders.currentAccountOrders(OrderListKind::futuresOpenOrders, kAccountKey);
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(open.first().value("orderId").toString(), QStringLiteral("777"));
    EXPECT_EQ(open.first().value("planType").toString(), QStringLiteral("profit_plan"));
    EXPECT_EQ(open.first().value("typeLabel").toString(), QStringLiteral("止盈限价"));
    EXPECT_TRUE(open.first().value("reduceOnly").toBool());
    EXPECT_TRUE(open.first().value("closePosition").toBool());
}

// ---- Spot ----

// A size-scale refusal walks the ladder of scales: the one Bitget names, the
// symbol's size and quote places, then 8, 6, 4, 3, 2, 1, 0, each once.
TEST_F(BitgetTradingTest, SpotSizeScaleRefusalsWalkTheLadder)
{
    const QByteArray scaleRefusal = refusal("40808", "Parameter verification exception checkScale=3");
    rest.route("POST", kSpotPlace,
               {ScriptedHttpReply::json(scaleRefusal, 400), ScriptedHttpReply::json(scaleRefusal, 400),
                ScriptedHttpReply::json(scaleRefusal, 400), ScriptedHttpReply::json(scaleRefusal, 400),
                ScriptedHttpReply::json(ok())});
    OrderRequest::Fields fields = order(OrderMarketType::spot, OrderSide::sell, OrderTypeKind::limit, 1.987654321);
    fields.price = 100;
    fields.extra = {
        {"symbolMeta", QVariantMap{{"extra", QVariantMap{{"quantityPrecision", 9}, {"quotePrecision", 6}}}}}};
    const OrderResult result = run(spot.submitOrder(account(), OrderRequest(fields)));
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    QStringList sizes;
    for (const QJsonObject &body : bodiesPostedTo(kSpotPlace))
        sizes << body.value("size").toString();
    EXPECT_EQ(sizes, (QStringList{"1.987654321", "1.987", "1.987654", "1.98765432", "1.9876"}));

    // Another refusal ends the ladder; a scale above 16 in the message adds no step.
    rest.clearRequests();
    rest.route("POST", kSpotPlace,
               {ScriptedHttpReply::json(refusal("40808", "checkScale=17 precision"), 400),
                ScriptedHttpReply::json(refusal("43012", "Insufficient balance"), 400)});
    const OrderResult refused = run(spot.submitOrder(account(), OrderRequest(fields)));
    EXPECT_EQ(refused.message.value_or(QString()), QStringLiteral("Bitget error: 43012 Insufficient balance"));
    ASSERT_EQ(requestsTo(kSpotPlace).size(), 2);
    EXPECT_EQ(bodiesPostedTo(kSpotPlace).last().value("size").toString(), QStringLiteral("1.987654"));

    // A ladder step without answer stops the ladder: the order is looked up, never re-sent.
    rest.clearRequests();
    rest.route("POST", kSpotPlace, {ScriptedHttpReply::json(scaleRefusal, 400), ScriptedHttpReply::drop()});
    rest.route("GET", QStringLiteral("/api/v2/spot/trade/orderInfo"),
               ScriptedHttpReply::json(spotOrderInfoOfNoOrder()));
    const OrderResult unknown = run(spot.submitOrder(account(), OrderRequest(fields)));
    EXPECT_TRUE(unknown.isOutcomeUnknown());
    EXPECT_EQ(requestsTo(kSpotPlace).size(), 2);
}

// A limit price outside Bitget's band is sent once more as a trigger order at
// that price, and the optimistic row shows it as a conditional order.
TEST_F(BitgetTradingTest, ARejectedSpotLimitPriceIsRetriedOnceAsTrigger)
{
    OrderService &orders = useOrderService();
    rest.route("POST", kSpotPlace,
               ScriptedHttpReply::json(refusal("41118", "The order price cannot be higher than 105"), 400));
    rest.route("POST", kSpotPlan, ScriptedHttpReply::json(ok(R"({"orderId":"555","clientOid":"cid-1"})")));
    OrderRequest::Fields fields = order(OrderMarketType::spot, OrderSide::buy, OrderTypeKind::limit, 0.5);
    fields.price = 120.5;
    ASSERT_TRUE(runShort(spot.submitOrder(account(), OrderRequest(fields))).success);
    EXPECT_EQ(requestsTo(kSpotPlace).size(), 1);
    EXPECT_EQ(requestsTo(kSpotPlan).first().body,
              R"({"clientOid":"cid-1","executePrice":"120.5","orderType":"limit","planType":"amount","side":"buy",)"
              R"("size":"0.5","symbol":"BTCUSDT","triggerPrice":"120.5","triggerType":"fill_price"})");
    const QList<QVariantMap> rows = orders.currentAccountOrders(OrderListKind::spotOpenOrders, kAccountKey);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.first().value("isPlan").toBool());
    EXPECT_EQ(rows.first().value("typeLabel").toString(), QStringLiteral("Conditional limit order"));
    EXPECT_TRUE(rows.first().value("__localOptimisticSubmit").toBool());
}

TEST_F(BitgetTradingTest, SpotBodiesCarryQuoteAmountsAndPresetTpSl)
{
    rest.route("POST", kSpotPlace, ScriptedHttpReply::json(ok()));
    const QVariantMap meta{{"price_place", 2},
                           {"extra",
                            QVariantMap{{"quantityPrecision", 4}, {"quotePrecision", 2}, {"minQty", "0.0001"}}}};

    // 100 quote units entered: the quote amount goes out, not the converted base.
    OrderRequest::Fields buy = order(OrderMarketType::spot, OrderSide::buy, OrderTypeKind::market, 0.00166);
    buy.extra = {{"symbolMeta", meta}, {"normalizedFromQuote", true}, {"normalizedOriginalQuantity", 100.129}};
    ASSERT_TRUE(run(spot.submitOrder(account(), OrderRequest(buy))).success);
    EXPECT_EQ(bodiesPostedTo(kSpotPlace).last().value("size").toString(), QStringLiteral("100.12"));

    OrderRequest::Fields sell = order(OrderMarketType::spot, OrderSide::sell, OrderTypeKind::limit, 0.123456);
    sell.price = 60000.129;
    sell.extra = {{"symbolMeta", meta}, {"tp_trigger_price", 65000.555}, {"sl_trigger_price", 55000}};
    ASSERT_TRUE(run(spot.submitOrder(account(), OrderRequest(sell))).success);
    EXPECT_EQ(
        requestsTo(kSpotPlace).last().body,
        R"({"clientOid":"cid-1","force":"gtc","orderType":"limit","presetStopLossPrice":"55000",)"
        R"("presetTakeProfitPrice":"65000.55","price":"60000.12","side":"sell","size":"0.1234","symbol":"BTCUSDT"})");
}

// An accepted spot limit order leaves an optimistic row and exactly one
// converge refresh when the stream has not replaced the row in 1.2 s.
TEST_F(BitgetTradingTest, SpotOptimisticRowsConvergeWithOneRefresh)
{
    OrderService &orders = useOrderService();
    rest.route("POST", kSpotPlace, ScriptedHttpReply::json(ok(R"({"orderId":"900","clientOid":"cid-1"})")));
    rest.route("GET", QStringLiteral("/api/v2/spot/trade/unfilled-orders"),
               ScriptedHttpReply::json(spotUnfilledOrdersOfTheTests()));
    rest.route("GET", QStringLiteral("/api/v2/spot/trade/current-plan-order"),
               ScriptedHttpReply::json(spotPlanOrdersOfTheTests()));
    OrderRequest::Fields fields = order(OrderMarketType::spot, OrderSide::buy, OrderTypeKind::limit, 0.5);
    fields.price = 100.25;

    // The stream replaced the row in time: no refresh.
    ASSERT_TRUE(runShort(spot.submitOrder(account(), OrderRequest(fields))).success);
    QVariantMap pushed = orders.currentAccountOrders(OrderListKind::spotOpenOrders, kAccountKey).first();
    pushed.insert("__localOptimisticSubmit", false);
    orders.wsUpsertOrderByAccount(OrderListKind::spotOpenOrders, kAccountKey, pushed);
    clock->advance(std::chrono::milliseconds(1300));
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(requestsTo(QStringLiteral("/api/v2/spot/trade/unfilled-orders")).isEmpty());

    // Still optimistic after 1.2 s: one refresh.
    orders.wsReplaceByAccount(OrderListKind::spotOpenOrders, kAccountKey, {});
    ASSERT_TRUE(runShort(spot.submitOrder(account(), OrderRequest(fields))).success);
    ASSERT_TRUE(orders.currentAccountOrders(OrderListKind::spotOpenOrders, kAccountKey)
                    .first()
                    .value("__localOptimisticSubmit")
                    .toBool());
    clock->advance(std::chrono::milliseconds(1300));
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return !requestsTo(QStringLiteral("/api/v2/spot/trade/unfilled-orders")).isEmpty(); }));
    testing_support::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(requestsTo(QStringLiteral("/api/v2/spot/trade/unfilled-orders")).size(), 1);

    // A market order leaves the lists untouched.
    orders.wsReplaceByAccount(OrderListKind::spotOpenOrders, kAccountKey, {});
    OrderRequest::Fields market = order(OrderMarketType::spot, OrderSide::sell, OrderTypeKind::market, 0.5);
    ASSERT_TRUE(runShort(spot.submitOrder(account(), OrderRequest(market))).success);
    EXPECT_TRUE(orders.currentAccountOrders(OrderListKind::spotOpenOrders, kAccountKey).isEmpty());
}

TEST_F(BitgetTradingTest, SpotCancelReplaceSendsTheNewOrderOnTheGrid)
{
    const QString path = QStringLiteral("/api/v2/spot/trade/cancel-replace-order");
    rest.route("POST", path,
               ScriptedHttpReply::json(ok(R"({"orderId":"901","clientOid":"new","success":"success","msg":""})")));
    BitgetSpotAdapter::Replacement replacement;
    replacement.symbol = QStringLiteral(" btcusdt ");
    replacement.orderId = QStringLiteral("900");
    replacement.price = 60000.129;
    replacement.size = 0.5;
    replacement.takeProfitTrigger = 65000.555;
    replacement.stopLossTrigger = 0;
    replacement.priceScaleHint = 2;
    const OrderResult result = run(spot.cancelReplaceSpotOpenOrderPresetTpSl(account(), replacement));
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    const QJsonObject body = bodiesPostedTo(path).first();
    EXPECT_EQ(body.value("price").toString(), QStringLiteral("60000.12"));
    EXPECT_EQ(body.value("presetTakeProfitPrice").toString(), QStringLiteral("65000.55"));
    EXPECT_FALSE(body.contains("presetStopLossPrice"));
    EXPECT_EQ(body.value("orderId").toString(), QStringLiteral("900"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^lm_spot_mod_\\d+_\\d+$"))
                    .match(body.value("newClientOid").toString())
                    .hasMatch());
    EXPECT_DOUBLE_EQ(result.raw->value("__localNewPrice").toDouble(), 60000.12);
    EXPECT_EQ(result.raw->value("__localNewClientOid").toString(), body.value("newClientOid").toString());

    // Accepted call, refused replacement.
    rest.route("POST", path,
               ScriptedHttpReply::json(ok(R"({"orderId":"","success":"fail","msg":"order status error"})")));
    const OrderResult failed = run(spot.cancelReplaceSpotOpenOrderPresetTpSl(account(), replacement));
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.message.value_or(QString()), QStringLiteral("Bitget error: order status error"));

    // No passphrase: nothing is sent.
    rest.clearRequests();
    EXPECT_FALSE(run(spot.cancelReplaceSpotOpenOrderPresetTpSl(account(QString()), replacement)).success);
    EXPECT_TRUE(rest.requests().isEmpty());
}

// ---- Cancels ----

TEST_F(BitgetTradingTest, PlanCancelsTryPlanTypeCandidatesUntilOneIsAccepted)
{
    EXPECT_EQ(BitgetPlanCancel::candidates({}, QStringLiteral("pos_profit")),
              (QStringList{"pos_profit", "profit_loss", ""}));
    EXPECT_EQ(BitgetPlanCancel::candidates({}, QStringLiteral("profit_loss")),
              (QStringList{"profit_loss", "profit_plan", "loss_plan", "pos_profit", "pos_loss", ""}));
    EXPECT_EQ(BitgetPlanCancel::candidates({}, {}),
              (QStringList{"profit_loss", "profit_plan", "loss_plan", "pos_profit", "pos_loss", "normal_plan",
                           "moving_plan", ""}));
    EXPECT_EQ(BitgetPlanCancel::verifyQueryTypes(QStringLiteral("pos_loss")),
              (QStringList{"profit_loss", "normal_plan"}));

    // Refused, then accepted with a failureList (moves on), then accepted.
    rest.route(
        "POST", kCancelPlan,
        {ScriptedHttpReply::json(refusal("40034", "Parameter planType does not match"), 400),
         ScriptedHttpReply::json(ok(
             R"({"successList":[],"failureList":[{"orderId":"42","errorCode":"40768","errorMsg":"Order does not exist"}]})")),
         ScriptedHttpReply::json(ok(R"({"successList":[{"orderId":"42","clientOid":"plan-1"}],"failureList":[]})"))});
    rest.route("GET", kPlanPending, ScriptedHttpReply::json(ok(R"({"entrustedList":[],"endId":null})")));
    const QVariantMap row{{"symbol", "BTCUSDT"}, {"orderId", "42"},          {"clientOrderId", "plan-1"},
                          {"isPlan", true},      {"planType", "pos_profit"}, {"productType", "USDT-FUTURES"}};
    const QVariantMap result = run(futures.cancelOrderByContext(account(), row, *bitget));
    EXPECT_TRUE(result.value("success").toBool());
    QStringList planTypes;
    for (const QJsonObject &body : bodiesPostedTo(kCancelPlan)) {
        planTypes << body.value("planType").toString(QStringLiteral("<none>"));
        EXPECT_EQ(body.value("orderIdList").toArray(), (QJsonArray{QJsonObject{{"orderId", "42"}}}));
    }
    EXPECT_EQ(planTypes, (QStringList{"pos_profit", "profit_loss", "<none>"}));
    // The background check found it gone (both pending lists answered).
    EXPECT_TRUE(testing_support::waitUntil([&] { return requestsTo(kPlanPending).size() == 2; }));

    // Every candidate refused: the last failure is the message.
    rest.clearRequests();
    rest.route("POST", kCancelPlan,
               ScriptedHttpReply::json(ok(
                   R"({"successList":[],"failureList":[{"errorCode":"40768","errorMsg":"Order does not exist"}]})")));
    const QVariantMap refused = run(futures.cancelOrderByContext(account(), row, *bitget));
    EXPECT_FALSE(refused.value("success").toBool());
    EXPECT_EQ(refused.value("message").toString(), QStringLiteral("40768 Order does not exist"));
    EXPECT_EQ(requestsTo(kCancelPlan).size(), 3);
}

// A plan row without a plan type: the pending list tells which it is.
TEST_F(BitgetTradingTest, APlanRowWithoutPlanTypeIsDetectedFromThePendingList)
{
    // Listed for the detection, gone for the background check.
    rest.route("GET", kPlanPending,
               {ScriptedHttpReply::json(pendingPlanOfTheTests()),
                ScriptedHttpReply::json(ok(R"({"entrustedList":[],"endId":null})"))});
    rest.route("POST", kCancelPlan,
               ScriptedHttpReply::json(ok(R"({"successList":[{"orderId":"1111111111111111111"}],"failureList":[]})")));
    const QVariantMap row{{"symbol", "ETHUSD"}, {"clientOrderId", "plan-1"}, {"isAlgo", true}};
    EXPECT_TRUE(run(futures.cancelOrderByContext(account(), row, *bitget)).value("success").toBool());
    const RecordedHttpRequest cancel = requestsTo(kCancelPlan).first();
    EXPECT_EQ(
        cancel.body,
        R"({"orderIdList":[{"clientOid":"plan-1"}],"planType":"normal_plan","productType":"COIN-FUTURES","symbol":"ETHUSD"})");
    EXPECT_EQ(requestsTo(kPlanPending).first().rawQuery,
              QStringLiteral("planType=normal_plan&productType=COIN-FUTURES&symbol=ETHUSD"));
    EXPECT_TRUE(testing_support::waitUntil([&] { return requestsTo(kPlanPending).size() == 3; }));
}

// The background check: "gone" only when every query answered. An order
// still listed, or one that could not be checked, after the last check tells
// the user and refreshes the lists.
TEST_F(BitgetTradingTest, PlanCancelVerificationNeverTakesAFailedLookupForGone)
{
    auto &notifications = ServiceLocator::instance().put<AppNotificationService>(
        std::make_unique<AppNotificationService>());
    const BitgetPlanCancel::Target target{QStringLiteral("BTCUSDT"),
                                          QStringLiteral("USDT-FUTURES"),
                                          QStringLiteral("USDT"),
                                          QStringLiteral("1111111111111111111"),
                                          {},
                                          QStringLiteral("normal_plan")};
    struct Case {
        const char *name;
        ScriptedHttpReply pending;
        BitgetPlanCancel::Presence presence;
        int queries; // three checks of two plan types, fewer when settled early
        int notices;
    };
    const QList<Case> cases{
        {"gone", ScriptedHttpReply::json(ok(R"({"entrustedList":[],"endId":null})")), BitgetPlanCancel::Presence::gone,
         2, 0},
        {"still listed", ScriptedHttpReply::json(pendingPlanOfTheTests()), BitgetPlanCancel::Presence::listed, 3, 1},
        {"lookups refused", ScriptedHttpReply::json(payload("rest_error_order_not_exist.json"), 400),
         BitgetPlanCancel::Presence::unknown, 6, 2},
        {"lookups dropped", ScriptedHttpReply::drop(), BitgetPlanCancel::Presence::unknown, 6, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rest.clearRequests();
        rest.route("GET", kPlanPending, c.pending);
        EXPECT_EQ(run(BitgetPlanCancel::verifyCancelled(account(), target, 3, 500)), c.presence);
        EXPECT_EQ(notifications.records().size(), c.notices);
        // At least: a refresh left behind by an earlier test may query the pending list too.
        EXPECT_GE(requestsTo(kPlanPending).size(), c.queries);
    }
    EXPECT_TRUE(notifications.records().first().message.contains(QStringLiteral("could not confirm")));
    EXPECT_TRUE(notifications.records().last().message.contains(QStringLiteral("still lists")));

    // With an order service the account's futures lists are refreshed.
    useOrderService();
    rest.clearRequests();
    rest.route("GET", kPlanPending, ScriptedHttpReply::json(pendingPlanOfTheTests()));
    EXPECT_EQ(run(BitgetPlanCancel::verifyCancelled(account(), target, 1, 500)), BitgetPlanCancel::Presence::listed);
    EXPECT_TRUE(testing_support::waitUntil(
        [&] { return !requestsTo(QStringLiteral("/api/v2/mix/position/all-position")).isEmpty(); }));
}

TEST_F(BitgetTradingTest, SpotPlanRowsAreCancelledThroughThePlanEndpoint)
{
    const QString planCancel = QStringLiteral("/api/v2/spot/trade/cancel-plan-order");
    rest.route("POST", planCancel, ScriptedHttpReply::json(ok(R"({"result":"success"})")));
    const QVariantMap row{{"symbol", "BTCUSDT"}, {"orderId", "31"}, {"triggerPrice", "30000"}, {"planType", "TOTAL"}};
    EXPECT_TRUE(run(spot.cancelOrderByContext(account(), row, *bitget)).value("success").toBool());
    EXPECT_EQ(requestsTo(planCancel).first().body, R"({"orderId":"31","planType":"total","symbol":"BTCUSDT"})");

    const QVariantMap anonymous = run(spot.cancelOrderByContext(account(), {{"symbol", "BTCUSDT"}}, *bitget));
    EXPECT_EQ(anonymous.value("message").toString(), QStringLiteral("Missing order identifier"));
    EXPECT_EQ(postCount(), 1);
}

// ---- Modification ----

TEST_F(BitgetTradingTest, ALimitOrderMovesOnTheTickGridWithANewClientOid)
{
    ConfigService &config = useConfig(QStringLiteral("Futures"));
    QVariantMap row = contractRow();
    row.insert("platform", "Bitget");
    row.insert("symbol", "BTCUSDT");
    config.futuresSymbolCatalog.set({row});
    rest.route("POST", kModifyOrder, ScriptedHttpReply::json(ok()));
    BitgetFuturesAdapter::OrderRef ref{QStringLiteral("btcusdt"),
                                       QStringLiteral("usdt-futures"),
                                       {},
                                       {},
                                       QStringLiteral("cid-1")};

    const OrderResult result = run(
        futures.modifyFuturesLimitOrder(account(), ref, 27350.57, 0.0159, std::nullopt, 26000.04));
    ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
    const QJsonObject body = bodiesPostedTo(kModifyOrder).first();
    EXPECT_EQ(body.value("newPrice").toString(), QStringLiteral("27350.5"));
    EXPECT_EQ(body.value("newSize").toString(), QStringLiteral("0.015"));
    EXPECT_EQ(body.value("clientOid").toString(), QStringLiteral("cid-1"));
    EXPECT_FALSE(body.contains("orderId"));
    EXPECT_EQ(body.value("newPresetStopLossPrice").toString(), QStringLiteral("26000"));
    EXPECT_FALSE(body.contains("newPresetStopSurplusPrice"));
    EXPECT_EQ(body.value("productType").toString(), QStringLiteral("USDT-FUTURES"));
    const QRegularExpressionMatch id =
        QRegularExpression(QStringLiteral("^lm_mod_(\\d+)_(\\d+)$")).match(body.value("newClientOid").toString());
    ASSERT_TRUE(id.hasMatch());
    EXPECT_EQ(id.captured(1).toLongLong(), kNowMs);
    EXPECT_LE(id.captured(2).toLongLong(), 1048575);
    EXPECT_EQ(result.raw->value("__localNewPrice").toDouble(), 27350.5);
    EXPECT_EQ(result.raw->value("__localNewClientOid").toString(), body.value("newClientOid").toString());

    // Below the minimum after flooring: nothing sent. No passphrase: nothing sent.
    rest.clearRequests();
    EXPECT_EQ(run(futures.modifyFuturesLimitOrder(account(), ref, 27350.5, 0.0099, {}, {})).message.value_or(QString()),
              QStringLiteral("The changed Bitget limit order does not fit the symbol's price and quantity steps"));
    EXPECT_EQ(run(futures.modifyFuturesLimitOrder(account(QString()), ref, 27350.5, 1, {}, {}))
                  .message.value_or(QString()),
              QStringLiteral("The API passphrase is missing: the order cannot be changed"));
    EXPECT_TRUE(rest.requests().isEmpty());
}

TEST_F(BitgetTradingTest, PresetPlanAndTpslModificationsSendTheirBodies)
{
    rest.route("POST", kModifyOrder, ScriptedHttpReply::json(ok()));
    rest.route("POST", QStringLiteral("/api/v2/mix/order/modify-plan-order"), ScriptedHttpReply::json(ok()));
    rest.route("POST", QStringLiteral("/api/v2/mix/order/modify-tpsl-order"), ScriptedHttpReply::json(ok()));
    const BitgetFuturesAdapter::OrderRef ref{QStringLiteral("BTCUSDT"), QStringLiteral("USDT-FUTURES"),
                                             QStringLiteral("usdt"), QStringLiteral("42"), QStringLiteral("cid-1")};

    ASSERT_TRUE(run(futures.modifyFuturesOpenOrderPresetTpSl(account(), ref, 0, 25000)).success);
    QJsonObject body = bodiesPostedTo(kModifyOrder).first();
    EXPECT_EQ(body.value("newPresetStopSurplusPrice").toString(), QStringLiteral("0"));
    EXPECT_EQ(body.value("newPresetStopLossPrice").toString(), QStringLiteral("25000"));
    EXPECT_EQ(body.value("marginCoin").toString(), QStringLiteral("USDT"));
    EXPECT_FALSE(body.contains("clientOid"));

    BitgetFuturesAdapter::PlanChange change;
    change.triggerPriceType = QStringLiteral("MARK");
    change.newTriggerPrice = 31000;
    ASSERT_TRUE(run(futures.modifyFuturesPlanOrder(account(), ref, change)).success);
    EXPECT_EQ(
        requestsTo(QStringLiteral("/api/v2/mix/order/modify-plan-order")).first().body,
        R"({"marginCoin":"USDT","newStopLossTriggerPrice":"0","newStopSurplusTriggerPrice":"0","newTriggerPrice":"31000",)"
        R"("newTriggerType":"mark_price","orderId":"42","planType":"normal_plan","productType":"USDT-FUTURES","symbol":"BTCUSDT"})");

    ASSERT_TRUE(
        run(futures.modifyFuturesTpslOrder(account(), ref, 65000, 0, QStringLiteral("abc"), QStringLiteral("index")))
            .success);
    EXPECT_EQ(
        requestsTo(QStringLiteral("/api/v2/mix/order/modify-tpsl-order")).first().body,
        R"({"marginCoin":"USDT","orderId":"42","productType":"USDT-FUTURES","symbol":"BTCUSDT","triggerPrice":"65000","triggerType":"fill_price"})");
}

// A modification is posted once: refused under 400 it carries Bitget's text;
// without an answer it is "order-outcome-unknown", never re-sent.
TEST_F(BitgetTradingTest, ModificationsArePostedOnce)
{
    const BitgetFuturesAdapter::OrderRef ref{QStringLiteral("BTCUSDT"), {}, {}, QStringLiteral("42"), {}};
    rest.route("POST", kModifyOrder, ScriptedHttpReply::json(refusal("40768", "Order does not exist"), 400));
    const OrderResult refused = run(futures.modifyFuturesLimitOrder(account(), ref, 100, 1, {}, {}));
    EXPECT_EQ(refused.message.value_or(QString()), QStringLiteral("Bitget error: 40768 Order does not exist"));
    EXPECT_EQ(refused.raw->value("code").toString(), QStringLiteral("40768"));

    rest.clearRequests();
    rest.route("POST", kModifyOrder, ScriptedHttpReply::drop());
    const OrderResult unknown = run(futures.modifyFuturesLimitOrder(account(), ref, 100, 1, {}, {}));
    EXPECT_TRUE(unknown.isOutcomeUnknown());
    EXPECT_EQ(requestsTo(kModifyOrder).size(), 1);
}

} // namespace
