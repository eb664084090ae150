// A trader starts the terminal again: the blueprint tab clicked the moment
// the window is up shows the saved blueprint once it has loaded, and the
// paper mount that was running when the terminal last closed runs again,
// with its badge on the home tile.

#include "app/app_main.h"
#include "core/storage/app_data_directory.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/mounts/blueprint_live_runtime_manager.h"
#include "strategy/mounts/blueprint_trade_mount_service.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/journeys/strategy_journey.h"
#include "ui/pages/home/blueprint_tile_mount.h"

#include <QDir>
#include <QFile>

namespace {

using namespace journey;

class StrategyStartupJourney : public StrategyJourney {
protected:
    QString journeyName() const override { return QStringLiteral("strategy_startup_restore"); }

    // What an earlier session left in the data folder: the trend template saved
    // as a blueprint, and a paper mount of it on ETHUSDT, still running.
    BlueprintTradeMount leaveRunningMount(const BlueprintDocument &document)
    {
        const QString folder = QDir(AppDataDirectory::standard().dataFolder()).filePath(QStringLiteral("blueprint"));
        EXPECT_TRUE(QDir().mkpath(folder));
        QFile file(QDir(folder).filePath(document.id() + QStringLiteral(".blueprint")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(document.encode());
        file.close();
        BlueprintTradeMount mount;
        mount.id = QStringLiteral("mount_restored_eth");
        mount.blueprintId = document.id();
        mount.blueprintName = document.name();
        mount.symbol = QStringLiteral("ETHUSDT");
        mount.marketType = BlueprintTradeMountMarketType::futures;
        mount.runtimeMode = BlueprintTradeMountRuntimeMode::paper;
        mount.status = BlueprintTradeMountStatus::running;
        BlueprintTradeMountService store(folder);
        testing_support::runTask(store.upsert(mount));
        return mount;
    }

    void restartWithASavedBlueprintAndARunningMount();
};

void StrategyStartupJourney::restartWithASavedBlueprintAndARunningMount()
{
    BlueprintDocument document;
    for (const BlueprintTemplate &entry : BlueprintTemplateLibrary::builtIns())
        if (entry.id == u"tpl_simple_trend_trading")
            document = entry.build();
    ASSERT_FALSE(document.id().isEmpty());
    const BlueprintTradeMount mount = leaveRunningMount(document);

    // The application's entry as the host runs it; the tab is clicked as soon
    // as the window exists, before the clock has moved at all. The language
    // is the one chosen in Settings in an earlier session.
    writeSavedLanguage();
    bool started = false;
    runDetached([](bool *done) -> QCoro::Task<> {
        co_await AppMain::main({});
        *done = true;
    }(&started));
    ASSERT_TRUE(testing_support::waitUntil([&] { return started; }));
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *window = qobject_cast<MainWindow *>(widget))
            mainWindow = window;
    ASSERT_NE(mainWindow, nullptr);
    mainWindow->resize(1280, 800);
    openBlueprintTab();

    // The saved blueprint arrives on the canvas of the tab already open.
    settleUntil([&] { return canvasShows(document.name()); }, 200);
    ASSERT_TRUE(canvasShows(document.name())) << "the saved blueprint did not load into the open tab";
    picture(QStringLiteral("blueprint_loaded"));

    // The running mount started again, and the home tile says so.
    settleUntil([&] { return BlueprintLiveRuntimeManager::to().isRunning(mount.id); }, 200);
    EXPECT_TRUE(BlueprintLiveRuntimeManager::to().isRunning(mount.id)) << "the running mount was not restored";
    clickOn(mainWindow->findChild<QWidget *>(QStringLiteral("nav_trade_nav")));
    settleUntil([&] { return tile(QStringLiteral("ETHUSDT")) != nullptr; }, 100);
    ChartTilePanel *eth = tile(QStringLiteral("ETHUSDT"));
    ASSERT_NE(eth, nullptr);
    settleUntil([&] { return eth->mountBadge() && eth->mountBadge()->isVisible(); }, 200);
    ASSERT_TRUE(eth->mountBadge() && eth->mountBadge()->isVisible()) << "the tile shows no mounted badge";
    EXPECT_EQ(eth->mountBadge()->text(), document.name());
    picture(QStringLiteral("restored_badge"));
}

TEST_F(StrategyStartupJourney, TheBlueprintTabOpensAtOnceAndARunningMountRestores)
{
    restartWithASavedBlueprintAndARunningMount();
}

class StrategyStartupJourneyInChinese : public StrategyStartupJourney {
protected:
    QString locale() const override { return QStringLiteral("zh_CN"); }
};

TEST_F(StrategyStartupJourneyInChinese, TheBlueprintTabOpensAtOnceAndARunningMountRestores)
{
    restartWithASavedBlueprintAndARunningMount();
    EXPECT_EQ(Translation::currentLocale(), QStringLiteral("zh_CN"));
}

} // namespace
