// HTX coin-margined swaps ("BTC-USD"): contracts of a USD face value, placed
// and cancelled over HTX's documented "/swap-api/v1" endpoints (no
// cross-margin names, no trade socket), never sent twice.
#include "tests/exchanges/htx/htx_futures_trade_venue.h"

#include "core/orders/service/order_service.h"
#include "exchanges/htx/orders/htx_futures_adapter.h"
#include "exchanges/htx/orders/htx_futures_order_rules.h"

#include <QJsonDocument>

#include <cmath>

namespace {

using namespace htx_test;
using namespace HtxFuturesOrderRules;

OrderRequest coinOrder(OrderTypeKind type, double quantity, std::optional<double> price = std::nullopt,
                       QVariantMap extra = {}, bool reduceOnly = false, OrderSide side = OrderSide::buy)
{
    OrderRequest::Fields fields = htxFuturesFields(QStringLiteral("BTCUSD"), type, quantity, side);
    fields.mode = QStringLiteral("COIN-M");
    fields.price = price;
    fields.referencePrice = 65000.0;
    fields.reduceOnly = reduceOnly;
    fields.clientOrderId = QStringLiteral("1734451200123");
    fields.extra = std::move(extra);
    return OrderRequest(fields);
}

const ContractMeta kBtcUsd{100.0, 0.1}; // one contract is worth 100 USD

TEST(HtxCoinMarginedRules, MarginModeAndPaths)
{
    struct Case {
        std::optional<QString> mode;
        QVariantMap extra;
        const char *symbol;
        bool usdt;
    } const cases[] = {
        {QStringLiteral("COIN-M"), {}, "BTC-USDT", false}, // the mode decides first
        {std::nullopt, {}, "ETH-USDC", true},
        {std::nullopt, {{"mode", "coin"}}, "BTCUSDT", false},
        {std::nullopt, {}, "BTCUSD", false},
        {QStringLiteral("USDT-M"), {}, "BTCUSD", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.symbol);
        OrderRequest::Fields fields = coinOrder(OrderTypeKind::market, 1).fields();
        fields.mode = c.mode;
        fields.extra = c.extra;
        fields.symbol = QLatin1String(c.symbol);
        EXPECT_EQ(isUsdtContract(OrderRequest(fields)), c.usdt);
    }

    EXPECT_EQ(orderPath(coinOrder(OrderTypeKind::limit, 1), false), QStringLiteral("/swap-api/v1/swap_order"));
    EXPECT_EQ(orderPath(coinOrder(OrderTypeKind::marketStopLoss, 1), false),
              QStringLiteral("/swap-api/v1/swap_trigger_order"));
    EXPECT_EQ(orderPath(coinOrder(OrderTypeKind::marketStopLoss, 1, std::nullopt, {{"tpsl_order_type", "sl"}}), false),
              QStringLiteral("/swap-api/v1/swap_tpsl_order"));
    EXPECT_EQ(orderPath(coinOrder(OrderTypeKind::limit, 1), true),
              QStringLiteral("/linear-swap-api/v1/swap_cross_order"));
    EXPECT_EQ(restPath(false, QStringLiteral("order_info")), QStringLiteral("/swap-api/v1/swap_order_info"));
}

TEST(HtxCoinMarginedRules, OptimisticRowsNameTheCoinContract)
{
    const QVariantMap position = HtxFuturesAdapter::optimisticPositionRow(coinOrder(OrderTypeKind::market, 0.02),
                                                                          "BTC-USD", kBtcUsd, 13, std::nullopt, 1);
    EXPECT_EQ(position.value("mode").toString(), QStringLiteral("COIN-M"));
    EXPECT_DOUBLE_EQ(position.value("qty").toDouble(), 13.0);
    EXPECT_EQ(position.value("qtyUnit").toString(), QStringLiteral("contract"));
    EXPECT_FALSE(position.contains("contractSize")); // 100 is USD, not BTC per contract

    OrderRequest trigger = coinOrder(OrderTypeKind::marketStopLoss, 0.02);
    trigger = trigger.copyWith({.triggerPrice = 70000.0});
    EXPECT_EQ(
        HtxFuturesAdapter::optimisticTriggerRow(trigger, kBtcUsd, 13, "1", QString(), 1).value("symbol").toString(),
        QStringLiteral("BTC-USD"));
}

class HtxCoinMarginedVolume : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
    }
};

