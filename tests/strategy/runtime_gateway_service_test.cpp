#include "strategy/live/blueprint_runtime_gateway_service.h"

#include "core/orders/service/order_service.h"
#include "core/storage/config_service.h"
#include "framework/service_locator.h"
#include "tests/strategy/runtime_test_support.h"
#include "tests/support/task_runner.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using testing_support::runTask;

namespace {

class GatewayServiceGuards : public ::testing::Test {
protected:
    void SetUp() override { useEnglishTexts(); }
    void TearDown() override { ServiceLocator::instance().reset(); }

    ConfigService &installConfig(bool autoTrading)
    {
        auto &config = ServiceLocator::instance().put<ConfigService>(
            std::make_unique<ConfigService>(AppDataDirectory(dir.path(), dir.path())));
        config.autoTradingEnabled.set(autoTrading);
        return config;
    }

    BlueprintRuntimeLiveOrderResult submit(const QString &accountKey = QStringLiteral("BINANCE:id:1"))
    {
        const BlueprintRuntimeGatewayContext context{.runtimeMode = QStringLiteral("live"),
                                                     .accountKey = accountKey,
                                                     .mountId = QStringLiteral("mount-2024-ABcd_xyz9")};
        BlueprintRuntimeLiveOrderSubmission order;
        order.intentId = QStringLiteral("i1");
        order.action = QStringLiteral("place_market");
        order.quantityUnit = QStringLiteral("base");
        order.price = 2500.0;
        order.quantity = 0.1;
        order.side = QStringLiteral("BUY");
        order.symbol = QStringLiteral("ETHUSDT");
        return runTask(service.submitLiveOrder(context, order));
    }

    QTemporaryDir dir;
    BlueprintRuntimeGatewayService service;
};

TEST_F(GatewayServiceGuards, EveryOperationFailsClosed)
{
    const QString disabled = QStringLiteral("Auto trading is disabled. Blueprint live trading is blocked.");
    // No configuration to ask counts as switched off.
    EXPECT_EQ(submit().reason, disabled);
    installConfig(false);
    const BlueprintRuntimeLiveOrderResult off = submit();
    EXPECT_FALSE(off.ok);
    EXPECT_EQ(off.status, QStringLiteral("LIVE_REJECTED"));
    EXPECT_EQ(off.reason, disabled);
    const BlueprintRuntimeGatewayContext context;
    EXPECT_EQ(runTask(service.cancelAllLiveOrders(context, QStringLiteral("i"), QStringLiteral("ETHUSDT"))).reason,
              disabled);
    EXPECT_EQ(runTask(service.closeLivePosition(context, QStringLiteral("i"), QStringLiteral("ETHUSDT"), 1.0)).reason,
              disabled);
}

TEST_F(GatewayServiceGuards, MissingAccountOrOrderServiceRefuses)
{
    installConfig(true);
    // The order service is asked for first, then the account.
    EXPECT_EQ(submit(QStringLiteral("  ")).reason,
              QStringLiteral("OrderService is not registered, unable to submit live order."));
    EXPECT_EQ(submit().reason, QStringLiteral("OrderService is not registered, unable to submit live order."));
    ServiceLocator::instance().put<OrderService>(std::make_unique<OrderService>());
    EXPECT_EQ(submit(QStringLiteral("  ")).reason,
              QStringLiteral("No available account is configured, unable to submit live order."));
}

} // namespace

#include "core/accounts/account_key_utils.h"
#include "tests/core/orders/order_test_support.h"

#include <QRegularExpression>

namespace {

// The real order service with a recording adapter behind it.
class GatewayServiceSubmit : public OrderServiceFixture {
protected:
    void SetUp() override
    {
        OrderServiceFixture::SetUp();
        cache->accounts.set({account(QStringLiteral("1"), QStringLiteral("OKX"))});
        okx = std::make_shared<FakeOrderAdapter>(QStringLiteral("OKX"));
        service->registerAdapter(okx, OrderMarketType::spot);
        ServiceLocator::instance()
            .put<ConfigService>(std::make_unique<ConfigService>(AppDataDirectory(dir.path(), dir.path())))
            .autoTradingEnabled.set(true);
    }

