#include "tests/ui/pages/replay_window/replay_window_ui_support.h"

#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/widget/indicator_overlay.h"
#include "chart/src/widget/lumtra_chart_widget.h"
#include "core/net/trade_platform.h"
#include "core/shell/sound_cue.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/app_dropdown.h"
#include "ui/kit/app_table.h"
#include "ui/kit/input_widget.h"
#include "ui/kit/select_widget.h"
#include "ui/pages/chart_window/window_chart_style_bar.h"
#include "ui/pages/replay_window/replay_page_parts.h"
#include "ui/pages/replay_window/replay_parameters_panel.h"

#include <QApplication>
#include <QCborArray>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>

using namespace replay_window_test;
using namespace std::chrono_literals;

namespace {

QStringList labelTexts(QWidget *root)
{
    QStringList all;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root))
            all << label->text();
    return all;
}

bool showsText(QWidget *root, const QString &part)
{
    const QStringList all = labelTexts(root);
    return std::any_of(all.cbegin(), all.cend(), [&](const QString &text) { return text.contains(part); });
}

void drag(QWidget *widget, QPoint from, QPoint to)
{
    ui_events::press(widget, from);
    ui_events::move(widget, (from + to) / 2);
    ui_events::move(widget, to);
    ui_events::release(widget, to);
}

} // namespace

// The opener asks the real window manager for one window of each kind with
// the run arguments in order; the scene registers its controller under the
// window's tag; a second backtest replaces the first, the debug window stays.
TEST_F(ReplayWindowUiTest, OpeningThroughTheWindowManager)
{
    const ReplayWindowArgs quiet = args(40);
    openBacktest(quiet);
    openDebug(quiet);
    BackTestPage *second = openBacktest(quiet);
    ASSERT_NE(second, nullptr);
    const QList<AppWindowEntry> backtests = windowsOf(AppWindowSceneType::Backtest);
    ASSERT_EQ(backtests.size(), 1);
    EXPECT_EQ(windowsOf(AppWindowSceneType::Debug).size(), 1);
    const AppWindowEntry &entry = backtests.first();
    EXPECT_EQ(entry.title(), QStringLiteral("Backtest result"));
    EXPECT_EQ(entry.containerType(), AppWindowContainerType::Regular);
    EXPECT_EQ(entry.minSize(), QSizeF(980, 680));
    EXPECT_EQ(entry.preferredSize(), QSizeF(1360, 860));
    EXPECT_EQ(entry.chrome().backgroundColor, QColor::fromRgba(0xFF2E2E2E));
    EXPECT_FALSE(entry.chrome().showSystemTitleBar);
    EXPECT_EQ(entry.arguments().keys(),
              (QStringList{"blueprintId", "blueprintName", "symbol", "marketType", "contractMode", "interval",
                           "startTimeMs", "endTimeMs", "initialCapital", "margin", "leverage", "autoStart"}));
    EXPECT_EQ(entry.arguments().value(QStringLiteral("autoStart")), QVariant(true));
    auto *controller = ServiceLocator::instance().find<BackTestController>(BackTestController::serviceTag(entry.id()));
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(second->controller(), controller);
    const QString tag = BackTestController::serviceTag(entry.id());
    EXPECT_EQ(BackTestStandalonePage::referenceCount(tag), 1);
    // A second root of the same window shares the controller; the last one to go closes it.
    auto *extra = new BackTestStandalonePage(entry);
    EXPECT_EQ(extra->controller(), controller);
    EXPECT_EQ(BackTestStandalonePage::referenceCount(tag), 2);
    delete extra;
    EXPECT_EQ(ServiceLocator::instance().find<BackTestController>(tag), controller);
    EXPECT_EQ(BackTestStandalonePage::referenceCount(tag), 1);
    const AppWindowEntry debug = windowsOf(AppWindowSceneType::Debug).first();
    EXPECT_EQ(debug.title(), QStringLiteral("Blueprint debug"));
    EXPECT_EQ(debug.minSize(), QSizeF(1080, 700));
    EXPECT_EQ(debug.preferredSize(), QSizeF(1500, 920));
    EXPECT_NE(ServiceLocator::instance().find<BluePrintsDebugController>(
                  BluePrintsDebugController::serviceTag(debug.id())),
              nullptr);
    // The title bar shows the name and symbol the window was opened with.
    EXPECT_TRUE(showsText(second->titleBar(), QStringLiteral("Grid · BTCUSDT")));
}

