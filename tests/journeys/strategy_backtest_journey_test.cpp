// A trader backtests a blueprint made from the trend template: the canvas
// toolbar opens the backtest window, the harness serves Binance's history
// pages, the replay plays back on screen, and its trades are those of a plain
// replay of the same blueprint on the same candles.

#include "chart/src/visuals/lumtra_visual_controller.h"
#include "core/shell/window_control_service.h"
#include "framework/method_channel.h"
#include "strategy/backtest/blueprint_backtest_isolate_service.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/scene/blueprint_runtime_chart_scene.h"
#include "strategy/workspace/blueprint_quick_replay.h"
#include "tests/journeys/strategy_journey.h"
#include "ui/kit/app_table.h"
#include "ui/kit/button_widget.h"
#include "ui/pages/chart_window/window_chart_style_bar.h"
#include "ui/pages/replay_window/backtest_controller.h"
#include "ui/pages/replay_window/backtest_page.h"

#include <QCborArray>
#include <QPointer>
#include <QSlider>

namespace {

using namespace journey;

// The value beside the label in the tables the chart shows, empty when none.
QString tableValue(const LumtraVisualController &chart, const QString &label)
{
    for (const auto &table : chart.tables())
        for (const LumtraVisualTableRow &row : table->rows)
            if (row.cells.size() == 2 && row.cells.at(0).text == label)
                return row.cells.at(1).text;
    return {};
}

class StrategyBacktestJourney : public StrategyJourney {
protected:
    QString journeyName() const override { return QStringLiteral("strategy_backtest"); }

    // The fills of a plain replay of the trend template over `candles`, with
    // the execution settings the blueprint runs with.
    struct PlainRun {
        QList<BlueprintRuntimeOrderIntent> opens, closes;
        double pnl = 0;
        // The chart scene its progress messages hand a receiver.
        QCborMap scene;
    };
    static PlainRun plainReplay(const BlueprintDocument &document, const QList<KLineEntity> &candles,
                                const BlueprintExecutionSettings &settings)
    {
        const BlueprintCompileResult compiled = BlueprintCompilerService().compile(document);
        EXPECT_TRUE(compiled.ok);
        QCborArray open, high, low, close, time;
        for (const KLineEntity &candle : candles) {
            open.append(candle.open);
            high.append(candle.high);
            low.append(candle.low);
            close.append(candle.close);
            time.append(candle.timestamp);
        }
        const int leverage = std::clamp(static_cast<int>(settings.leverage), 1, 125);
        const double base = settings.marketType == u"futures" ? settings.margin / leverage : settings.initialCapital;
        QCborMap seed{{QStringLiteral("backtest.enabled"), true},
                      {QStringLiteral("backtest.index"), 0},
                      {QStringLiteral("backtest.startIndex"), 0},
                      {QStringLiteral("backtest.interval"), QStringLiteral("15m")},
                      {QStringLiteral("backtest.primarySymbol"), QStringLiteral("BTCUSDT")},
                      {QStringLiteral("context.symbol"), QStringLiteral("BTCUSDT")},
                      {QStringLiteral("context.interval"), QStringLiteral("15m")},
                      {QStringLiteral("context.marketType"), settings.marketType},
                      {QStringLiteral("backtest.initialCapital"), settings.initialCapital},
                      {QStringLiteral("backtest.margin"), settings.margin},
                      {QStringLiteral("backtest.leverage"), leverage},
                      {QStringLiteral("backtest.open.BTCUSDT"), open},
                      {QStringLiteral("backtest.high.BTCUSDT"), high},
                      {QStringLiteral("backtest.low.BTCUSDT"), low},
                      {QStringLiteral("backtest.close.BTCUSDT"), close},
                      {QStringLiteral("backtest.series.BTCUSDT"), close},
                      {QStringLiteral("backtest.time.BTCUSDT"), time},
                      {QStringLiteral("backtest.equityCurve"), QCborArray()}};
        if (settings.marketType == u"futures")
            seed.insert(QStringLiteral("context.contractMode"), settings.contractMode);
        for (const char *key : {"stats.equityBase", "stats.equity", "stats.equityPeak", "stats.marginBalance"})
            seed.insert(QLatin1String(key), base);
        for (const char *key :
             {"stats.realizedPnl", "stats.maxDrawdownPct", "stats.winTrades", "stats.lossTrades", "stats.totalFees"})
            seed.insert(QLatin1String(key), 0.0);
        seed.insert(QStringLiteral("stats.liquidated"), false);

        BlueprintBacktestReplayRequest request;
        request.compiled = *compiled.compiled;
        request.runtimeSeed = seed;
        for (const KLineEntity &candle : candles)
            request.timeline.append(candle.timestamp);
        request.replayBars = candles.size();
        request.emitProgress = true;
        request.progressChunkBars = 100;
        PlainRun run;
        BlueprintBacktestIsolateService service;
        QList<BlueprintRuntimeExecuteResult> results;
        BlueprintRuntimeState received;
        const BlueprintBacktestReplayResponse response =
            testing_support::runTask(service.runReplay(request,
                                                       [&](const BlueprintBacktestReplayProgress &progress) {
                                                           results.append(progress.results);
                                                           BlueprintRunDriver::mergeReplayProgress(received, progress);
                                                       }),
                                     // A month of bars on a busy machine (or under the sanitizers) takes a while.
                                     std::chrono::minutes(3));
        results.append(response.results);
        BlueprintRunDriver::mergeReplayState(received, response.finalRuntimeState);
        run.scene = received.value(QStringLiteral("chart.visual.scene")).toMap();
        QSet<qint64> seen;
        for (const BlueprintRuntimeExecuteResult &result : results) {
            if (seen.contains(result.barIndex))
                continue;
            seen.insert(result.barIndex);
            for (const BlueprintRuntimeOrderIntent &intent : result.orderIntents) {
                if (!intent.status.startsWith(QLatin1String("FILLED")))
                    continue;
                const bool closing = intent.orderType.trimmed().toLower() == u"close_position"
                                     || (intent.extra.contains(QStringLiteral("closeTimeMs"))
                                         && !intent.extra.contains(QStringLiteral("openTimeMs")));
                (closing ? run.closes : run.opens).append(intent);
            }
        }
        run.pnl = response.finalRuntimeState.value(QStringLiteral("stats.equity")).toDouble() - base;
        return run;
    }