    BlueprintRuntimeLiveOrderResult submit(const QString &side)
    {
        const BlueprintRuntimeGatewayContext context{.runtimeMode = QStringLiteral("live"),
                                                     .accountKey = AccountKeyUtils::resolve(
                                                         account(QStringLiteral("1"), QStringLiteral("OKX"))),
                                                     .platform = QStringLiteral("OKX"),
                                                     .marketType = OrderMarketType::spot,
                                                     .mountId = QStringLiteral("mount-2024-ABcd_xyz9")};
        BlueprintRuntimeLiveOrderSubmission order;
        order.extra = QCborMap{{QStringLiteral("qtyMode"), QStringLiteral("all")}};
        order.intentId = QStringLiteral("intent-7");
        order.action = QStringLiteral("place_limit");
        order.quantityUnit = QStringLiteral("base");
        order.price = 2500.0;
        order.quantity = 0.1;
        order.side = side;
        order.symbol = QStringLiteral("eth-usdt");
        return testing_support::runTask(gateway.submitLiveOrder(context, order));
    }

    QTemporaryDir dir;
    std::shared_ptr<FakeOrderAdapter> okx;
    BlueprintRuntimeGatewayService gateway;
};

TEST_F(GatewayServiceSubmit, SendsTheMountsOrderThroughTheOrderService)
{
    const BlueprintRuntimeLiveOrderResult accepted = submit(QStringLiteral("sell"));
    ASSERT_EQ(okx->submitted.size(), 1);
    const OrderRequest &sent = okx->submitted.first();
    const QString clientId = sent.clientOrderId().value_or(QString());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^omb_abcdxyz9_[0-9a-z]{4,}_")
                                   + QString::number(clock->nowMicros(), 36) + u'$')
                    .match(clientId)
                    .hasMatch())
        << clientId.toStdString();
    EXPECT_EQ(sent.symbol(), QStringLiteral("ETHUSDT"));
    EXPECT_EQ(sent.side(), OrderSide::sell);
    EXPECT_EQ(sent.type(), OrderTypeKind::limit);
    EXPECT_EQ(sent.price(), std::optional<double>(2500.0));
    EXPECT_EQ(sent.extra().value(QStringLiteral("source")).toString(), QStringLiteral("blueprint"));
    EXPECT_EQ(sent.extra().value(QStringLiteral("mountId")).toString(), QStringLiteral("mount-2024-ABcd_xyz9"));
    EXPECT_FALSE(sent.extra().contains(QStringLiteral("skipFuturesQuantityValidation")));
    EXPECT_TRUE(accepted.ok);
    EXPECT_EQ(accepted.status, QStringLiteral("LIVE_ACCEPTED"));

    okx->reply = [](const OrderRequest &) {
        return OrderResult::fail(QStringLiteral("Insufficient balance"), QStringLiteral("OKX"),
                                 QStringLiteral("rejected"));
    };
    const BlueprintRuntimeLiveOrderResult rejected = submit(QStringLiteral("buy"));
    EXPECT_FALSE(rejected.ok);
    EXPECT_EQ(rejected.status, QStringLiteral("LIVE_REJECTED"));
    EXPECT_EQ(rejected.reason, QStringLiteral("Insufficient balance"));
}

} // namespace