// A window without a symbol shows its invalid-arguments screen in both
// languages and closes with its own close button.
TEST_F(ReplayWindowUiTest, InvalidArgumentsScreens)
{
    for (const QString &language : {QStringLiteral("en_US"), QStringLiteral("zh_CN")}) {
        Translation::setCurrentLocale(language);
        ReplayWindowArgs empty = args();
        empty.symbol.clear();
        testing_support::runTask(ReplayWindowOpeners::openBacktestWindow(empty));
        testing_support::runTask(ReplayWindowOpeners::openDebugWindow(empty));
        for (AppWindowSceneType scene : {AppWindowSceneType::Backtest, AppWindowSceneType::Debug}) {
            QWidget *root = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                const QList<AppWindowEntry> entries = windowsOf(scene);
                root = entries.isEmpty() ? nullptr
                       : scene == AppWindowSceneType::Backtest
                           ? static_cast<QWidget *>(pageOf<BackTestStandalonePage>(entries.last()))
                           : static_cast<QWidget *>(pageOf<BluePrintsDebugStandalonePage>(entries.last()));
                return root && root->isVisible();
            }));
            auto *message = root->findChild<QLabel *>(QStringLiteral("invalidReplayWindowArguments"));
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(message->text(),
                      Translation::text(scene == AppWindowSceneType::Backtest
                                            ? QStringLiteral("backtest_window_invalid_params")
                                            : QStringLiteral("blueprint_debug_window_invalid_params")));
            savePng(root, (scene == AppWindowSceneType::Backtest ? QStringLiteral("backtest_invalid_")
                                                                 : QStringLiteral("debug_invalid_"))
                              + language);
            auto *bar = root->findChild<WindowChartStyleBar *>();
            ASSERT_NE(bar, nullptr);
            ui_events::click(bar->button(QStringLiteral("close")));
            ASSERT_TRUE(waitUntil([&] { return windowsOf(scene).isEmpty(); }));
        }
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
}

