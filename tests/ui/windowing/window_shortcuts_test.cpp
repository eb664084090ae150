#include "core/i18n/translation.h"
#include "core/shell/chart_window_model.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "core/storage/app_data_directory.h"
#include "core/storage/config_service.h"
#include "framework/service_locator.h"
#include "tests/support/task_runner.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/button_widget.h"
#include "ui/shortcuts/command_bridge.h"
#include "ui/shortcuts/command_service.h"
#include "ui/shortcuts/shortcut_service.h"
#include "ui/shortcuts/window_shortcuts.h"
#include "ui/windowing/app_window_entry.h"
#include "ui/windowing/windowing_startup.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

ChartTile tile(const QString &symbol)
{
    auto model = std::make_shared<ChartWindowModel>();
    model->symbol = symbol;
    model->type = QStringLiteral("Futures");
    model->interval = QStringLiteral("15m");
    return model;
}

QVariantMap windowArguments(AppWindowSceneType scene, const QString &id)
{
    const AppWindowEntry entry({}, AppWindowLifecycleState::Attached, scene, QString(), id);
    return {{QStringLiteral("windowEntry"), QVariant::fromValue(entry)}};
}

// Records what the commands did to which chart.
class WindowShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Translation::ensureRegistered();
        auto &locator = ServiceLocator::instance();
        locator.reset();
        locator.put<CommandService>(std::make_unique<CommandService>());
        locator.put<ShortcutService>(std::make_unique<ShortcutService>());
        bridge = &HomePresentationBridgeService::install();
        WindowingStartup::registerShortcuts();
        WindowShortcutActions::reset();
        auto &actions = WindowShortcutActions::instance();
        actions.targetForHomeTile = [this](const ChartTile &t) { return target(QStringLiteral("tile:") + t->symbol); };
        actions.targetForChartWindow = [this](const QString &windowId) -> std::optional<ChartShortcutTarget> {
            if (windowId != u"chart_1")
                return std::nullopt;
            return target(QStringLiteral("window:") + windowId);
        };
        actions.showCreateOrder = [this](QWidget *, ChartShortcutTarget t) -> QCoro::Task<> {
            journal << QStringLiteral("order ") + t.symbol;
            co_return;
        };
        context.resize(400, 300);
        context.show();
    }
    void TearDown() override
    {
        WindowShortcutActions::reset();
        ServiceLocator::instance().reset();
    }

    ChartShortcutTarget target(const QString &name)
    {
        ChartShortcutTarget t;
        t.symbol = name;
        t.refresh = [this, name]() -> QCoro::Task<> {
            journal << QStringLiteral("refresh ") + name;
            co_return;
        };
        t.activeToolId = [this] { return activeTool; };
        t.setActiveToolId = [this](const QString &id) { activeTool = id; };
        t.setMeasureTool = [this] { journal << QStringLiteral("measure tool"); };
        t.clearChartTool = [this] { journal << QStringLiteral("no tool"); };
        t.hasIndicatorOption = [](const QString &option) { return option == u"Volume"; };
        t.indicatorCount = [this] { return int(indicators.size()); };
        t.hasIndicator = [this](const QString &option) { return indicators.contains(option); };
        t.addIndicator = [this](const QString &option) { indicators << option; };
        t.removeIndicator = [this](const QString &option) { indicators.removeAll(option); };
        return t;
    }
    void showTiles(const QList<ChartTile> &tiles, const QString &activeKey = {})
    {
        ChartPresentation chart;
        chart.chartWindowsSnapshot = [tiles] { return tiles; };
        chart.activeChartWindowKey = [activeKey] { return activeKey; };
        chart.chartWindowKey = [](const ChartTile &t) { return t->symbol; };
        chart.requestArrangeWindows = [this] { journal << QStringLiteral("arrange"); };
        bridge->registerChartPresentation(chart);
    }
    bool run(const char *command, const QVariantMap &arguments = {})
    {
        return runTask(CommandService::to().executeCommand(QString::fromLatin1(command), &context, arguments));
    }

    HomePresentationBridgeService *bridge = nullptr;
    QWidget context;
    QStringList journal;
    QString activeTool;
    QStringList indicators;
};

TEST_F(WindowShortcutsTest, RefreshFindsItsChartByWhereItRuns)
{
    showTiles({tile("BTCUSDT"), tile("ETHUSDT"), tile("SOLUSDT")});
    run("chart.refresh");
    showTiles({tile("BTCUSDT"), tile("ETHUSDT"), tile("SOLUSDT")}, QStringLiteral("ETHUSDT"));
    run("chart.refresh");
    run("chart.refresh", windowArguments(AppWindowSceneType::Chart, QStringLiteral("chart_1")));
    run("chart.refresh", windowArguments(AppWindowSceneType::Depth, QStringLiteral("depth_1")));
    showTiles({});
    EXPECT_TRUE(run("chart.refresh"));
    EXPECT_EQ(journal, (QStringList{"refresh tile:SOLUSDT", "refresh tile:ETHUSDT", "refresh window:chart_1"}));
}