namespace {

TEST_F(GatewayServiceSubmit, CancelAllTouchesOnlyTheMountsOrders)
{
    const QString key = AccountKeyUtils::resolve(account(QStringLiteral("1"), QStringLiteral("OKX")));
    service->spotOpenOrders.set({
        {{"accountKey", key}, {"symbol", "ETHUSDT"}, {"orderId", "1"}, {"clientOrderId", "omb_abcdxyz9_aaaa_1"}},
        {{"accountKey", key}, {"symbol", "ETHUSDT"}, {"orderId", "2"}, {"clientOrderId", "manual-2"}},
        {{"accountKey", key}, {"symbol", "BTCUSDT"}, {"orderId", "3"}, {"clientOrderId", "omb_abcdxyz9_aaaa_3"}},
        {{"accountKey", "other"}, {"symbol", "ETHUSDT"}, {"orderId", "4"}, {"clientOrderId", "omb_abcdxyz9_aaaa_4"}},
    });
    BlueprintRuntimeGatewayContext context{.runtimeMode = QStringLiteral("live"),
                                           .accountKey = key,
                                           .platform = QStringLiteral("OKX"),
                                           .marketType = OrderMarketType::spot};
    // Without a mount nothing is the run's own: nothing is cancelled.
    BlueprintRuntimeLiveOrderResult result = testing_support::runTask(
        gateway.cancelAllLiveOrders(context, QStringLiteral("c"), QStringLiteral("eth-usdt")));
    EXPECT_EQ(result.status, QStringLiteral("LIVE_SKIPPED"));
    EXPECT_EQ(result.reason, QStringLiteral("No cancelable order is available."));

    context.mountId = QStringLiteral("mount-2024-ABcd_xyz9");
    result = testing_support::runTask(
        gateway.cancelAllLiveOrders(context, QStringLiteral("c"), QStringLiteral("eth-usdt")));
    const QCborMap summary = result.raw.toMap();
    EXPECT_EQ(summary.value(QStringLiteral("total")).toInteger(), 1) << result.reason.toStdString();
    // No exchange service is registered, so the one selected cancel fails:
    // the partial-failure summary names the count and the first reason.
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, QStringLiteral("LIVE_REJECTED"));
    EXPECT_TRUE(result.reason.startsWith(QStringLiteral("Cancel all partially failed: 0/1, ")))
        << result.reason.toStdString();
    EXPECT_EQ(summary.value(QStringLiteral("success")).toInteger(), 0);
    EXPECT_EQ(summary.value(QStringLiteral("errors")).toArray().size(), 1);
}

} // namespace

namespace {

TEST_F(GatewayServiceSubmit, TpSlRefusalsBeforeTheExchange)
{
    const QString key = AccountKeyUtils::resolve(account(QStringLiteral("1"), QStringLiteral("OKX")));
    BlueprintRuntimeGatewayContext context{.runtimeMode = QStringLiteral("live"),
                                           .accountKey = key,
                                           .platform = QStringLiteral("OKX"),
                                           .marketType = OrderMarketType::spot};
    const auto update = [&](std::optional<double> stopLoss, std::optional<double> takeProfit) {
        return testing_support::runTask(
            gateway.updateLivePositionTpSl(context, QString(), stopLoss, QStringLiteral("ETHUSDT"), takeProfit));
    };
    EXPECT_EQ(update(90.0, 110.0).reason, QStringLiteral("TP/SL is currently only supported for futures positions."));
    context.marketType = OrderMarketType::futures;
    EXPECT_EQ(update(-1.0, std::nullopt).reason, QStringLiteral("TP/SL is missing a valid price."));
    const BlueprintRuntimeLiveOrderResult noPosition = update(90.0, std::nullopt);
    EXPECT_EQ(noPosition.status, QStringLiteral("LIVE_SKIPPED"));
    EXPECT_EQ(noPosition.reason, QStringLiteral("No open position to close."));

    // With the position listed the order service is asked; it answers for Bybit only.
    service->futuresPositions.set(
        {{{"accountKey", key}, {"platform", "OKX"}, {"symbol", "ETH-USDT-SWAP"}, {"qty", 1}, {"posSide", "long"}}});
    const BlueprintRuntimeLiveOrderResult refused = update(90.0, 110.0);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.status, QStringLiteral("LIVE_REJECTED"));
    EXPECT_FALSE(refused.reason.isEmpty());
}

} // namespace

