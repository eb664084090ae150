// A trader mounts a blueprint on a home tile: dragged from the resource tree
// onto the tile, saved as paper in the editor that opens, the tile's badge
// names it, the harness's candles drive its ticks and its paper orders (in
// its log, as markers on the chart), a restart finds it running again, and a
// stop from the mount's menu ends its ticks.

#include "chart/src/visuals/lumtra_visual_controller.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/mounts/blueprint_live_runtime_manager.h"
#include "strategy/mounts/blueprint_trade_mount_service.h"
#include "tests/journeys/strategy_journey.h"
#include "ui/kit/collapsible_tree.h"
#include "ui/kit/context_menu_host.h"
#include "ui/pages/blueprint/trade_mount/blueprint_trade_mount_dialog.h"
#include "ui/pages/home/blueprint_tile_mount.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonObject>

namespace {

using namespace journey;

class StrategyMountJourney : public StrategyJourney {
protected:
    QString journeyName() const override { return name; }
    QString name = QStringLiteral("strategy_paper_mount");

    int executions(const QString &mountId) const
    {
        int count = 0;
        for (const QString &line : logLines(mountId))
            count += line.contains(QLatin1String("\"execution\""));
        return count;
    }
    // The order markers the tile's chart draws.
    static int orderMarkers(ChartTilePanel *panel)
    {
        LumtraVisualController *visuals = panel->chartView()->config().visualController;
        if (!visuals || !visuals->scene())
            return 0;
        int count = 0;
        for (const LumtraVisualLayer &layer : visuals->scene()->layers)
            if (layer.id == QLatin1String("orderPlots") && layer.visible)
                count += layer.nodes.size();
        return count;
    }
    // The trade tab from the navigation.
    void goHome()
    {
        clickOn(mainWindow->findChild<QWidget *>(QStringLiteral("nav_trade_nav")));
        settleUntil([&] { return tile(QStringLiteral("ETHUSDT")) != nullptr; }, 100);
    }
    void expectBadge(const QString &step)
    {
        ChartTilePanel *eth = nullptr;
        settleUntil(
            [&] {
                eth = tile(QStringLiteral("ETHUSDT"));
                return eth && eth->mountBadge() && eth->mountBadge()->isVisible();
            },
            200);
        ASSERT_TRUE(eth && eth->mountBadge() && eth->mountBadge()->isVisible()) << "the tile shows no mounted badge";
        EXPECT_EQ(eth->mountBadge()->text(), QStringLiteral("Trend paper"));
        picture(step);
    }

    void mountTradeRestartAndStop();