    static QString text(QWidget *root, const QString &name)
    {
        auto *label = root->findChild<QLabel *>(name);
        return label && label->isVisible() ? label->text() : QString();
    }

    void replayFromTheToolbarThenDebug();
    // When the minimised window comes back: while bars remain, or once the run has ended.
    enum class Restore { midRun, afterTheEnd };
    void minimiseWhileLoadingThenRestore(Restore when);
};

void StrategyBacktestJourney::replayFromTheToolbarThenDebug()
{
    ASSERT_NE(startApplication(), nullptr);
    settle(20);
    openBlueprintTab();
    createFromTrendTemplate(QStringLiteral("Trend 15m"));

    // The first run fetches its history pages; each takes a moment, so the
    // window shows how far it got.
    historyDelayMs = 120;
    const qint64 launchedAt = clock->nowMs();
    QWidget *backtest = canvasTool(QStringLiteral("backtestButton"));
    ASSERT_NE(backtest, nullptr);
    clickOn(backtest);
    BackTestPage *page = nullptr;
    QStringList pageProgress;
    bool pictured = false;
    settleUntil(
        [&] {
            page = visible<BackTestPage>();
            if (!page)
                return false;
            const QString shown = text(page, QStringLiteral("candlePageProgress"));
            if (!shown.isEmpty() && !pageProgress.contains(shown)) {
                pageProgress << shown;
                if (!pictured && shown.startsWith(QLatin1Char('1'))) {
                    picture(QStringLiteral("backtest_loading"));
                    pictured = true;
                }
            }
            return page->controller() && page->controller()->backtestCompleted() && !page->controller()->isLaunching();
        },
        6000);
    ASSERT_NE(page, nullptr) << "the toolbar opened no backtest window";
    ASSERT_TRUE(page->controller()->backtestCompleted()) << pageProgress.join(',').toStdString();
    const QMap<qint64, KLineEntity> firstRunBars = servedHistory;
    historyDelayMs = 0;
    BackTestController *controller = page->controller();
    settleUntil([&] { return page->chartState() == 1; }, 200);
    picture(QStringLiteral("backtest_done"));

    // The history came in Binance's pages of the blueprint's 15-minute bars,
    // a month of them, and the window counted them.
    const QList<RecordedHttpRequest> firstPages = historyRequests();
    ASSERT_GE(firstPages.size(), 3);
    for (const RecordedHttpRequest &request : firstPages) {
        EXPECT_EQ(request.query().queryItemValue(QStringLiteral("symbol")), QStringLiteral("BTCUSDT"));
        EXPECT_EQ(request.query().queryItemValue(QStringLiteral("interval")), QStringLiteral("15m"));
    }
    EXPECT_TRUE(pageProgress.contains(QStringLiteral("1 / %1").arg(firstPages.size())))
        << pageProgress.join(',').toStdString();
    const BlueprintQuickReplay::ReplayRange range =
        BlueprintQuickReplay::quickReplayRange(QStringLiteral("15m"),
                                               QDateTime::fromMSecsSinceEpoch(launchedAt).date());
    QList<KLineEntity> candles;
    for (const KLineEntity &candle : firstRunBars)
        if (candle.timestamp >= range.startMs && candle.timestamp <= range.endMs)
            candles << candle;
    EXPECT_GE(candles.size(), 30 * 96);

    // Play back from the start, pause, step one bar, then to the end.
    dragIntoViewAndClick(page->toolbarButton(QStringLiteral("replay")));
    settle(5);
    if (controller->playbackPaused())
        dragIntoViewAndClick(page->toolbarButton(QStringLiteral("play")));
    settleUntil([&] { return controller->playbackCursor() > 5; }, 500);
    EXPECT_FALSE(controller->playbackPaused());
    picture(QStringLiteral("backtest_playing"));
    dragIntoViewAndClick(page->toolbarButton(QStringLiteral("play")));
    EXPECT_TRUE(controller->playbackPaused());
    const int paused = controller->playbackCursor();
    settle(20);
    EXPECT_EQ(controller->playbackCursor(), paused) << "a paused playback moved on";
    // An early bar of the month still shows the two EMA lines the run drew
    // there, and the table beside them holds that bar's EMA21, the newest
    // value of one of the lines, not the run's last.
    QStringList newestPlotted;
    for (const LumtraVisualNodePtr &node :
         controller->visualController().sortedVisibleNodes(LumtraVisualRenderLayer::overlay))
        if (node->kind() == LumtraVisualNodeKind::plot) {
            const auto &points = static_cast<const LumtraVisualPlotNode &>(*node).points;
            if (!points.isEmpty())
                newestPlotted << BlueprintRuntimeChartScene::formatCompactNumber(points.last().value);
        }
    EXPECT_EQ(newestPlotted.size(), 2) << "the paused bar shows no EMA lines";
    const QString tableEma21 = tableValue(controller->visualController(), QStringLiteral("EMA21"));
    EXPECT_TRUE(newestPlotted.contains(tableEma21))
        << "the table shows EMA21 " << tableEma21.toStdString() << " beside lines ending at "
        << newestPlotted.join(',').toStdString();
    dragIntoViewAndClick(page->toolbarButton(QStringLiteral("forward")));
    EXPECT_GT(controller->playbackCursor(), paused);
    picture(QStringLiteral("backtest_stepped"));
    dragIntoViewAndClick(page->toolbarButton(QStringLiteral("end")));
    EXPECT_EQ(controller->playbackCursor(), controller->frameCount() - 1);
    // The restarted run may still be going (a pause holds it too): play it
    // out, and once it is done End reaches its last bar.
    if (!controller->backtestCompleted())
        dragIntoViewAndClick(page->toolbarButton(QStringLiteral("play")));
    settleUntil([&] { return controller->backtestCompleted(); }, 3000);
    ASSERT_TRUE(controller->backtestCompleted());
    dragIntoViewAndClick(page->toolbarButton(QStringLiteral("end")));
    EXPECT_EQ(controller->playbackCursor(), controller->frameCount() - 1);
    EXPECT_EQ(page->progressSlider()->value(), page->progressSlider()->maximum());
    picture(QStringLiteral("backtest_finished"));

    // The window's trades are the plain replay's: same count, sides and prices.
    // The blueprint as the window ran it (the window's run settings are the blueprint's).
    const std::optional<BlueprintDocument> document = BlueprintController::to().documents().activeDocument();
    ASSERT_TRUE(document.has_value());
    const PlainRun plain = plainReplay(*document, candles, BlueprintController::to().activeExecutionSettings());
    ASSERT_FALSE(plain.opens.isEmpty()) << "the harness's candles made no trade";
    QList<BlueprintOrderRecord> shown = controller->orderRecords();
    std::reverse(shown.begin(), shown.end()); // newest first on screen
    ASSERT_EQ(shown.size(), plain.opens.size());
    for (int i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i].side, plain.opens[i].side.trimmed().toUpper());
        EXPECT_DOUBLE_EQ(shown[i].price, plain.opens[i].fillPrice);
        if (i < plain.closes.size())
            EXPECT_DOUBLE_EQ(shown[i].closePrice, plain.closes[i].fillPrice);
    }
    EXPECT_NEAR(BlueprintController::to().runs().backtestSummary().pnl, plain.pnl, 1e-6);
    clickOn(page->tabButton(1));
    ASSERT_NE(page->historyTable(), nullptr);
    EXPECT_EQ(page->historyTable()->displayedRows().size(), plain.opens.size());
    picture(QStringLiteral("backtest_history"));

    // A second run reads the finished pages from the cache: only the page
    // still open (the current bar may grow) is asked for again.
    const qint64 openPageStart = firstPages.last().query().queryItemValue(QStringLiteral("startTime")).toLongLong();
    // The window shows the last bar a moment before the run itself ends; until
    // then the toolbar button still reads "stop" and a click would stop it.
    settleUntil([] { return !BlueprintController::to().runs().backtestReplayRunning(); }, 500);
    ASSERT_FALSE(BlueprintController::to().runs().backtestReplayRunning());
    // The new window may be built where the closed one was freed, so tell
    // them apart by whether the first page still lives, not by address.
    const QPointer<BackTestPage> firstPage = page;
    const auto isSecondPage = [&](BackTestPage *candidate) {
        return candidate && (firstPage.isNull() || candidate != firstPage.data());
    };
    clickOn(canvasTool(QStringLiteral("backtestButton")));
    settleUntil(
        [&] {
            page = visible<BackTestPage>();
            return isSecondPage(page) && page->controller()->backtestCompleted() && !page->controller()->isLaunching();
        },
        3000);
    ASSERT_TRUE(isSecondPage(page)) << "no second run";
    ASSERT_TRUE(page->controller()->backtestCompleted());
    const QList<RecordedHttpRequest> secondPages = historyRequests().mid(firstPages.size());
    EXPECT_FALSE(secondPages.isEmpty());
    for (const RecordedHttpRequest &request : secondPages)
        EXPECT_EQ(request.query().queryItemValue(QStringLiteral("startTime")).toLongLong(), openPageStart)
            << "a finished page was fetched again";
    picture(QStringLiteral("backtest_cached"));
    closeByItsButton(page->window());
    settle(10);

    // The debug window replays with node traces; a candle picked on its
    // ruler shows a node's values, and the next one its own.
    BluePrintsDebugPage *debug = openDebugWindow();
    ASSERT_NE(debug, nullptr) << "the toolbar opened no debug window";
    ASSERT_FALSE(debug->controller()->frames().isEmpty());
    settle(10);
    DebugTimelineRuler *ruler = debug->ruler();
    // The ruler position of a candle the replay kept traces for.
    const auto ratioOfFrame = [&](int frame) {
        const auto [first, last] = debug->controller()->playbackDisplayBounds();
        const qint64 bar = debug->controller()->frames().at(frame).backtestIndex;
        return last > first ? double(bar - first) / double(last - first) : 0.0;
    };
    const auto showValuesAt = [&](double ratio) -> QString {
        const ReplayTimeline::Geometry g = ruler->geometry();
        clickOn(ruler, QPoint(static_cast<int>(g.positionOf(ratio)), 14));
        settle(5);
        QWidget *fast = nullptr;
        for (QWidget *item : debug->nodeItems())
            if (item->property("nodeId").toString() == QLatin1String("n_trend_plot_fast"))
                fast = item;
        if (!fast) {
            QStringList ids;
            for (QWidget *item : debug->nodeItems())
                ids << item->property("nodeId").toString();
            ADD_FAILURE() << "nodes of the candle: " << ids.join(',').toStdString();
            return {};
        }
        clickOn(fast);
        settle(5);
        const std::optional<BlueprintRuntimeNodeTrace> trace = debug->controller()->selectedNodeTrace();
        if (!trace || trace->nodeId != QLatin1String("n_trend_plot_fast"))
            return {};
        // The chart's table holds the picked candle's EMA21, the value this plot drew.
        const double plotted =
            trace->inputs.value(QStringLiteral("value")).toMap().value(QStringLiteral("value")).toDouble();
        EXPECT_EQ(tableValue(debug->controller()->visualController(), QStringLiteral("EMA21")),
                  BlueprintRuntimeChartScene::formatCompactNumber(plotted))
            << "the table shows another candle's EMA21";
        const QString inputs = BluePrintsDebugPage::prettyJson(trace->inputs);
        const QString outputs = BluePrintsDebugPage::prettyJson(trace->outputs);
        QStringList blocks;
        for (QLabel *block : debug->nodeDetail()->findChildren<QLabel *>(QStringLiteral("jsonBlock")))
            blocks << block->text();
        EXPECT_TRUE(blocks.contains(inputs) && blocks.contains(outputs))
            << "the detail does not show the node's values";
        return inputs;
    };
    const int frames = debug->controller()->frames().size();
    const QString first = showValuesAt(ratioOfFrame(frames / 2));
    ASSERT_FALSE(first.isEmpty()) << "no plot of the fast average in the candle's node flow";
    picture(QStringLiteral("debug_node_values"));
    const qint64 firstBar = debug->controller()->cursorBarIndex();
    const QString next = showValuesAt(ratioOfFrame(frames * 3 / 4));
    EXPECT_GT(debug->controller()->cursorBarIndex(), firstBar);
    EXPECT_NE(next, first) << "the fast average's plot kept its values from one candle to another";
    picture(QStringLiteral("debug_next_candle"));
}

