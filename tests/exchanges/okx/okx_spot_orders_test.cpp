// OKX spot orders: exact bodies and the checks made before sending.
#include "tests/exchanges/okx/okx_test_support.h"

#include "exchanges/okx/orders/okx_spot_adapter.h"

namespace {

using namespace okx_test;

OrderRequest::Fields spotFields(OrderTypeKind type)
{
    return {.platform = QStringLiteral("OKX"),
            .symbol = QStringLiteral("BTC-USDT"),
            .marketType = OrderMarketType::spot,
            .side = OrderSide::buy,
            .type = type,
            .quantity = 0.5,
            .price = 42000.5,
            .triggerPrice = 40500,
            .clientOrderId = QStringLiteral("cid-7")};
}

TEST(OkxSpotPayload, BodiesAreExactBytes)
{
    auto quoteBuy = spotFields(OrderTypeKind::market);
    quoteBuy.quantity = 100;
    quoteBuy.quantityUnit = OrderQuantityUnit::quote;
    auto ioc = spotFields(OrderTypeKind::limit);
    ioc.timeInForce = QStringLiteral("IOC");
    auto stopLimit = spotFields(OrderTypeKind::limitStopLoss);
    stopLimit.side = OrderSide::sell;
    struct Case {
        const char *name;
        OrderRequest::Fields fields;
        const char *body;
    };
    for (
        const Case &c : {
            Case{
                "limit", spotFields(OrderTypeKind::limit),
                R"({"instId":"BTC-USDT","tdMode":"cash","side":"buy","ordType":"limit","sz":"0.5","px":"42000.5","clOrdId":"cid7"})"},
            Case{
                "quote-sized market buy", quoteBuy,
                R"({"instId":"BTC-USDT","tdMode":"cash","side":"buy","ordType":"market","sz":"100","tgtCcy":"quote_ccy","clOrdId":"cid7"})"},
            Case{
                "ioc", ioc,
                R"({"instId":"BTC-USDT","tdMode":"cash","side":"buy","ordType":"ioc","sz":"0.5","px":"42000.5","clOrdId":"cid7"})"},
            Case{
                "stop limit as trigger", stopLimit,
                R"({"instId":"BTC-USDT","tdMode":"cash","side":"sell","ordType":"trigger","sz":"0.5","triggerPx":"40500",)"
                R"("orderPx":"42000.5","triggerPxType":"last","algoClOrdId":"cid7"})"},
        }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CompactJson::ordered(OkxSpotAdapter::buildOrderArgs(OrderRequest(c.fields), QStringLiteral("r")))
                      .toStdString(),
                  c.body);
    }
}

TEST(OkxSpotSizing, GridAndMinimumsApplyBeforeSending)
{
    auto fields = spotFields(OrderTypeKind::limit);
    fields.quantity = 0.7;
    fields.price = 65000.27;
    fields.extra = {
        {"symbolMeta", QVariantMap{{"tickSz", "0.1"}, {"lotSz", "0.1"}, {"minSz", "0.1"}, {"minNotional", "5"}}}};
    OrderRequest request(fields);
    EXPECT_FALSE(OkxSpotAdapter::applySymbolMeta(request).has_value());
    EXPECT_EQ(request.extra().value(QStringLiteral("okxFormattedSz")).toString(), QStringLiteral("0.7"));
    EXPECT_EQ(request.extra().value(QStringLiteral("okxFormattedPx")).toString(), QStringLiteral("65000.2"));

    fields.quantity = 0.1;
    fields.price = 40;
    OrderRequest tooSmall(fields);
    EXPECT_TRUE(OkxSpotAdapter::applySymbolMeta(tooSmall).has_value());
}

