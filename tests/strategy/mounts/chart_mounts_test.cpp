#include "strategy/mounts/blueprint_chart_mounts.h"

#include <gtest/gtest.h>

namespace {

TEST(MountedBlueprintSceneTest, TheNewestRunningMountOfTheSymbolAndAccountIsChosen)
{
    const auto mount = [](const char *id, const char *account, const char *symbol, const char *market,
                          BlueprintTradeMountStatus status, qint64 updated) {
        BlueprintTradeMount made;
        made.id = QLatin1String(id);
        made.accountKey = QLatin1String(account);
        made.accountPlatform = QStringLiteral("Binance");
        made.symbol = QLatin1String(symbol);
        made.marketType = resolveBlueprintTradeMountMarketType(QLatin1String(market));
        made.status = status;
        made.updatedAtMs = updated;
        return made;
    };
    const auto running = BlueprintTradeMountStatus::running;
    QMap<QString, BlueprintTradeRuntimeSnapshot> snapshots;
    for (const char *id : {"old", "new", "other", "stopped", "shared"}) {
        QCborMap scene;
        scene.insert(QStringLiteral("id"), QLatin1String(id));
        snapshots.insert(QLatin1String(id),
                         {.mountId = QLatin1String(id), .status = running, .chartVisualScene = scene});
    }
    const QList<BlueprintTradeMount> mounts = {
        mount("old", "Binance:id:1", "BTC/USDT", "spot", running, 10),
        mount("new", "Binance:id:1", "btc-usdt", "spot", running, 20),
        mount("other", "Binance:id:2", "BTCUSDT", "spot", running, 30),
        mount("stopped", "Binance:id:1", "BTCUSDT", "spot", BlueprintTradeMountStatus::stopped, 40),
        mount("shared", "", "BTCUSDT", "futures", running, 1),
    };
    const auto resolve = [&](const char *type, const char *account) {
        const auto snapshot = resolveMountedBlueprintRuntimeSnapshot(mounts, snapshots, QStringLiteral("BTCUSDT"),
                                                                     QLatin1String(type), QLatin1String(account));
        return snapshot ? snapshot->chartVisualScene.value(QStringLiteral("id")).toString() : QString();
    };
    EXPECT_EQ(resolve("Spot", "Binance:id:1"), QStringLiteral("new"));
    EXPECT_EQ(resolve("Spot", ""), QString());                   // no account: only shared mounts
    EXPECT_EQ(resolve("Futures", ""), QStringLiteral("shared")); // no account key: every account
    EXPECT_EQ(resolve("Futures", "Binance:id:9"), QStringLiteral("shared"));
}

} // namespace