namespace {

TEST_F(GatewayServiceSubmit, CancelRefusesOrdersTheMountDoesNotOwn)
{
    const QString key = AccountKeyUtils::resolve(account(QStringLiteral("1"), QStringLiteral("OKX")));
    service->spotOpenOrders.set({{{"accountKey", key}, {"symbol", "ETHUSDT"}, {"orderId", "9"}, {"mountId", "other"}}});
    const BlueprintRuntimeGatewayContext context{.runtimeMode = QStringLiteral("live"),
                                                 .accountKey = key,
                                                 .platform = QStringLiteral("OKX"),
                                                 .marketType = OrderMarketType::spot,
                                                 .mountId = QStringLiteral("mount-2024-ABcd_xyz9")};
    const auto cancel = [&](const BlueprintRuntimeLiveCancelTarget &target) {
        return testing_support::runTask(
            gateway.cancelLiveOrder(context, target, QStringLiteral("c"), QStringLiteral("ETHUSDT")));
    };
    EXPECT_EQ(cancel({}).reason, QStringLiteral("Cancel order is missing an order identifier."));
    EXPECT_EQ(cancel({QStringLiteral("9"), {}, {}, {}}).reason, QStringLiteral("No cancelable order is available."));
    EXPECT_EQ(cancel({{}, QStringLiteral("lm_otsl_abcdxyz9_1"), {}, {}}).reason,
              QStringLiteral("No cancelable order is available."));
    // Its own client id passes ownership and reaches the order service
    // (which, without an exchange service here, rejects it).
    const BlueprintRuntimeLiveOrderResult own = cancel({{}, QStringLiteral("omb_abcdxyz9_aaaa_1"), {}, {}});
    EXPECT_EQ(own.status, QStringLiteral("LIVE_REJECTED"));
    EXPECT_NE(own.reason, QStringLiteral("No cancelable order is available."));
}

} // namespace

namespace {

TEST_F(GatewayServiceSubmit, CloseNeedsAListedFuturesPosition)
{
    const QString key = AccountKeyUtils::resolve(account(QStringLiteral("1"), QStringLiteral("OKX")));
    BlueprintRuntimeGatewayContext context{.runtimeMode = QStringLiteral("live"),
                                           .accountKey = key,
                                           .platform = QStringLiteral("OKX"),
                                           .marketType = OrderMarketType::spot};
    const auto close = [&] {
        return testing_support::runTask(
            gateway.closeLivePosition(context, QStringLiteral("x"), QStringLiteral("ETHUSDT"), 2500.0));
    };
    EXPECT_EQ(close().reason, QStringLiteral("Close Position is only supported for futures market."));
    context.marketType = OrderMarketType::futures;
    const BlueprintRuntimeLiveOrderResult none = close();
    EXPECT_EQ(none.status, QStringLiteral("LIVE_SKIPPED"));
    EXPECT_EQ(none.reason, QStringLiteral("No open position to close."));
}

} // namespace

namespace {

// After a close the position leaves the order service's list at once when
// the exchange took the order, or said there was nothing left to close;
// any other answer (an unknown one included) keeps it.
TEST_F(GatewayServiceSubmit, ClosedPositionsLeaveTheListAtOnce)
{
    const QString key = AccountKeyUtils::resolve(account(QStringLiteral("1"), QStringLiteral("OKX")));
    const BlueprintRuntimeGatewayContext context{.runtimeMode = QStringLiteral("live"),
                                                 .accountKey = key,
                                                 .platform = QStringLiteral("OKX"),
                                                 .marketType = OrderMarketType::futures,
                                                 .mountId = QStringLiteral("mount-2024-ABcd_xyz9")};
    const QVariantMap longRow{{"accountKey", key}, {"platform", "OKX"}, {"symbol", "ETH-USDT-SWAP"},
                              {"qty", 2},          {"side", "BUY"},     {"positionSide", "long"}};
    QVariantMap shortRow = longRow;
    shortRow.insert(QStringLiteral("side"), QStringLiteral("SELL"));
    shortRow.insert(QStringLiteral("positionSide"), QStringLiteral("short"));
    QVariantMap otherSymbol = longRow;
    otherSymbol.insert(QStringLiteral("symbol"), QStringLiteral("BTC-USDT-SWAP"));

    struct Case {
        const char *name;
        OrderResult reply;
        bool cleared;
    };
    const QString okx = QStringLiteral("OKX");
    const Case cases[] = {
        {"accepted", OrderResult::ok(okx, QVariantMap{}, QStringLiteral("42")), true},
        {"nothing to close",
         OrderResult::fail(QStringLiteral(" Insufficient open positions "), okx, QStringLiteral("rejected")), true},
        {"chinese text", OrderResult::fail(QStringLiteral("当前无持仓可平"), okx, QStringLiteral("rejected")), true},
        {"code in raw", OrderResult::fail(QString(), okx, QStringLiteral("rejected"), QVariantMap{{"code", 1048}}),
         true},
        {"other refusal", OrderResult::fail(QStringLiteral("Margin is insufficient."), okx, QStringLiteral("rejected")),
         false},
        {"another code", OrderResult::fail(QString(), okx, QStringLiteral("rejected"), QVariantMap{{"code", 10480}}),
         false},
        {"unknown outcome", OrderResult::fail(QStringLiteral("timeout"), okx, OrderResult::outcomeUnknownCode()),
         false},
    };
    service->registerAdapter(this->okx, OrderMarketType::futures);
    const auto listed = [this] {
        QStringList rows;
        for (const QVariantMap &row : service->futuresPositions())
            rows << row.value(QStringLiteral("symbol")).toString() + u' '
                        + row.value(QStringLiteral("positionSide")).toString();
        return rows;
    };
    for (const Case &c : cases) {
        service->futuresPositions.set({longRow, shortRow, otherSymbol});
        this->okx->reply = [&c](const OrderRequest &) { return c.reply; };
        testing_support::runTask(
            gateway.closeLivePosition(context, QStringLiteral("x"), QStringLiteral("ETHUSDT"), 2500.0));
        QStringList expected{QStringLiteral("ETH-USDT-SWAP short"), QStringLiteral("BTC-USDT-SWAP long")};
        if (!c.cleared)
            expected.prepend(QStringLiteral("ETH-USDT-SWAP long"));
        EXPECT_EQ(listed(), expected) << c.name;
    }
}

} // namespace