TEST(OkxSpotPayload, TakeProfitAndStopLossStandAsTheKindAndSideRead)
{
    const auto withLegs = [](OrderTypeKind type, OrderSide side, const char *kind) {
        auto fields = spotFields(type);
        fields.side = side;
        fields.extra = {{"tp_trigger_price", 90},
                        {"sl_trigger_price", "110"},
                        {"okxOrderKind", kind},
                        {"okxTickSz", "0.1"}};
        return OrderRequest(fields);
    };
    const auto body = [](const OrderRequest &request) {
        return CompactJson::ordered(OkxSpotAdapter::buildOrderArgs(request, QStringLiteral("r"))).toStdString();
    };
    struct Case {
        const char *name;
        OrderRequest request;
        const char *body;
    };
    for (
        const Case &c : {
            Case{
                "a plain buy takes profit above", withLegs(OrderTypeKind::limit, OrderSide::buy, ""),
                R"({"instId":"BTC-USDT","tdMode":"cash","side":"buy","ordType":"limit","sz":"0.5","px":"42000.5",)"
                R"("attachAlgoOrds":[{"tpTriggerPx":"110","tpOrdPx":"-1","tpOrdKind":"condition","tpTriggerPxType":"last",)"
                R"("slTriggerPx":"90","slOrdPx":"-1","slTriggerPxType":"last","attachAlgoClOrdId":"cid7att"}],"clOrdId":"cid7"})"},
            Case{
                "an oco buy keeps profit below", withLegs(OrderTypeKind::marketStopLoss, OrderSide::buy, " oco "),
                R"({"instId":"BTC-USDT","tdMode":"cash","side":"buy","ordType":"oco","sz":"0.5","tpTriggerPx":"90","tpOrdPx":"-1",)"
                R"("tpTriggerPxType":"last","slTriggerPx":"110","slOrdPx":"-1","slTriggerPxType":"last","algoClOrdId":"cid7"})"},
            Case{
                "a conditional sell stop-loss", withLegs(OrderTypeKind::limitStopLoss, OrderSide::sell, "CONDITIONAL"),
                R"({"instId":"BTC-USDT","tdMode":"cash","side":"sell","ordType":"conditional","sz":"0.5","slTriggerPx":"40500",)"
                R"("slOrdPx":"42000.5","slTriggerPxType":"last","algoClOrdId":"cid7"})"},
        }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(body(c.request), c.body);
    }
    auto half = spotFields(OrderTypeKind::marketStopLoss);
    half.extra = {{"tp_trigger_price", 90}, {"okxOrderKind", "OCO"}};
    EXPECT_THROW(OkxSpotAdapter::buildOrderArgs(OrderRequest(half), QStringLiteral("r")), AppError);
}

class OkxSpotAdapterTest : public OkxHarness {};

TEST_F(OkxSpotAdapterTest, AnAcceptedOrderShowsAtOnceAsAnOptimisticOpenOrder)
{
    auto &orders = ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    rest.route("POST", QStringLiteral("/api/v5/trade/order"),
               ScriptedHttpReply::json(payload(QStringLiteral("rest_trade_order.json"))));
    auto fields = spotFields(OrderTypeKind::limit);
    fields.symbol = QStringLiteral("BTCUSDT");
    fields.extra = {{"tp_trigger_price", 45000}};
    OkxSpotAdapter adapter;
    const OrderAccount account{QStringLiteral("OKX"), SecretText(kApiKey), SecretText(kApiSecret),
                               SecretText(kPassphrase), QStringLiteral("id:1")};
    ASSERT_TRUE(run(adapter.submitOrder(account, OrderRequest(fields))).success);
    const QList<QVariantMap> rows = orders.spotOpenOrders.value();
    ASSERT_EQ(rows.size(), 1);
    const QVariantMap &row = rows.first();
    EXPECT_EQ(row.value("accountKey").toString(), QStringLiteral("id:1"));
    EXPECT_EQ(row.value("instId").toString(), QStringLiteral("BTC-USDT"));
    EXPECT_EQ(row.value("orderId").toString(), QStringLiteral("312269865356374016"));
    // The client id is the one OKX's reply names (its documented "oktswap6").
    EXPECT_EQ(row.value("clientOrderId").toString(), QStringLiteral("oktswap6"));
    EXPECT_EQ(row.value("groupKey").toString(), QStringLiteral("oktswap6"));
    EXPECT_EQ(row.value("type").toString(), QStringLiteral("LIMIT"));
    EXPECT_EQ(row.value("typeLabel").toString(), QStringLiteral("Limit"));
    EXPECT_DOUBLE_EQ(row.value("quoteQty").toDouble(), 0.5 * 42000.5);
    EXPECT_DOUBLE_EQ(row.value("tpOrdPx").toDouble(), 42000.5);
    EXPECT_EQ(row.value("status").toString(), QStringLiteral("LIVE"));
    EXPECT_TRUE(row.value("__localOptimisticSubmit").toBool());

    // A refused order shows nothing.
    rest.route("POST", QStringLiteral("/api/v5/trade/order"), ScriptedHttpReply::json(placementRefusedForBalance()));
    fields.clientOrderId = QStringLiteral("cid-8");
    EXPECT_FALSE(run(adapter.submitOrder(account, OrderRequest(fields))).success);
    EXPECT_EQ(orders.spotOpenOrders.value().size(), 1);
}