// A base quantity is worth quantity × price in USD: whole contracts of 100 USD.
TEST_F(HtxCoinMarginedVolume, BaseQuantitiesCountInUsdFaceValue)
{
    struct Case {
        double quantity;
        std::optional<double> reference;
        std::optional<double> limit;
        QVariantMap extra;
        bool valid;
        qint64 volume;
    } const cases[] = {
        {0.02, 65000.0, std::nullopt, {}, true, 13},                  // 1300 USD
        {0.001, 65000.0, std::nullopt, {}, false, 0},                 // 65 USD: less than one contract
        {0.0153846153846153846, 65000.0, std::nullopt, {}, true, 10}, // 1000 USD from a quote amount, on the grid
        {0.02, std::nullopt, 50000.0, {}, true, 10},                  // the limit price when no reference
        {100 / 45913.7, 45913.7, std::nullopt, {}, true, 1},          // 0.9999999999999999: one contract on the grid
        {5, 65000.0, std::nullopt, {{"htxQuantityInContract", true}}, true, 5}, // contracts as given
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.quantity);
        OrderRequest::Fields fields = coinOrder(OrderTypeKind::limit, c.quantity, c.limit, c.extra).fields();
        fields.referencePrice = c.reference;
        const VolumeCheck check = checkOrderVolume(kBtcUsd, OrderRequest(fields), false);
        EXPECT_EQ(check.valid, c.valid);
        EXPECT_EQ(check.volume, c.volume);
    }

    // Without any price the value cannot be known.
    OrderRequest::Fields unpriced = coinOrder(OrderTypeKind::market, 0.02).fields();
    unpriced.referencePrice = std::nullopt;
    const VolumeCheck refused = checkOrderVolume(kBtcUsd, OrderRequest(unpriced), false);
    EXPECT_FALSE(refused.valid);
    EXPECT_EQ(refused.message, QStringLiteral("Current price is unavailable, unable to place order"));
    // The USDT rule is unchanged: base quantity over the contract size.
    EXPECT_EQ(checkOrderVolume(ContractMeta{0.001, 0.1}, coinOrder(OrderTypeKind::market, 0.02), true).volume, 20);
}

class HtxCoinMarginedOrders : public HtxHarness {
protected:
    void SetUp() override
    {
        HtxHarness::SetUp();
        config->futuresSymbolCatalog.set({{{"platform", "HTX"},
                                           {"symbol", "BTCUSD"},
                                           {"mode", "COIN"},
                                           {"extra", QVariantMap{{"contract_size", 100}, {"price_tick", 0.1}}}},
                                          {{"platform", "HTX"},
                                           {"symbol", "BTCUSDT"},
                                           {"mode", "USDT"},
                                           {"extra", QVariantMap{{"contract_size", 0.001}, {"price_tick", 0.1}}}}});
        account.platform = QStringLiteral("HTX");
        account.apiKey = SecretText(kApiKey);
        account.apiSecret = SecretText(kApiSecret);
        account.accountKey = QStringLiteral("id:7");
        for (const char *path :
             {"/swap-api/v1/swap_order", "/swap-api/v1/swap_trigger_order", "/swap-api/v1/swap_tpsl_order"})
            routeSigned(rest, "POST", QLatin1String(path), payload("rest_swap_order.json"));
        routeSigned(rest, "POST", "/swap-api/v1/swap_order_info", htx_rows::coinOrderInfoOfTheTests());
    }