// The grid template backtested in its window: the run starts by itself,
// shows its candles, metrics, trades and logs; the toolbar plays, pauses,
// seeks and jumps; the style buttons, the divider and the settings respond.
TEST_F(ReplayWindowUiTest, GridBacktestPlaysBackWithTabsAndToolbar)
{
    for (const QString &language : {QStringLiteral("en_US"), QStringLiteral("zh_CN")}) {
        Translation::setCurrentLocale(language);
        BackTestPage *page = openBacktest(args(1200));
        ASSERT_NE(page, nullptr);
        BackTestController *controller = page->controller();
        ASSERT_TRUE(waitUntil([&] { return controller->backtestCompleted() && !controller->isLaunching(); }, 60s));
        ASSERT_TRUE(waitUntil([&] { return page->chartState() == 1; }));
        EXPECT_GT(controller->frameCount(), 1);
        EXPECT_FALSE(driver->runs().backtestOrderRecords().isEmpty());
        const BlueprintBacktestSummary summary = driver->runs().backtestSummary();
        EXPECT_GT(summary.totalFees, 0.0);
        // Playback runs to its end and pauses there.
        ASSERT_TRUE(waitUntil([&] { return controller->playbackPaused(); }, 30s));
        EXPECT_EQ(controller->playbackCursor(), controller->frameCount() - 1);
        EXPECT_EQ(page->metricValue(QStringLiteral("trade_count")),
                  QString::number(controller->playbackSummary().closedTrades));
        savePng(page, QStringLiteral("backtest_trade_") + language);

        ui_events::click(page->tabButton(1));
        ASSERT_NE(page->historyTable(), nullptr);
        EXPECT_EQ(page->historyTable()->displayedRows().size(), controller->orderRecords().size());
        savePng(page, QStringLiteral("backtest_history_") + language);
        driver->log().append(QStringLiteral("WARN"), QStringLiteral("grid level crossed"));
        ui_events::click(page->tabButton(2));
        const QList<BlueprintLogRecord> logs = controller->logRecords();
        if (logs.isEmpty()) {
            EXPECT_TRUE(showsText(page->tabContent(), Translation::text(QStringLiteral("no_backtest_logs"))));
        } else {
            ASSERT_NE(page->logList(), nullptr);
            EXPECT_EQ(page->logList()->findChildren<QWidget *>(QStringLiteral("logRow")).size(), logs.size());
        }
        savePng(page, QStringLiteral("backtest_log_") + language);
        ui_events::click(page->tabButton(0));
        ASSERT_NE(page->positionTable(), nullptr);

        // Play from the start and pause again.
        clickButton(page->toolbarButton(QStringLiteral("play")));
        EXPECT_FALSE(controller->playbackPaused());
        EXPECT_TRUE(page->toolbarButton(QStringLiteral("play"))->property("running").toBool());
        ASSERT_TRUE(waitUntil([&] { return controller->playbackCursor() > 2; }));
        savePng(page, QStringLiteral("backtest_playing_") + language);
        clickButton(page->toolbarButton(QStringLiteral("play")));
        EXPECT_TRUE(controller->playbackPaused());
        if (language != u"en_US") {
            testing_support::runTask(manager().closeAllSecondaryWindows());
            continue;
        }

        // Step and jump.
        const qint64 before = controller->currentPlaybackSourceIndex();
        clickButton(page->toolbarButton(QStringLiteral("forward")));
        EXPECT_GT(controller->currentPlaybackSourceIndex(), before);
        clickButton(page->toolbarButton(QStringLiteral("rewind")));
        EXPECT_LE(controller->currentPlaybackSourceIndex(), before + 1);
        clickButton(page->toolbarButton(QStringLiteral("end")));
        EXPECT_EQ(controller->playbackCursor(), controller->frameCount() - 1);
        QSlider *slider = page->progressSlider();
        ASSERT_TRUE(slider->isEnabled());
        ui_events::click(slider, QPoint(slider->width() / 2, slider->height() / 2));
        settle(2);
        EXPECT_NEAR(controller->playbackProgress(), 0.5, 0.1);

        // Chart style and zoom.
        clickButton(page->styleButtons()->button(ChartStyle::line));
        EXPECT_TRUE(page->styleButtons()->isMarked(ChartStyle::line));
        const double width = controller->chartController().barWidth();
        clickButton(page->toolbarButton(QStringLiteral("zoomIn")));
        EXPECT_GT(controller->chartController().barWidth(), width);

        // The divider stops at the largest panel the window allows.
        QWidget *handle = page->workspace()->handle();
        const int workspace = page->workspace()->width();
        drag(handle, handle->rect().center(), handle->rect().center() + QPoint(workspace, 0));
        EXPECT_DOUBLE_EQ(controller->settings.parametersPanelWidth(), ReplayLayout::largestPanelWidth(workspace));
        drag(handle, handle->rect().center(), handle->rect().center() - QPoint(workspace, 0));
        EXPECT_DOUBLE_EQ(controller->settings.parametersPanelWidth(), 180);

        // Settings chips: capital by typing, spot hides margin and leverage.
        ReplayParametersPanel *panel = page->parametersPanel();
        QLineEdit *capital = panel->capitalInput()->lineEdit();
        capital->setFocus();
        capital->selectAll();
        QTest::keyClicks(capital, QStringLiteral("2500"));
        QTest::keyClick(capital, Qt::Key_Return);
        EXPECT_EQ(controller->settings.effectiveInitialCapital(), 2500);
        capital->selectAll();
        QTest::keyClicks(capital, QStringLiteral("-3"));
        QTest::keyClick(capital, Qt::Key_Return);
        EXPECT_EQ(controller->settings.effectiveInitialCapital(), 2500);
        ui_events::click(panel->marketSelect()->dropdown());
        settle(2);
        ASSERT_TRUE(panel->marketSelect()->dropdown()->isMenuOpen());
        AppDropdown *menu = panel->marketSelect()->dropdown();
        const QList<AppDropdownItem> items = menu->visibleItems();
        int spot = -1;
        for (int i = 0; i < items.size(); ++i)
            if (items.at(i).value == QVariant(QStringLiteral("spot")))
                spot = i;
        ASSERT_GE(spot, 0);
        ui_events::click(menu->rows().at(spot));
        settle(2);
        EXPECT_EQ(controller->settings.effectiveMarketType(), QStringLiteral("spot"));
        EXPECT_FALSE(panel->marginInput()->isVisible());
        EXPECT_FALSE(panel->leverageInput()->isVisible());
        testing_support::runTask(manager().closeAllSecondaryWindows());
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
}

// While the replay runs the chart grows with the recorded frames; the
// toolbar's pause holds the replay where it stands and Stop ends it. The run
// is long enough that a busy machine's pauses of this thread do not outlast it.
TEST_F(ReplayWindowUiTest, RecordingPausesTheReplayAndStops)
{
    for (const QString &language : {QStringLiteral("en_US"), QStringLiteral("zh_CN")}) {
        Translation::setCurrentLocale(language);
        BackTestPage *page = openBacktest(args(400000));
        ASSERT_NE(page, nullptr);
        BackTestController *controller = page->controller();
        // Past the seeded first bar: the replay's first progress has been recorded.
        ASSERT_TRUE(waitUntil(
            [&] { return controller->currentPlaybackSourceIndex() >= 100 || controller->backtestCompleted(); }, 60s));
        ASSERT_TRUE(driver->runs().backtestReplayRunning()) << "the replay ended before the window recorded it";
        EXPECT_GE(controller->frameCount(), 2);
        EXPECT_EQ(page->chartState(), 1);
        ButtonWidget *play = page->toolbarButton(QStringLiteral("play"));
        EXPECT_TRUE(play->property("running").toBool());
        clickButton(play);
        EXPECT_TRUE(controller->playbackPaused());
        EXPECT_TRUE(driver->runs().backtestReplayPaused());
        EXPECT_FALSE(play->property("running").toBool());
        savePng(page, QStringLiteral("backtest_recording_") + language);
        clickButton(page->toolbarButton(QStringLiteral("stop")));
        ASSERT_TRUE(waitUntil([&] { return !driver->runs().backtestReplayRunning(); }, 20s));
        ASSERT_TRUE(waitUntil([&] { return controller->canRestartBacktest(); }));
        testing_support::runTask(manager().closeAllSecondaryWindows());
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
}

// Stop while the candles are prepared ends the download at once and the
// window can start again; closing the window mid-run leaves no replay
// running and clears only this window's blueprint.
TEST_F(ReplayWindowUiTest, StopDuringPreparationAndClosingMidRun)
{
    rest.handle("GET", QStringLiteral("/fapi/v1/klines"), [](const RecordedHttpRequest &) {
        ScriptedHttpReply stall;
        stall.action = ScriptedHttpReply::Action::stall;
        return stall;
    });
    BackTestPage *page = nullptr;
    int requests = 0;
    for (const QString &language : {QStringLiteral("zh_CN"), QStringLiteral("en_US")}) {
        Translation::setCurrentLocale(language);
        page = openBacktest(args(1200));
        ASSERT_NE(page, nullptr);
        ++requests;
        ASSERT_TRUE(
            waitUntil([&] { return driver->runs().backtestReplayRunning() && replayKlineRequests() == requests; }));
        EXPECT_EQ(page->chartState(), 0); // the loading view with the run driver's page progress
        EXPECT_TRUE(page->dataProgress()->text().startsWith(QStringLiteral("0 / ")))
            << page->dataProgress()->text().toStdString();
        savePng(page, QStringLiteral("backtest_preparing_") + language);
        clickButton(page->toolbarButton(QStringLiteral("stop")));
        ASSERT_TRUE(waitUntil([&] { return !driver->runs().backtestReplayRunning(); }));
        EXPECT_EQ(replayKlineRequests(), requests);
        EXPECT_TRUE(QDir(driver->runs().candleCacheDirectory()).entryList(QDir::Files).isEmpty());
        ASSERT_TRUE(waitUntil([&] { return page->controller()->canRestartBacktest(); }));
    }

    serveKlines();
    clickButton(page->toolbarButton(QStringLiteral("replay")));
    ASSERT_TRUE(waitUntil([&] { return page->controller()->backtestCompleted(); }, 60s));

    // Another tab's replay keeps its state when this window closes mid-run.
    const auto other = testing_support::runTask(
        driver->files().createBlueprint(QStringLiteral("Other"),
                                        BlueprintTemplateLibrary::buildDemoGridTradingTemplate()));
    ASSERT_TRUE(other);
    driver->openBlueprintTab(other->id());
    testing_support::runTask(
        driver->runs().runBacktestReplay(QStringLiteral("BTCUSDT"), args(300).startTimeMs, args(300).endTimeMs));
    ASSERT_FALSE(driver->runs().runtimeStateViewForBlueprint(other->id()).isEmpty());

    page = openBacktest(args(6000));
    ASSERT_TRUE(waitUntil([&] { return driver->runs().backtestReplayRunning(); }));
    testing_support::runTask(manager().closeWindow(windowsOf(AppWindowSceneType::Backtest).first().id()));
    ASSERT_TRUE(waitUntil([&] { return !driver->runs().backtestReplayRunning(); }, 20s));
    ASSERT_TRUE(waitUntil([&] { return driver->runs().runtimeStateViewForBlueprint(blueprintId).isEmpty(); }, 5s));
    EXPECT_FALSE(driver->runs().runtimeStateViewForBlueprint(other->id()).isEmpty());
}

// A run without candles ends in each window's error alert, which sounds the
// error cue once; the window stays usable.
TEST_F(ReplayWindowUiTest, MissingCandlesAlertWithTheErrorCue)
{
    struct Cues final : SoundCue {
        void playError() override { ++errors; }
        void playOpenPosition() override {}
        void playClosePosition() override {}
        int errors = 0;
    };
    const auto cues = std::make_shared<Cues>();
    const std::shared_ptr<SoundCue> previous = SoundCue::install(cues);
    for (const char *path : {"/fapi/v1/klines", "/api/v3/klines"})
        rest.handle("GET", QString::fromLatin1(path),
                    [](const RecordedHttpRequest &) { return ScriptedHttpReply::json("[]"); });
    for (const QString &language : {QStringLiteral("en_US"), QStringLiteral("zh_CN")}) {
        Translation::setCurrentLocale(language);
        const QString message = Translation::text(QStringLiteral("blueprint_backtest_data_insufficient"));
        const auto alertShown = [&](QWidget *page) {
            const QList<AppAlertDialog *> alerts = page->window()->findChildren<AppAlertDialog *>();
            return std::any_of(alerts.cbegin(), alerts.cend(),
                               [&](AppAlertDialog *alert) { return alert->isVisible() && showsText(alert, message); });
        };
        const int errorsBefore = cues->errors;

        BackTestPage *backtest = openBacktest(args(300));
        ASSERT_NE(backtest, nullptr);
        ASSERT_TRUE(waitUntil([&] { return alertShown(backtest); }, 20s));
        EXPECT_EQ(cues->errors, errorsBefore + 1);
        EXPECT_TRUE(backtest->controller()->canRestartBacktest());
        savePng(backtest, QStringLiteral("backtest_no_candles_") + language);

        BluePrintsDebugPage *debug = openDebug(args(300));
        ASSERT_NE(debug, nullptr);
        ASSERT_TRUE(waitUntil([&] { return alertShown(debug); }, 20s));
        EXPECT_EQ(cues->errors, errorsBefore + 2);
        EXPECT_TRUE(debug->controller()->canStartReplay());
        savePng(debug, QStringLiteral("debug_no_candles_") + language);
        testing_support::runTask(manager().closeAllSecondaryWindows());
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    SoundCue::install(previous);
}

// The debug window replays with traces: the timeline seeks by drag, the
// node flow narrows by search, and each inspection panel shows its frame.
TEST_F(ReplayWindowUiTest, DebugTimelineAndInspectionPanels)
{
    for (const QString &language : {QStringLiteral("en_US"), QStringLiteral("zh_CN")}) {
        Translation::setCurrentLocale(language);
        BluePrintsDebugPage *page = openDebug(args(400));
        ASSERT_NE(page, nullptr);
        BluePrintsDebugController *controller = page->controller();
        ASSERT_TRUE(waitUntil(
            [&] {
                return !controller->isLaunching() && !driver->runs().debugReplayRunning()
                       && !controller->frames().isEmpty();
            },
            60s));
        ASSERT_TRUE(waitUntil([&] { return page->chartState() == 1; }));
        EXPECT_EQ(page->metricValue(QStringLiteral("running_status")), Translation::text(QStringLiteral("idle_label")));

        DebugTimelineRuler *ruler = page->ruler();
        const ReplayTimeline::Geometry g = ruler->geometry();
        drag(ruler, QPoint(static_cast<int>(g.positionOf(0.9)), 14), QPoint(static_cast<int>(g.positionOf(0.5)), 14));
        settle(2);
        EXPECT_FALSE(controller->followRunningBar());
        const auto [ds, de] = controller->playbackDisplayBounds();
        EXPECT_NEAR(double(controller->cursorBarIndex() - ds) / double(de - ds), 0.5, 0.02);
        EXPECT_EQ(page->metricValue(QStringLiteral("current_bar")), QString::number(controller->cursorBarIndex()));

        // Pin a bar that has a frame with traces.
        const BlueprintBacktestDebugFrame &framed = controller->frames().at(controller->frames().size() / 2);
        controller->seekToPlaybackOffset(static_cast<int>(framed.backtestIndex - ds));
        settle(2);
        ASSERT_NE(controller->currentPlaybackFrame(), nullptr);
        const int listed = page->nodeItems().size();
        if (listed > 0) {
            ui_events::click(page->nodeItems().last());
            settle(2);
            EXPECT_TRUE(controller->selectedNodeTrace().has_value());
        }
        savePng(page, QStringLiteral("debug_nodeflow_") + language);
        QTest::keyClicks(page->searchField(), QStringLiteral("zz-no-such-node"));
        settle(2);
        EXPECT_TRUE(page->nodeItems().isEmpty());
        EXPECT_TRUE(page->nodeCount()->text().contains(QStringLiteral("0")));
        page->searchField()->clear();
        settle(2);
        EXPECT_EQ(page->nodeItems().size(), listed);

        const char *names[] = {"condition", "order", "variable", "log", "ui"};
        for (int tab = 1; tab < 6; ++tab) {
            ui_events::click(page->tabButton(tab));
            settle(2);
            EXPECT_EQ(static_cast<int>(controller->activeTab()), tab);
            savePng(page, QStringLiteral("debug_") + QLatin1String(names[tab - 1]) + u'_' + language);
        }
        EXPECT_TRUE(showsText(page->panel(), Translation::text(QStringLiteral("ui_validation_label"))));
        ui_events::click(page->tabButton(0));
        testing_support::runTask(manager().closeAllSecondaryWindows());
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
}

// The debug window's order table names each intent's order type and status
// in the trader's language, and a symbol or interval picked after the run
// leaves the chart's legend and the title on the run shown until the next.
TEST_F(ReplayWindowUiTest, DebugOrdersInWordsAndTheLegendOfTheRunShown)
{
    // What the runtime writes, and the words the trader reads for it.
    const QHash<QString, QString>
        typeKeys{{QStringLiteral("place_market"), QStringLiteral("node_name_order_place_market")},
                 {QStringLiteral("place_limit"), QStringLiteral("node_name_order_place_limit")},
                 {QStringLiteral("market"), QStringLiteral("market_entrust_label")},
                 {QStringLiteral("limit"), QStringLiteral("limit_order_label")},
                 {QStringLiteral("close_position"), QStringLiteral("node_name_order_close_position")},
                 {QStringLiteral("cancel_order"), QStringLiteral("node_name_order_cancel_order")},
                 {QStringLiteral("cancel_all"), QStringLiteral("debug_order_type_cancel_all")},
                 {QStringLiteral("set_tpsl"), QStringLiteral("node_name_order_set_tpsl")}};
    const QHash<QString, QString> statusKeys{{QStringLiteral("INTENT"), QStringLiteral("debug_order_status_intent")},
                                             {QStringLiteral("FILLED_MARKET"),
                                              QStringLiteral("debug_order_status_filled_market")},
                                             {QStringLiteral("FILLED_LIMIT"),
                                              QStringLiteral("debug_order_status_filled_limit")},
                                             {QStringLiteral("UNFILLED"), QStringLiteral("unfilled_label")},
                                             {QStringLiteral("PENDING"), QStringLiteral("pending_fill_label")},
                                             {QStringLiteral("REJECTED"), QStringLiteral("rejected_label")},
                                             {QStringLiteral("CANCELLED"), QStringLiteral("canceled_label")},
                                             {QStringLiteral("SKIPPED"), QStringLiteral("skipped_label")},
                                             {QStringLiteral("TPSL_SET"),
                                              QStringLiteral("debug_order_status_tpsl_set")}};
    // Picks the first choice of a parameters-panel select other than
    // `current` by clicking its box and the choice's menu row; empty when it
    // has none.
    const auto pickOther = [](SelectWidget *select, const QString &current) {
        ui_events::click(select->dropdown());
        settle(2);
        AppDropdown *menu = select->dropdown();
        const QList<AppDropdownItem> items = menu->visibleItems();
        for (int i = 0; i < items.size() && i < menu->rows().size(); ++i)
            if (items.at(i).value.toString() != current) {
                ui_events::click(menu->rows().at(i));
                settle(2);
                return items.at(i).value.toString();
            }
        menu->closeMenu();
        settle(2);
        return QString();
    };
    constexpr int kTypeColumn = 4;
    constexpr int kStatusColumn = 5;
    for (const QString &language : {QStringLiteral("en_US"), QStringLiteral("zh_CN")}) {
        Translation::setCurrentLocale(language);
        const ReplayWindowArgs opened = args(400);
        BluePrintsDebugPage *page = openDebug(opened);
        ASSERT_NE(page, nullptr);
        BluePrintsDebugController *controller = page->controller();
        const auto finished = [&] {
            return !controller->isLaunching() && !driver->runs().debugReplayRunning()
                   && !controller->frames().isEmpty();
        };
        ASSERT_TRUE(waitUntil(finished, 60s));
        ASSERT_TRUE(waitUntil([&] { return page->chartState() == 1; }));

        // A bar where the grid sent orders, on the order tab.
        const auto ordered = std::find_if(controller->frames().cbegin(), controller->frames().cend(),
                                          [](const BlueprintBacktestDebugFrame &f) {
                                              return !f.orderIntents.isEmpty();
                                          });
        ASSERT_NE(ordered, controller->frames().cend()) << "the grid sent no order";
        const auto [ds, de] = controller->playbackDisplayBounds();
        controller->seekToPlaybackOffset(static_cast<int>(ordered->backtestIndex - ds));
        settle(2);
        ui_events::click(page->tabButton(static_cast<int>(BluePrintsDebugPanelTab::order)));
        settle(2);
        auto *orders = page->panel()->findChild<AppTable *>(QStringLiteral("orderTable"));
        ASSERT_NE(orders, nullptr);
        const QList<BlueprintRuntimeOrderIntent> intents = controller->frameOrders();
        ASSERT_EQ(orders->displayedRows().size(), intents.size());
        for (int k = 0; k < intents.size(); ++k) {
            const BlueprintRuntimeOrderIntent &intent = intents.at(k);
            ASSERT_TRUE(typeKeys.contains(intent.orderType)) << intent.orderType.toStdString();
            ASSERT_TRUE(statusKeys.contains(intent.status)) << intent.status.toStdString();
            EXPECT_EQ(orders->cellText(k, kTypeColumn).toStdString(),
                      i18n(typeKeys.value(intent.orderType)).toStdString());
            EXPECT_EQ(orders->cellText(k, kStatusColumn).toStdString(),
                      i18n(statusKeys.value(intent.status)).toStdString());
        }
        // Whole, in the cells' 11 px font inside their 12 px paddings.
        QFont font = QApplication::font();
        font.setPixelSize(11);
        const QFontMetrics metrics(font);
        const QList<QWidget *> header = orders->headerCells();
        for (int k = 0; k < intents.size(); ++k)
            for (int column : {kTypeColumn, kStatusColumn})
                EXPECT_LE(metrics.horizontalAdvance(orders->cellText(k, column)), header.at(column)->width() - 24)
                    << "cut: " << orders->cellText(k, column).toStdString();
        savePng(page, QStringLiteral("debug_orders_") + language);

        // Another interval and symbol picked: the next run's, not the shown one's.
        auto *legend = page->findChild<LumtraChartWidget *>(QStringLiteral("debugChart"));
        ASSERT_NE(legend, nullptr);
        const QString shownLegend = TradePlatform::getIntervalName(opened.interval);
        EXPECT_EQ(legend->config().symbolName.toStdString(), opened.symbol.toStdString());
        EXPECT_EQ(legend->config().intervalLabel.toStdString(), shownLegend.toStdString());
        const auto titleText = [&] {
            auto *title = page->titleBar()->findChild<QLabel *>(QStringLiteral("replayWindowTitle"));
            return title && title->isVisible() ? title->text() : QString();
        };
        ReplayParametersPanel *panel = page->parametersPanel();
        const QString interval = pickOther(panel->intervalSelect(), opened.interval);
        ASSERT_FALSE(interval.isEmpty());
        ASSERT_EQ(controller->settings.effectiveInterval(), interval);
        // The harness's market list may hold no other symbol.
        const QString symbol = pickOther(panel->symbolSelect(), opened.symbol);
        const bool symbolPicked = !symbol.isEmpty();
        EXPECT_EQ(controller->settings.effectiveSymbol(), symbolPicked ? symbol : opened.symbol);
        // A seek redraws the chart.
        ui_events::click(page->ruler(), QPoint(static_cast<int>(page->ruler()->geometry().positionOf(0.3)), 14));
        settle(2);
        EXPECT_EQ(legend->config().symbolName.toStdString(), opened.symbol.toStdString())
            << "the legend names a symbol the chart does not show";
        EXPECT_EQ(legend->config().intervalLabel.toStdString(), shownLegend.toStdString());
        EXPECT_TRUE(titleText().endsWith(opened.symbol)) << titleText().toStdString();

        // Run again from the toolbar: the legend is the picked one; the title
        // keeps the symbol the window was opened with.
        clickButton(page->toolbarButton(QStringLiteral("replay")));
        ASSERT_TRUE(waitUntil([&] { return finished() && controller->shownRunInterval() == interval; }, 60s));
        ASSERT_TRUE(waitUntil([&] { return page->chartState() == 1; }));
        settle(4);
        const QString runSymbol = symbolPicked ? symbol : opened.symbol;
        EXPECT_EQ(legend->config().symbolName.toStdString(), runSymbol.toStdString());
        EXPECT_EQ(legend->config().intervalLabel.toStdString(), TradePlatform::getIntervalName(interval).toStdString());
        EXPECT_TRUE(titleText().endsWith(opened.symbol)) << titleText().toStdString();
        savePng(page, QStringLiteral("debug_rerun_") + language);
        testing_support::runTask(manager().closeAllSecondaryWindows());
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
}
