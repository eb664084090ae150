#include "tests/ui/pages/blueprint/mount_window_support.h"

namespace {

using namespace mount_window_test;

using MountCandleHandOverTest = MountWindowTest;

// A chart closing while a mount runs on its symbol leaves its candle stream to
// the mount; releasing it later must only undo a reference of the same market mode.
TEST_F(MountCandleHandOverTest, ARetainedStreamIsReleasedOnlyInTheMarketModeItWasTakenIn)
{
    addBlueprint(strategy(QStringLiteral("bp_trend"), QStringLiteral("Trend")));
    const QString key = WebSocketStreamService::buildKlineStream(QStringLiteral("BTCUSDT"), QStringLiteral("15m"));
    struct Case {
        const char *name;
        bool switchMode;
        int referencesAfterStop;
    };
    for (const Case &c : {Case{"same mode: the mount's reference goes", false, 0},
                          Case{"after a switch: another holder's reference stays", true, 1}}) {
        SCOPED_TRACE(c.name);
        config->marketMode.set(QStringLiteral("Futures"));
        streams->resetKlineSubscriptionState();
        testing_support::runTask(controller->saveTradeMount(mountOf(QStringLiteral("m_run"), QStringLiteral("bp_trend"),
                                                                    myKey(), BlueprintTradeMountStatus::stopped, 1)));
        ASSERT_TRUE(testing_support::runTask(controller->startTradeMount(QStringLiteral("m_run"))));
        testing_support::runTask(streams->subscribeKline(QStringLiteral("BTCUSDT"), QStringLiteral("15m")));
        ASSERT_EQ(streams->klineRefCount(key), 1);
        // The chart closes: the running mount keeps its stream.
        ASSERT_TRUE(runtime->retainChartKlineSubscriptionIfRunning(QStringLiteral("15m"), QStringLiteral("Futures"),
                                                                   QStringLiteral("btc-usdt")));
        if (c.switchMode) {
            config->marketMode.set(QStringLiteral("Spot"));
            streams->resetKlineSubscriptionState();
            testing_support::runTask(streams->subscribeKline(QStringLiteral("BTCUSDT"), QStringLiteral("15m")));
            ASSERT_EQ(streams->klineRefCount(key), 1);
        }
        testing_support::runTask(controller->stopTradeMount(QStringLiteral("m_run")));
        settle();
        EXPECT_EQ(streams->klineRefCount(key), c.referencesAfterStop);
    }
}

} // namespace