    void TearDown() override
    {
        settleFollowUps(*clock, 10);
        HtxHarness::TearDown();
    }

    QJsonObject lastBody(const QString &path) const
    {
        const auto sent = requestsTo("POST", path);
        return sent.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(sent.last().body).object();
    }
    int posts() const { return rest.requests().size(); }

    std::shared_ptr<HtxTradeSocket> socket = std::make_shared<HtxTradeSocket>();
    HtxFuturesAdapter adapter{socket};
    HtxFuturesTradeVenue venue{rest, ws, kApiKey, kApiSecret};
    OrderAccount account;
};

TEST_F(HtxCoinMarginedOrders, OrdersGoToTheDocumentedCoinEndpointsOverRest)
{
    const OrderResult limit = run(adapter.submitOrder(account, coinOrder(OrderTypeKind::limit, 0.02, 65000.57)));
    ASSERT_TRUE(limit.success) << limit.message.value_or(QString()).toStdString();
    EXPECT_EQ(limit.requestId, QStringLiteral("796021813275869184")); // HTX's documented order_id_str
    EXPECT_EQ(limit.raw->value("htxSubmittedVolume").toLongLong(), 13);
    EXPECT_DOUBLE_EQ(limit.raw->value("normalizedQuantity").toDouble(), 1300.0);
    EXPECT_EQ(limit.raw->value("normalizedQuantityUnit").toString(), QStringLiteral("quote"));
    const auto sent = requestsTo("POST", "/swap-api/v1/swap_order");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(hasValidSignature(sent.first()));
    const QJsonObject body = lastBody("/swap-api/v1/swap_order");
    EXPECT_EQ(body.value("contract_code").toString(), QStringLiteral("BTC-USD"));
    EXPECT_EQ(body.value("volume").toInteger(), 13);
    EXPECT_EQ(body.value("direction").toString(), QStringLiteral("buy"));
    EXPECT_EQ(body.value("offset").toString(), QStringLiteral("open"));
    EXPECT_EQ(body.value("order_price_type").toString(), QStringLiteral("limit"));
    EXPECT_DOUBLE_EQ(body.value("price").toDouble(), 65000.6);
    EXPECT_EQ(body.value("client_order_id").toInteger(), 1734451200123LL);
    // The linear-swap trade socket never carries a coin-margined order.
    EXPECT_TRUE(ws.requestedPaths().isEmpty());
    EXPECT_TRUE(requestsTo("POST", "/linear-swap-api/v1/swap_cross_order").isEmpty());

    // A reduce-only close: the close offset only, HTX's coin endpoint has no "reduce_only".
    ASSERT_TRUE(run(adapter.submitOrder(account, coinOrder(OrderTypeKind::market, 0.02, std::nullopt, {}, true,
                                                           OrderSide::sell)))
                    .success);
    const QJsonObject close = lastBody("/swap-api/v1/swap_order");
    EXPECT_EQ(close.value("offset").toString(), QStringLiteral("close"));
    EXPECT_EQ(close.value("order_price_type").toString(), QStringLiteral("opponent"));
    EXPECT_FALSE(close.contains("reduce_only"));

    // A trigger order: no client id on HTX's coin trigger endpoint.
    OrderRequest trigger = coinOrder(OrderTypeKind::marketStopLoss, 0.02);
    trigger = trigger.copyWith({.triggerPrice = 70000.04});
    ASSERT_TRUE(run(adapter.submitOrder(account, trigger)).success);
    const QJsonObject triggerBody = lastBody("/swap-api/v1/swap_trigger_order");
    EXPECT_EQ(triggerBody.value("contract_code").toString(), QStringLiteral("BTC-USD"));
    EXPECT_EQ(triggerBody.value("trigger_type").toString(), QStringLiteral("ge"));
    EXPECT_DOUBLE_EQ(triggerBody.value("trigger_price").toDouble(), 70000.0);
    EXPECT_FALSE(triggerBody.contains("client_order_id"));

    OrderRequest stopLoss = coinOrder(OrderTypeKind::marketStopLoss, 0.02, std::nullopt, {{"tpsl_order_type", "sl"}},
                                      true, OrderSide::sell);
    stopLoss = stopLoss.copyWith({.triggerPrice = 60000.0});
    ASSERT_TRUE(run(adapter.submitOrder(account, stopLoss)).success);
    EXPECT_DOUBLE_EQ(lastBody("/swap-api/v1/swap_tpsl_order").value("sl_trigger_price").toDouble(), 60000.0);
    EXPECT_TRUE(ws.requestedPaths().isEmpty());
}

