#include "core/shell/chart_window_model.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "tests/support/task_runner.h"

#include <gtest/gtest.h>

using testing_support::runTask;

namespace {

ChartTile tile(const QString &symbol, std::optional<QString> mode = std::nullopt)
{
    auto model = std::make_shared<ChartWindowModel>();
    model->symbol = symbol;
    model->type = QStringLiteral("Spot");
    model->interval = QStringLiteral("15m");
    model->mode = mode;
    return model;
}

TEST(HomePresentationBridge, FallbacksWithoutAHomePage)
{
    HomePresentationBridgeService bridge;
    EXPECT_TRUE(bridge.chartWindowsSnapshot().isEmpty());
    EXPECT_EQ(bridge.activeChartWindowKey(), QString());
    EXPECT_FALSE(bridge.isChartWindowActive(tile("BTCUSDT")));
    EXPECT_EQ(bridge.chartWindowKey(tile("BTCUSDT")), QStringLiteral("Spot_BTCUSDT_15m_"));
    EXPECT_EQ(bridge.chartWindowKey(tile("BTCUSDT", QStringLiteral("USDT"))), QStringLiteral("Spot_BTCUSDT_15m_USDT"));
    runTask(bridge.refreshChartData(tile("BTCUSDT")));
    bridge.resetChartsForMode();
    bridge.openChartWindow(QStringLiteral("BTCUSDT"), QStringLiteral("BTC"), QStringLiteral("USDT"),
                           QStringLiteral("Spot"));
    bridge.setPendingSpotOpenOrderTpSl({});
}

TEST(HomePresentationBridge, ForwardsToTheHomePageAndFallsBackAfterItCloses)
{
    HomePresentationBridgeService bridge;
    QList<ChartTile> tiles = {tile("BTCUSDT"), tile("ETHUSDT")};
    std::optional<ChartTileOpenRequest> opened;
    QList<std::pair<bool, bool>> refreshFlags;
    ChartPresentation chart;
    chart.chartWindowsSnapshot = [&tiles] { return tiles; };
    chart.activeChartWindowKey = [] { return QStringLiteral("ETH"); };
    chart.chartWindowKey = [](const ChartTile &t) { return t->symbol.left(3); };
    chart.openChartWindow = [&opened](const ChartTileOpenRequest &request) { opened = request; };
    chart.refreshChartData = [&refreshFlags](ChartTile, bool loading, bool preserve) -> QCoro::Task<> {
        refreshFlags.append({loading, preserve});
        co_return;
    };
    bridge.registerChartPresentation(chart);

    const QList<ChartTile> snapshot = bridge.chartWindowsSnapshot();
    tiles.removeFirst();
    EXPECT_EQ(snapshot.size(), 2); // the snapshot is a copy
    EXPECT_EQ(bridge.activeChartWindowKey(), QStringLiteral("ETH"));
    EXPECT_EQ(bridge.chartWindowKey(snapshot.first()), QStringLiteral("BTC"));

    bridge.openChartWindow(QStringLiteral("SOLUSDT"), QStringLiteral("SOL"), QStringLiteral("USDT"),
                           QStringLiteral("Futures"), QStringLiteral("USDT"), 7);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->interval, QStringLiteral("15m"));
    EXPECT_EQ(opened->mode, QStringLiteral("USDT"));
    EXPECT_EQ(opened->tag, 7);
    EXPECT_FALSE(opened->extra);

    runTask(bridge.refreshChartData(snapshot.first()));
    runTask(bridge.refreshChartData(snapshot.first(), false, true));
    EXPECT_EQ(refreshFlags, (QList<std::pair<bool, bool>>{{true, false}, {false, true}}));

    bridge.unregisterChartPresentation();
    EXPECT_TRUE(bridge.chartWindowsSnapshot().isEmpty());
    EXPECT_EQ(bridge.chartWindowKey(snapshot.first()), QStringLiteral("Spot_BTCUSDT_15m_"));
}

TEST(HomePresentationBridge, DataListCallbacksGetTheirArgumentsInTheirOwnOrder)
{
    HomePresentationBridgeService bridge;
    QString mode;
    std::optional<double> tp, sl;
    bool clearTp = false, clearSl = false;
    DataListPresentation list;
    list.resetForMarketMode = [&mode](const QString &m) { mode = m; };
    list.setPendingSpotOpenOrderTpSl = [&](const QVariantMap &, std::optional<double> t, std::optional<double> s) {
        tp = t;
        sl = s;
    };
    list.clearPendingSpotOpenOrderTpSl = [&](const QVariantMap &, bool t, bool s) {
        clearTp = t;
        clearSl = s;
    };
    bridge.registerDataListPresentation(list);
    bridge.resetDataListForMarketMode(QStringLiteral("Spot"));
    bridge.setPendingSpotOpenOrderTpSl({}, 90.0, 110.0);
    bridge.clearPendingSpotOpenOrderTpSl(true, false, {});
    EXPECT_EQ(mode, QStringLiteral("Spot"));
    EXPECT_EQ(sl, 90.0);
    EXPECT_EQ(tp, 110.0);
    EXPECT_TRUE(clearSl);
    EXPECT_FALSE(clearTp);
}

} // namespace