// A trader starts a backtest and minimises its window while the history
// loads: the run builds no chart scene while nothing shows it. Restored
// mid-run, the window's chart shows every drawing of the run so far and at
// the end the scene a plain watched replay leaves; restored after the run
// ended out of sight, it gets that same scene then.
void StrategyBacktestJourney::minimiseWhileLoadingThenRestore(Restore when)
{
    ASSERT_NE(startApplication(), nullptr);
    settle(20);
    openBlueprintTab();
    createFromTrendTemplate(QStringLiteral("Minimised 15m"));

    historyDelayMs = 120;
    const qint64 launchedAt = clock->nowMs();
    clickOn(canvasTool(QStringLiteral("backtestButton")));
    BackTestPage *page = nullptr;
    settleUntil([&] { return (page = visible<BackTestPage>()) != nullptr; }, 500);
    ASSERT_NE(page, nullptr) << "the toolbar opened no backtest window";
    BackTestController *controller = page->controller();
    QWidget *window = page->window();
    BlueprintController &driver = BlueprintController::to();
    ASSERT_TRUE(driver.runs().backtestChartWatching());

    // The window's minimise button, as the host carries it out.
    MethodChannelHub::instance().setHostHandler(QString::fromLatin1(WindowControlService::kChannel),
                                                [window](const MethodCall &call) -> QCoro::Task<QVariant> {
                                                    if (call.method.startsWith(QLatin1String("minimize")))
                                                        window->showMinimized();
                                                    co_return QVariant();
                                                });
    auto *titleBar = page->findChild<WindowChartStyleBar *>();
    ASSERT_NE(titleBar, nullptr);
    clickOn(titleBar->button(QStringLiteral("minimize")));
    settleUntil([&] { return window->isMinimized(); }, 50);
    MethodChannelHub::instance().setHostHandler(QString::fromLatin1(WindowControlService::kChannel), {});
    ASSERT_TRUE(window->isMinimized());
    EXPECT_FALSE(driver.runs().backtestChartWatching());

    // While minimised the run's progress carries no scene; a fifth of the way
    // in, or once the run has ended, the window is restored (the desktop's
    // task bar does that).
    const QString blueprintId = controller->args().blueprintId;
    const auto runState = [&] { return driver.runs().runtimeStateViewForBlueprint(blueprintId); };
    // Each progress message is looked at as it arrives: a run can be faster
    // than the test's turns, which would otherwise see it only at its end.
    qint64 sceneWhileHidden = 0;
    bool restoredMidRun = false;
    const Subscription watchingProgress = driver.runs().backtestRuntimeRevision.listen([&](int) {
        if (restoredMidRun)
            return;
        const BlueprintRuntimeState state = runState();
        const qint64 bars = state.value(QStringLiteral("backtest.time.BTCUSDT")).toArray().size();
        const qint64 at = state.value(QStringLiteral("backtest.index")).toInteger(-1);
        if (!state.value(QStringLiteral("chart.visual.scene")).toMap().isEmpty())
            ++sceneWhileHidden;
        if (when == Restore::midRun && driver.runs().backtestReplayRunning() && bars > 0 && at >= bars / 5) {
            restoredMidRun = true;
            window->showNormal();
        }
    });
    settleUntil(
        [&] { return restoredMidRun || (!driver.runs().backtestReplayRunning() && controller->backtestCompleted()); },
        6000);
    if (when == Restore::midRun)
        ASSERT_TRUE(restoredMidRun) << "the run ended before it could be watched mid-way";
    else
        ASSERT_TRUE(controller->backtestCompleted()) << "the minimised run did not end";
    EXPECT_EQ(sceneWhileHidden, 0) << "the minimised run built its chart scene";
    if (when != Restore::midRun)
        window->showNormal();
    settle(2);
    if (when == Restore::midRun)
        EXPECT_TRUE(driver.runs().backtestChartWatching());

    // Back on screen the chart catches up: the first scene it gets holds the
    // drawings of the bars run while it was minimised.
    qint64 firstSceneAt = -1;
    settleUntil(
        [&] {
            const BlueprintRuntimeState state = runState();
            if (state.value(QStringLiteral("chart.visual.scene")).toMap().isEmpty())
                return false;
            firstSceneAt = state.value(QStringLiteral("backtest.index")).toInteger(-1);
            return true;
        },
        3000);
    ASSERT_GE(firstSceneAt, 0) << "the restored window got no scene";
    settleUntil([&] { return controller->backtestCompleted() && !controller->isLaunching(); }, 6000);
    ASSERT_TRUE(controller->backtestCompleted());
    settleUntil([&] { return !driver.runs().backtestReplayRunning(); }, 500);
    dragIntoViewAndClick(page->toolbarButton(QStringLiteral("end")));
    settleUntil([&] { return controller->visualController().hasCanvasContent(); }, 200);
    EXPECT_TRUE(controller->visualController().hasCanvasContent()) << "the restored chart draws nothing";
    picture(when == Restore::midRun ? QStringLiteral("backtest_restored")
                                    : QStringLiteral("backtest_restored_after_end"));

    // The scene is the one a plain replay of the same candles, watched
    // throughout, hands its receiver.
    const QCborMap scene = runState().value(QStringLiteral("chart.visual.scene")).toMap();
    const BlueprintQuickReplay::ReplayRange range =
        BlueprintQuickReplay::quickReplayRange(QStringLiteral("15m"),
                                               QDateTime::fromMSecsSinceEpoch(launchedAt).date());
    QList<KLineEntity> candles;
    for (const KLineEntity &candle : servedHistory)
        if (candle.timestamp >= range.startMs && candle.timestamp <= range.endMs)
            candles << candle;
    const std::optional<BlueprintDocument> document = driver.documents().activeDocument();
    ASSERT_TRUE(document.has_value());
    const PlainRun plain = plainReplay(*document, candles, driver.activeExecutionSettings());
    ASSERT_FALSE(plain.scene.isEmpty());
    EXPECT_EQ(scene, plain.scene) << "the restored window's scene misses drawings of the minimised bars";
    closeByItsButton(page->window());
    settle(10);
}