// Coin amounts count in contracts of the USD face value in exact decimal and
// prices sit on the tick as typed: each order goes out with exactly the
// contracts and the price its digits make, however large.
TEST_F(HtxCoinMarginedOrders, OnGridAmountsGoOutExactly)
{
    config->futuresSymbolCatalog.mutate([](QList<QVariantMap> &rows) {
        rows.append({{"platform", "HTX"},
                     {"symbol", "ETHUSD"},
                     {"mode", "COIN"},
                     {"extra", QVariantMap{{"contract_size", 10}, {"price_tick", 0.01}}}});
    });
    struct Case {
        const char *symbol;
        double quantity;
        double price;
        qint64 volume;
        const char *sentPrice;
    } const cases[] = {
        {"BTCUSD", 0.29, 40000, 116, "40000"},                 // 11599.999… USD in binary
        {"ETHUSD", 89261.165, 38000, 339192427, "38000"},      // 339192426.99999994 contracts in binary
        {"ETHUSD", 1000, 1234567.89, 123456789, "1234567.89"}, // 123456789 contracts of 10 USD
        {"ETHUSD", 0.29, 1234567.89, 35802, "1234567.89"},     // 35802.46881 contracts: the whole ones
        {"BTCUSD", 1234567.89, 100, 1234567, "100"},           // 1234567.89 contracts of 100 USD: the whole ones
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.symbol) + " " + std::to_string(c.quantity) + " at " + c.sentPrice);
        OrderRequest::Fields fields = coinOrder(OrderTypeKind::limit, c.quantity, c.price).fields();
        fields.symbol = QLatin1String(c.symbol);
        fields.referencePrice = std::nullopt; // the limit price values the coins
        const OrderResult result = run(adapter.submitOrder(account, OrderRequest(fields)));
        ASSERT_TRUE(result.success) << result.message.value_or(QString()).toStdString();
        const QJsonObject body = lastBody("/swap-api/v1/swap_order");
        EXPECT_EQ(body.value("volume").toInteger(), c.volume);
        EXPECT_EQ(body.value("price").toVariant().toString(), QLatin1String(c.sentPrice));
    }
    EXPECT_EQ(requestsTo("POST", "/swap-api/v1/swap_order").size(), static_cast<qsizetype>(std::size(cases)));
}

// A coin-margined post cut off after it left is looked up on the coin
// order-info endpoint, never sent again.
TEST_F(HtxCoinMarginedOrders, ALostOrderIsLookedUpNeverResent)
{
    rest.route("POST", "/swap-api/v1/swap_order", ScriptedHttpReply::drop());
    const OrderResult found = run(adapter.submitOrder(account, coinOrder(OrderTypeKind::limit, 0.02, 65000.0)));
    ASSERT_TRUE(found.success);
    EXPECT_TRUE(found.raw->value("outcomeReconciled").toBool());
    EXPECT_EQ(found.requestId, QStringLiteral("633766664829804544"));
    EXPECT_EQ(requestsTo("POST", "/swap-api/v1/swap_order").size(), 1);
    EXPECT_EQ(lastBody("/swap-api/v1/swap_order_info").value("client_order_id").toInteger(), 1734451200123LL);

    routeSigned(rest, "POST", "/swap-api/v1/swap_order_info",
                payload("rest_linear_swap_cross_order_info_not_exist.json"));
    EXPECT_TRUE(run(adapter.submitOrder(account, coinOrder(OrderTypeKind::limit, 0.02, 65000.0))).isOutcomeUnknown());
    EXPECT_EQ(requestsTo("POST", "/swap-api/v1/swap_order").size(), 2);
}