TEST_F(WindowShortcutsTest, ArrangingIsForTheMainWindowOnly)
{
    showTiles({tile("BTCUSDT")});
    run("chart.arrange.grid", windowArguments(AppWindowSceneType::Chart, QStringLiteral("chart_1")));
    EXPECT_TRUE(journal.isEmpty());
    run("chart.arrange.grid");
    EXPECT_EQ(journal, QStringList{"arrange"});
}

TEST_F(WindowShortcutsTest, NewOrderNeedsAChartAndFallsBackToTheActiveTile)
{
    showTiles({tile("BTCUSDT")});
    run("order.create", windowArguments(AppWindowSceneType::Depth, QStringLiteral("depth_1")));
    EXPECT_TRUE(journal.isEmpty());
    run("order.create", windowArguments(AppWindowSceneType::Chart, QStringLiteral("chart_unregistered")));
    run("order.create", windowArguments(AppWindowSceneType::Chart, QStringLiteral("chart_1")));
    run("order.create");
    EXPECT_EQ(journal, (QStringList{"order tile:BTCUSDT", "order window:chart_1", "order tile:BTCUSDT"}));
}

TEST_F(WindowShortcutsTest, MeasureToggles)
{
    showTiles({tile("BTCUSDT")});
    run("chart.tool.measure");
    EXPECT_EQ(activeTool, QStringLiteral("Measure"));
    run("chart.tool.measure");
    EXPECT_EQ(activeTool, QString());
    EXPECT_EQ(journal, (QStringList{"measure tool", "no tool"}));
}

TEST_F(WindowShortcutsTest, VolumeGoesThroughThePermissionGateAndTheFourIndicatorLimit)
{
    showTiles({tile("BTCUSDT")});
    indicators = {"MA"};
    EXPECT_TRUE(run("chart.volume.toggle")); // the built-in gate refuses until the permission service exists
    EXPECT_EQ(indicators, QStringList{"MA"});

    WindowShortcutActions::instance().ensurePermission = [](QWidget *, ShortcutPermission) -> QCoro::Task<bool> {
        co_return true;
    };
    run("chart.volume.toggle");
    EXPECT_EQ(indicators, (QStringList{"MA", "Volume"}));
    run("chart.volume.toggle");
    EXPECT_EQ(indicators, QStringList{"MA"});

    indicators = {"MA", "EMA", "BOLL", "MACD"};
    auto pending = CommandService::to().executeCommand(QStringLiteral("chart.volume.toggle"), &context, {});
    ASSERT_TRUE(waitUntil([this] { return context.findChild<AppAlertDialog *>() != nullptr; }));
    AppAlertDialog *alert = context.findChild<AppAlertDialog *>();
    EXPECT_TRUE(alert->findChildren<QWidget *>().size() > 0);
    alert->confirmButton()->invokeTap();
    EXPECT_TRUE(runTask(std::move(pending)));
    EXPECT_EQ(indicators.size(), 4);
    EXPECT_FALSE(indicators.contains("Volume"));
}

TEST_F(WindowShortcutsTest, AutoTradingOnNeedsPermissionAndConfirmationOffDoesNot)
{
    QTemporaryDir folder;
    QDir().mkpath(folder.filePath(QStringLiteral("tmp")));
    auto &config = ServiceLocator::instance().put<ConfigService>(std::make_unique<ConfigService>(
        AppDataDirectory(folder.filePath(QStringLiteral("base")), folder.filePath(QStringLiteral("tmp")))));
    config.autoTradingEnabled.set(false);
    run("chart.auto_trading.toggle");
    EXPECT_FALSE(config.autoTradingEnabled.value()); // refused by the gate

    int confirmations = 0;
    WindowShortcutActions::instance().ensurePermission = [](QWidget *, ShortcutPermission) -> QCoro::Task<bool> {
        co_return true;
    };
    WindowShortcutActions::instance().confirmAutoTradingOn = [&confirmations](QWidget *) -> QCoro::Task<bool> {
        co_return ++confirmations > 1;
    };
    run("chart.auto_trading.toggle");
    EXPECT_FALSE(config.autoTradingEnabled.value()); // not confirmed
    run("chart.auto_trading.toggle", windowArguments(AppWindowSceneType::Depth, QStringLiteral("depth_1")));
    EXPECT_EQ(confirmations, 1); // nothing in a depth window
    run("chart.auto_trading.toggle", windowArguments(AppWindowSceneType::Chart, QStringLiteral("chart_9")));
    EXPECT_TRUE(config.autoTradingEnabled.value());
    run("chart.auto_trading.toggle");
    EXPECT_FALSE(config.autoTradingEnabled.value());
    EXPECT_EQ(confirmations, 2);
}

TEST_F(WindowShortcutsTest, BridgedCommandsRunOnlyTheInstalledHandlers)
{
    int exports = 0;
    ResourceManagementShortcutBridge::setHandlers(
        {{QStringLiteral("resource.blueprint.rename"), []() -> QCoro::Task<> { co_return; }}});
    EXPECT_FALSE(run("resource.blueprint.export"));
    ResourceManagementShortcutBridge::setHandlers(
        {{QStringLiteral("resource.blueprint.export"), [&exports]() -> QCoro::Task<> {
              ++exports;
              co_return;
          }}});
    EXPECT_TRUE(run("resource.blueprint.export"));
    EXPECT_EQ(exports, 1);
    ResourceManagementShortcutBridge::setHandlers({});
}

} // namespace
