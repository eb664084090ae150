#include "exchanges/bybit/orders/bybit_position_tp_sl_operations.h"
#include "strategy/live/blueprint_runtime_gateway_service.h"
#include "strategy/live/blueprint_runtime_live_trading.h"
#include "tests/exchanges/bybit/bybit_test_support.h"
#include "tests/strategy/runtime_test_support.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using namespace bybit_test;

const QString kTradingStopPath = QStringLiteral("/v5/position/trading-stop");

// Position take-profit/stop-loss of a mount through the real order service
// and Bybit's trading-stop request on the harness, as the app registers them.
class GatewayTpSlOnBybit : public BybitHarness {
protected:
    void SetUp() override
    {
        BybitHarness::SetUp();
        registerAccount();
        auto &locator = ServiceLocator::instance();
        locator.put<BybitPositionTpSlOperations, BybitPositionTpSlService>(
            std::make_unique<BybitPositionTpSlService>());
        orders = &locator.put<OrderService>(std::make_unique<OrderService>());
        config->autoTradingEnabled.set(true);
        rest.handle("POST", kTradingStopPath, signedReply(payload(QStringLiteral("rest_position_trading_stop.json"))));
        orders->futuresPositions.set({{{"accountKey", "id:7"},
                                       {"platform", "ByBit"},
                                       {"symbol", "BTCUSDT"},
                                       {"qty", 0.5},
                                       {"side", "Buy"},
                                       {"positionSide", "LONG"},
                                       {"entryPrice", 30000.0},
                                       {"markPrice", "30000"},
                                       {"productType", "LINEAR"}}});
    }

    void TearDown() override
    {
        // An accepted update starts a refresh of the account's lists; let it
        // end before the services go, or its replies land in freed services.
        if (!requestsTo(kTradingStopPath).isEmpty()) {
            testing_support::waitUntil([&] { return !requestsTo(QStringLiteral("/v5/position/list")).isEmpty(); });
            testing_support::waitUntilQuiet([&] { return rest.requests().size(); });
        }
        BybitHarness::TearDown();
    }

    QJsonObject sentStop() const
    {
        const QList<RecordedHttpRequest> sent = requestsTo(kTradingStopPath);
        return sent.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(sent.last().body).object();
    }

    OrderService *orders = nullptr;
};

TEST_F(GatewayTpSlOnBybit, UpdateSendsOneSignedTradingStopRequest)
{
    BlueprintRuntimeGatewayService gateway;
    const BlueprintRuntimeGatewayContext context{.runtimeMode = QStringLiteral("live"),
                                                 .accountKey = QStringLiteral("id:7"),
                                                 .platform = QStringLiteral("BYBIT"),
                                                 .marketType = OrderMarketType::futures,
                                                 .mountId = QStringLiteral("mount-2024-ABcd_xyz9")};
    const BlueprintRuntimeLiveOrderResult result = run(
        gateway.updateLivePositionTpSl(context, QString(), 29700.0, QStringLiteral("btc-usdt"), 30600.0));
    ASSERT_TRUE(result.ok) << result.reason.toStdString();
    EXPECT_EQ(result.status, QStringLiteral("LIVE_TPSL_UPDATED"));
    const QList<RecordedHttpRequest> sent = requestsTo(kTradingStopPath);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(hasValidSignature(sent.first()));
    const QJsonObject body = sentStop();
    EXPECT_EQ(body.value("symbol").toString(), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(body.value("takeProfit").toString(), QStringLiteral("30600"));
    EXPECT_EQ(body.value("stopLoss").toString(), QStringLiteral("29700"));
    EXPECT_EQ(body.value("positionIdx").toInt(), 1);

    // Only a stop-loss: the take-profit stays absent from the request's
    // choice, and a wrong-side stop is refused before anything is sent.
    const BlueprintRuntimeLiveOrderResult wrongSide = run(
        gateway.updateLivePositionTpSl(context, QString(), 31000.0, QStringLiteral("BTCUSDT"), std::nullopt));
    EXPECT_FALSE(wrongSide.ok);
    EXPECT_EQ(wrongSide.status, QStringLiteral("LIVE_REJECTED"));
    EXPECT_EQ(requestsTo(kTradingStopPath).size(), 1);
}

// A compiled plan's live tick protects the listed position: 2% above and 1%
// below its entry, through the matcher, the gateway and the order service.
TEST_F(GatewayTpSlOnBybit, CompiledPlanLiveTickSetsTheStopsOfThePosition)
{
    BlueprintRuntimeService service(
        {.catalog = nullptr,
         .trading = std::make_shared<BlueprintRuntimeLiveTrading>(std::make_shared<BlueprintRuntimeGatewayService>(),
                                                                  std::make_shared<FixedPriceSource>()),
         .chart = std::make_shared<FakeChartSceneBuilder>()});
    const CompiledBlueprintPtr plan = compileFixture(QStringLiteral("live_tpsl"));
    ASSERT_TRUE(plan);
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("context.mountId"), QStringLiteral("mount-2024-ABcd_xyz9"));
    state.insert(QStringLiteral("runtime.liveConfirmed"), true);
    const BlueprintRuntimeExecuteResult tick = run(
        service.executeOnce(plan, false, QStringLiteral("live"), state, {.nowMs = 1'700'000'040'000}));
    ASSERT_EQ(tick.orderIntents.size(), 1);
    EXPECT_EQ(tick.orderIntents.first().status, QStringLiteral("LIVE_TPSL_UPDATED"))
        << tick.orderIntents.first().reason.toStdString();
    const QJsonObject body = sentStop();
    EXPECT_EQ(body.value("takeProfit").toString(), QStringLiteral("30600"));
    EXPECT_EQ(body.value("stopLoss").toString(), QStringLiteral("29700"));
    EXPECT_EQ(requestsTo(kTradingStopPath).size(), 1);
}

} // namespace