TEST_F(HtxCoinMarginedOrders, CancelsGoToTheCoinCancelEndpoints)
{
    const QVariantMap row{{"platform", "HTX"}, {"symbol", "BTC-USD"}, {"orderId", "633766664829804544"}};
    routeSigned(rest, "POST", "/swap-api/v1/swap_cancel", htx_rows::coinCancelAccepted());
    const QVariantMap cancelled = run(adapter.cancelOrderByContext(account, row, *htx));
    EXPECT_TRUE(cancelled.value("success").toBool());
    EXPECT_EQ(lastBody("/swap-api/v1/swap_cancel").value("contract_code").toString(), QStringLiteral("BTC-USD"));
    EXPECT_EQ(lastBody("/swap-api/v1/swap_cancel").value("order_id").toString(), QStringLiteral("633766664829804544"));
    EXPECT_TRUE(ws.requestedPaths().isEmpty());

    const QString prefix = QStringLiteral("/swap-api/v1/");
    EXPECT_EQ(HtxFuturesAdapter::cancelPathsOf({{"symbol", "BTC-USD"}, {"isPlan", true}}),
              (QStringList{prefix + "swap_trigger_cancel", prefix + "swap_tpsl_cancel", prefix + "swap_cancel"}));

    // HTX no longer knows the order on any path, and none of the contract's
    // open lists holds it: cancelled.
    for (const char *path :
         {"/swap-api/v1/swap_cancel", "/swap-api/v1/swap_trigger_cancel", "/swap-api/v1/swap_tpsl_cancel"})
        routeSigned(rest, "POST", QLatin1String(path), htx_rows::coinCancelNotFound());
    for (const char *path :
         {"/swap-api/v1/swap_openorders", "/swap-api/v1/swap_trigger_openorders", "/swap-api/v1/swap_tpsl_openorders"})
        routeSigned(rest, "POST", QLatin1String(path), payload("rest_swap_openorders_empty.json"));
    const QVariantMap gone = run(adapter.cancelOrderByContext(account, row, *htx));
    EXPECT_TRUE(gone.value("success").toBool());
    EXPECT_EQ(lastBody("/swap-api/v1/swap_tpsl_openorders").value("contract_code").toString(),
              QStringLiteral("BTC-USD"));

    // Still listed (or the lists cannot be read): the refusal stands.
    routeSigned(rest, "POST", "/swap-api/v1/swap_trigger_openorders",
                QByteArray(R"({"status":"ok","data":{"orders":[{"order_id_str":"633766664829804544"}]}})"));
    EXPECT_FALSE(run(adapter.cancelOrderByContext(account, row, *htx)).value("success").toBool());
}

// The open time of a coin-margined position is asked at the coin order-info endpoint.
TEST_F(HtxCoinMarginedOrders, OpenTimeIsLearnedFromTheCoinOrderInfo)
{
    ASSERT_TRUE(run(adapter.submitOrder(account, coinOrder(OrderTypeKind::market, 0.02))).success);
    const QString key = QStringLiteral("id:7|BTC-USD|LONG");
    EXPECT_TRUE(testing_support::waitUntil([&] { return htx->positionOpenTimeHint(key) > 0; }));
    EXPECT_EQ(htx->positionOpenTimeHint(key), 1603872714279LL); // the documented record's created_at
    // Asked for the order HTX's documented placement named.
    EXPECT_EQ(lastBody("/swap-api/v1/swap_order_info").value("order_id").toString(),
              QStringLiteral("796021813275869184"));
}

} // namespace