    // Drags the blueprint onto the tile and saves the editor's mount as paper.
    void mountOnPaper(const QString &blueprintId, const QString &symbol)
    {
        ChartTilePanel *panel = tile(symbol);
        ASSERT_NE(panel, nullptr);
        QWidget *row = resourceRow(QStringLiteral("resource_blueprint_") + blueprintId);
        ASSERT_NE(row, nullptr) << "the blueprint is not in the resource tree";
        ASSERT_TRUE(dragOnto(row, panel->findChild<BlueprintTradeMountDropTarget *>(), QStringLiteral("drop_hint")))
            << "the tile took no blueprint";
        BlueprintTradeMountEditor *editor = nullptr;
        settleUntil([&] { return (editor = visible<BlueprintTradeMountEditor>()) != nullptr; }, 300);
        ASSERT_NE(editor, nullptr) << "the drop opened no trade-mount editor";
        settle(10);
        picture(QStringLiteral("mount_editor"));
        EXPECT_EQ(editor->findChild<InputWidget *>(QStringLiteral("mountSymbolReadOnly"))->text(), symbol);
        choose(editor, QStringLiteral("mountRuntimeModeSelect"), QStringLiteral("paper"));
        clickOn(editor->confirmButton());
        settleUntil([&] { return !visible<BlueprintTradeMountEditor>() && !storedMounts().isEmpty(); }, 300);
        ASSERT_EQ(visible<BlueprintTradeMountEditor>(), nullptr) << "the editor stayed open";
    }
};

void StrategyMountJourney::mountTradeRestartAndStop()
{
    scriptRisingMarket();
    ASSERT_NE(startApplication(), nullptr);
    settleUntil([&] { return rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines")) >= 4; });
    signInWithAccount();
    openBlueprintTab();
    createFromTrendTemplate(QStringLiteral("Trend paper"));
    const QString blueprintId = BlueprintController::to().documents().activeBlueprintId();
    goHome();
    picture(QStringLiteral("home_with_blueprint"));

    mountOnPaper(blueprintId, QStringLiteral("ETHUSDT"));
    ASSERT_EQ(storedMounts().size(), 1);
    const BlueprintTradeMount mount = storedMounts().first();
    EXPECT_EQ(mount.symbol, QStringLiteral("ETHUSDT"));
    EXPECT_EQ(mount.runtimeMode, BlueprintTradeMountRuntimeMode::paper);
    EXPECT_FALSE(mount.accountKey.isEmpty()) << "the mount names no account";
    expectBadge(QStringLiteral("mounted_badge"));

    // The harness's candles drive the ticks, each one in the mount's log.
    scriptLongEntry();
    ASSERT_TRUE(runBarsUntil([&] { return executions(mount.id) >= 2; }, 40))
        << "no ticks in the mount's log: " << logLines(mount.id).join('\n').toStdString();
    picture(QStringLiteral("paper_ticks"));

    // A dip and its reclaim make the trend template go long: its paper order
    // is in the log and its marker on the tile's chart; nothing reaches the exchange.
    ASSERT_TRUE(runBarsUntil([&] { return !loggedOrders(mount.id).isEmpty(); }, 30))
        << "the paper mount placed no order";
    const QList<QJsonObject> orders = loggedOrders(mount.id);
    EXPECT_EQ(orders.first().value(QStringLiteral("symbol")).toString(), QStringLiteral("ETHUSDT"));
    EXPECT_TRUE(QStringList({QStringLiteral("BUY"), QStringLiteral("SELL")})
                    .contains(orders.first().value(QStringLiteral("side")).toString().toUpper()));
    EXPECT_GT(orders.first().value(QStringLiteral("qty")).toDouble(), 0);
    ChartTilePanel *eth = tile(QStringLiteral("ETHUSDT"));
    ASSERT_NE(eth, nullptr);
    settleUntil([&] { return orderMarkers(eth) > 0; }, 100);
    EXPECT_GT(orderMarkers(eth), 0) << "the paper order shows no marker on the chart";
    EXPECT_TRUE(binance->orderCalls(QStringLiteral("order.place")).isEmpty()) << "a paper mount sent an order";
    picture(QStringLiteral("paper_order"));

    // Quit and start again: the mount is restored running on the same
    // account and symbol, its orders still in its log, and it ticks on.
    const int ordersBefore = orders.size();
    ASSERT_NE(restartApplication(), nullptr);
    settleUntil([&] { return BlueprintLiveRuntimeManager::to().isRunning(mount.id); }, 300);
    // With no keychain on this machine the first start kept the credential key in a file; the
    // restart says where, once, and the trader confirms it.
    settleUntil([&] { return visible<AppAlertDialog>() != nullptr; }, 20);
    dismissAlert();
    ASSERT_EQ(storedMounts().size(), 1);
    const BlueprintTradeMount restored = storedMounts().first();
    EXPECT_EQ(restored.id, mount.id);
    EXPECT_EQ(restored.status, BlueprintTradeMountStatus::running);
    EXPECT_EQ(restored.symbol, QStringLiteral("ETHUSDT"));
    EXPECT_EQ(restored.accountKey, mount.accountKey);
    EXPECT_EQ(restored.runtimeMode, BlueprintTradeMountRuntimeMode::paper);
    EXPECT_TRUE(BlueprintLiveRuntimeManager::to().isRunning(mount.id)) << "the mount was not restored running";
    settleUntil([&] { return tile(QStringLiteral("ETHUSDT")) != nullptr; }, 200);
    expectBadge(QStringLiteral("restored_badge"));
    EXPECT_GE(loggedOrders(mount.id).size(), ordersBefore) << "the log lost orders over the restart";
    const int ticksAtRestart = executions(mount.id);
    ASSERT_TRUE(runBarsUntil([&] { return executions(mount.id) > ticksAtRestart; }, 40))
        << "the restored mount does not tick";
    picture(QStringLiteral("restored_ticks"));

    // Stop from the mount's menu in the tree: no tick after it.
    QWidget *mountRow = resourceRow(QStringLiteral("resource_account_mount_") + mount.id);
    ASSERT_NE(mountRow, nullptr) << "the mount is not in the resource tree";
    QTest::mouseClick(mountRow->window()->windowHandle(), Qt::RightButton, Qt::NoModifier,
                      mountRow->mapTo(mountRow->window(), mountRow->rect().center()));
    settle(5);
    ContextMenuHost *menus = ContextMenuHost::openHost();
    ASSERT_TRUE(menus && menus->menuPanel()) << "the mount has no menu";
    picture(QStringLiteral("mount_menu"));
    // Stop is the first entry of a running mount's menu.
    clickOn(menus->menuPanel(), QPoint(40, int(ContextMenuHost::kPanelPadding) + 18));
    settleUntil([&] { return storedMounts().first().status == BlueprintTradeMountStatus::stopped; }, 200);
    EXPECT_EQ(storedMounts().first().status, BlueprintTradeMountStatus::stopped);
    const int ticksAtStop = executions(mount.id);
    runBarsUntil([] { return false; }, 3);
    EXPECT_EQ(executions(mount.id), ticksAtStop) << "a stopped mount went on ticking";
    picture(QStringLiteral("mount_stopped"));
}

TEST_F(StrategyMountJourney, APaperMountTradesOnTheTileIsRestoredAfterARestartAndStops)
{
    mountTradeRestartAndStop();
}

class StrategyMountJourneyInChinese : public StrategyMountJourney {
protected:
    QString locale() const override { return QStringLiteral("zh_CN"); }
};

TEST_F(StrategyMountJourneyInChinese, APaperMountTradesOnTheTileIsRestoredAfterARestartAndStops)
{
    mountTradeRestartAndStop();
    EXPECT_EQ(Translation::currentLocale(), QStringLiteral("zh_CN"));
}

} // namespace