namespace {

// A mount closes the whole position by its row's quantity; whether that
// counts contracts is the exchange's: one sizing its positions in contracts
// counts whole ones unless the row says otherwise, the others only when the
// row says so.
TEST_F(GatewayServiceSubmit, CloseCountsContractsAsTheExchangeSizesPositions)
{
    struct Case {
        const char *name;
        const char *platform;
        QVariantMap row;
        bool inContracts;
    };
    const Case cases[] = {
        {"HTX without a unit", "HTX", {{"qty", 5}}, true},
        {"HTX, less than one", "HTX", {{"qty", 0.5}}, false},
        {"HTX in base", "HTX", {{"qty", 5}, {"qtyUnit", "base"}}, false},
        {"HTX flagged", "HTX", {{"qty", 2}, {"qtyUnit", " Base "}, {"quantityInContract", true}}, true},
        {"HTX in contracts", "HTX", {{"qty", 3}, {"qtyUnit", " Contract "}}, true},
        {"Binance without a unit", "Binance", {{"qty", 5}}, false},
        {"Binance in contracts", "Binance", {{"qty", 0.5}, {"qtyUnit", "contract"}}, true},
        {"Binance flagged", "Binance", {{"qty", 5}, {"quantityInContract", true}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString platform = QString::fromLatin1(c.platform);
        const QVariantMap owner = account(QStringLiteral("9"), platform);
        cache->accounts.set({owner});
        const QString key = AccountKeyUtils::resolve(owner);
        auto adapter = std::make_shared<FakeOrderAdapter>(platform);
        service->registerAdapter(adapter, OrderMarketType::futures);
        QVariantMap row{{"accountKey", key}, {"platform", platform}, {"symbol", "ETHUSDT"}, {"side", "BUY"}};
        for (auto it = c.row.cbegin(); it != c.row.cend(); ++it)
            row.insert(it.key(), it.value());
        service->futuresPositions.set({row});
        const BlueprintRuntimeGatewayContext context{.runtimeMode = QStringLiteral("live"),
                                                     .accountKey = key,
                                                     .platform = platform.toUpper(),
                                                     .marketType = OrderMarketType::futures,
                                                     .mountId = QStringLiteral("mount-2024-ABcd_xyz9")};
        testing_support::runTask(
            gateway.closeLivePosition(context, QStringLiteral("x"), QStringLiteral("ETHUSDT"), 2500.0));
        ASSERT_EQ(adapter->submitted.size(), 1);
        const OrderRequest &sent = adapter->submitted.first();
        EXPECT_EQ(sent.quantity(), row.value(QStringLiteral("qty")).toDouble());
        EXPECT_EQ(sent.extra().value(QStringLiteral("quantityInContract")).toBool(), c.inContracts);
        EXPECT_EQ(sent.extra().value(QStringLiteral("htxQuantityInContract")).toBool(),
                  c.inContracts && platform == u"HTX");
    }
}

} // namespace
