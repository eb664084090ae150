#include "blueprint_core/services/blueprint_runtime_gateway_service.h"

#include "common/framework/service_locator.h"
#include "common/services/config_service.h"
#include "runtime_test_support.h"
#include "support/task_runner.h"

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
    EXPECT_EQ(submit(QStringLiteral("  ")).reason,
              QStringLiteral("No available account is configured, unable to submit live order."));
    EXPECT_EQ(submit().reason, QStringLiteral("OrderService is not registered, unable to submit live order."));
}

} // namespace