TEST_F(StrategyBacktestJourney, FromTheToolbarToAReplayThatMatchesThePlainRun)
{
    replayFromTheToolbarThenDebug();
}

TEST_F(StrategyBacktestJourney, AMinimisedBacktestGetsNoSceneUntilItsChartShowsAgain)
{
    minimiseWhileLoadingThenRestore(Restore::midRun);
}

TEST_F(StrategyBacktestJourney, ABacktestThatEndedMinimisedGetsItsSceneWhenRestored)
{
    minimiseWhileLoadingThenRestore(Restore::afterTheEnd);
}

class StrategyBacktestJourneyInChinese : public StrategyBacktestJourney {
protected:
    QString locale() const override { return QStringLiteral("zh_CN"); }
};

TEST_F(StrategyBacktestJourneyInChinese, FromTheToolbarToAReplayThatMatchesThePlainRun)
{
    replayFromTheToolbarThenDebug();
    EXPECT_EQ(Translation::currentLocale(), QStringLiteral("zh_CN"));
}

TEST_F(StrategyBacktestJourneyInChinese, AMinimisedBacktestGetsNoSceneUntilItsChartShowsAgain)
{
    minimiseWhileLoadingThenRestore(Restore::midRun);
    EXPECT_EQ(Translation::currentLocale(), QStringLiteral("zh_CN"));
}

TEST_F(StrategyBacktestJourneyInChinese, ABacktestThatEndedMinimisedGetsItsSceneWhenRestored)
{
    minimiseWhileLoadingThenRestore(Restore::afterTheEnd);
    EXPECT_EQ(Translation::currentLocale(), QStringLiteral("zh_CN"));
}

} // namespace