// Large on-grid prices and sizes reach OKX digit for digit; the grid is
// worked in decimal, so none loses a step to binary rounding.
TEST_F(OkxSpotAdapterTest, LargeOnGridValuesGoOutExactly)
{
    ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    rest.route("POST", QStringLiteral("/api/v5/trade/order"),
               ScriptedHttpReply::json(payload(QStringLiteral("rest_trade_order.json"))));
    const OrderAccount account{QStringLiteral("OKX"), SecretText(kApiKey), SecretText(kApiSecret),
                               SecretText(kPassphrase), QStringLiteral("id:1")};
    struct Case {
        double price;
        const char *tick;
        double size;
        const char *lot;
        const char *px;
        const char *sz;
    };
    for (const Case &c : {Case{1234567.89, "0.01", 3.3, "0.1", "1234567.89", "3.3"},
                          Case{98765432.1, "0.1", 0.123456789, "0.000000001", "98765432.1", "0.123456789"},
                          Case{1234567.899, "0.01", 3.35, "0.1", "1234567.89", "3.3"}}) {
        SCOPED_TRACE(c.px);
        auto fields = spotFields(OrderTypeKind::limit);
        fields.price = c.price;
        fields.quantity = c.size;
        fields.extra = {{"symbolMeta", QVariantMap{{"tickSz", c.tick}, {"lotSz", c.lot}, {"minSz", c.lot}}}};
        rest.clearRequests();
        OkxSpotAdapter adapter;
        ASSERT_TRUE(run(adapter.submitOrder(account, OrderRequest(fields))).success);
        ASSERT_EQ(rest.requests().size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(rest.requests().first().body).object();
        EXPECT_EQ(body.value(QStringLiteral("px")).toString(), QLatin1String(c.px));
        EXPECT_EQ(body.value(QStringLiteral("sz")).toString(), QLatin1String(c.sz));
    }
}

TEST_F(OkxSpotAdapterTest, MinimumNotionalIsRefusedBeforeSending)
{
    auto fields = spotFields(OrderTypeKind::limit);
    fields.quantity = 0.1;
    fields.price = 40;
    fields.extra = {
        {"symbolMeta", QVariantMap{{"tickSz", "0.1"}, {"lotSz", "0.1"}, {"minSz", "0.1"}, {"minNotional", "5"}}}};
    OkxSpotAdapter adapter;
    const OrderAccount account{QStringLiteral("OKX"), SecretText(kApiKey), SecretText(kApiSecret),
                               SecretText(kPassphrase), QStringLiteral("id:1")};
    const OrderResult result = run(adapter.submitOrder(account, OrderRequest(fields)));
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(rest.requests().isEmpty());
}

} // namespace
