// A trader mounts a blueprint on a home tile: dragged from the resource tree
// onto the tile, saved as paper in the editor that opens, the tile's badge
// names it, the harness's candles drive its ticks, and a stop from the
// mount's menu ends them.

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

namespace {

using namespace journey;

class StrategyMountJourney : public StrategyJourney {
protected:
    QString journeyName() const override { return name; }
    QString name = QStringLiteral("strategy_paper_mount");

    QWidget *resourceRow(const QString &key) const
    {
        auto *tree = mainWindow->findChild<CollapsibleTree *>(QStringLiteral("resourceTree"));
        return tree ? tree->innerRowFor(key) : nullptr;
    }

    static QList<BlueprintTradeMount> storedMounts() { return BlueprintTradeMountService::to().mounts().value(); }

    // The lines of the mount's log file.
    static QStringList logLines(const QString &mountId)
    {
        QStringList lines;
        QFile file(QDir(BlueprintLiveRuntimeManager::to().log().folder())
                       .filePath(BlueprintMountLog::safeFileName(mountId) + QStringLiteral(".jsonl")));
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray &line : file.readAll().split('\n'))
                if (!line.trimmed().isEmpty())
                    lines << QString::fromUtf8(line);
        return lines;
    }

    // Runs the clock a bar at a time (the harness's candles follow it) until
    // `condition` holds, at most `bars` bars.
    template <class Condition>
    bool runBarsUntil(Condition condition, int bars)
    {
        for (int i = 0; i < bars && !condition(); ++i) {
            clock->advance(std::chrono::milliseconds(kQuarterHour));
            settle(3);
        }
        return condition();
    }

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

TEST_F(StrategyMountJourney, APaperMountDraggedFromTheTreeTicksOnTheTileAndStops)
{
    ASSERT_NE(startApplication(), nullptr);
    settleUntil([&] { return rest(QStringLiteral("Binance")).countOf(QStringLiteral("/fapi/v1/klines")) >= 4; });
    signInWithAccount();
    openBlueprintTab();
    createFromTrendTemplate(QStringLiteral("Trend paper"));
    const QString blueprintId = BlueprintController::to().activeBlueprintId();
    clickOn(mainWindow->findChild<QWidget *>(QStringLiteral("nav_trade_nav")));
    settleUntil([&] { return tile(QStringLiteral("ETHUSDT")) != nullptr; }, 100);
    picture(QStringLiteral("home_with_blueprint"));

    mountOnPaper(blueprintId, QStringLiteral("ETHUSDT"));
    ASSERT_EQ(storedMounts().size(), 1);
    const BlueprintTradeMount mount = storedMounts().first();
    EXPECT_EQ(mount.symbol, QStringLiteral("ETHUSDT"));
    EXPECT_EQ(mount.runtimeMode, BlueprintTradeMountRuntimeMode::paper);
    ChartTilePanel *eth = tile(QStringLiteral("ETHUSDT"));
    ASSERT_NE(eth, nullptr);
    settleUntil([&] { return eth->mountBadge() && eth->mountBadge()->isVisible(); }, 200);
    ASSERT_TRUE(eth->mountBadge() && eth->mountBadge()->isVisible()) << "the tile shows no mounted badge";
    EXPECT_EQ(eth->mountBadge()->text(), QStringLiteral("Trend paper"));
    picture(QStringLiteral("mounted_badge"));

    // The harness's candles drive the ticks, each one in the mount's log.
    const auto executions = [&] {
        int count = 0;
        for (const QString &line : logLines(mount.id))
            count += line.contains(QLatin1String("\"execution\""));
        return count;
    };
    ASSERT_TRUE(runBarsUntil([&] { return executions() >= 2; }, 40))
        << "no ticks in the mount's log: " << logLines(mount.id).join('\n').toStdString() << " status "
        << int(storedMounts().first().status) << " " << storedMounts().first().lastError.toStdString()
        << BlueprintLiveRuntimeManager::to().isRunning(mount.id) << " folder "
        << BlueprintLiveRuntimeManager::to().log().folder().toStdString() << " home " << home.path().toStdString();
    EXPECT_TRUE(binance->orderCalls(QStringLiteral("order.place")).isEmpty()) << "a paper mount sent an order";
    picture(QStringLiteral("paper_ticks"));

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
    const int ticksAtStop = executions();
    runBarsUntil([] { return false; }, 8);
    EXPECT_EQ(executions(), ticksAtStop) << "a stopped mount went on ticking";
    picture(QStringLiteral("mount_stopped"));
}

} // namespace
