#include "ui/pages/replay_window/backtest_controller.h"
#include "ui/pages/replay_window/debug_controller.h"
#include "ui/pages/replay_window/debug_page.h"

#include "core/i18n/translation.h"
#include "framework/debug_printer.h"

#include <QApplication>
#include <QCborArray>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

BlueprintRuntimeState runState(qsizetype bars, qint64 startIndex, qint64 index)
{
    BlueprintRuntimeState state;
    QCborArray times, closes;
    for (qsizetype i = 0; i < bars; ++i) {
        times.append(1'700'000'000'000 + i * 900'000);
        closes.append(30'000.0 + i);
    }
    state.insert(QStringLiteral("backtest.primarySymbol"), QStringLiteral("BTCUSDT"));
    state.insert(QStringLiteral("backtest.time.BTCUSDT"), times);
    state.insert(QStringLiteral("backtest.close.BTCUSDT"), closes);
    state.insert(QStringLiteral("backtest.startIndex"), startIndex);
    state.insert(QStringLiteral("backtest.index"), index);
    return state;
}

BlueprintRuntimeNodeTrace trace(const char *id, const char *schema, const char *category,
                                std::optional<bool> condition = {}, bool sideEffect = false)
{
    BlueprintRuntimeNodeTrace t;
    t.nodeId = QLatin1String(id);
    t.nodeName = QString::fromLatin1(id).toUpper();
    t.schemaId = QLatin1String(schema);
    t.category = QLatin1String(category);
    t.phase = QStringLiteral("event_flow");
    t.eventActive = true;
    t.conditionMatched = condition;
    t.sideEffectTriggered = sideEffect;
    return t;
}

BlueprintBacktestDebugFrame frameAt(qint64 bar, QList<BlueprintRuntimeNodeTrace> traces = {})
{
    BlueprintBacktestDebugFrame frame;
    frame.backtestIndex = bar;
    frame.timeMs = 1'700'000'000'000 + bar * 900'000;
    frame.nodeTraces = std::move(traces);
    return frame;
}

ReplayWindowArgs debugArgs()
{
    ReplayWindowArgs args;
    args.blueprintId = QStringLiteral("bp");
    args.symbol = QStringLiteral("BTCUSDT");
    return args;
}

struct DebugScript : ::testing::Test {
    void SetUp() override
    {
        Translation::ensureRegistered();
        Translation::setCurrentLocale(QStringLiteral("en_US"));
    }
    BlueprintRuntimeState state;
    QList<BlueprintBacktestDebugFrame> frames;
    std::unique_ptr<BluePrintsDebugController> make()
    {
        auto controller = std::make_unique<BluePrintsDebugController>(debugArgs());
        controller->readState = [this](const QString &) { return state; };
        controller->readFrames = [this](const QString &) { return frames; };
        return controller;
    }
};

} // namespace

// A run of 1000 bars replayed from bar 200: the timeline, offsets, ratio and
// seeks all stay within 200..999.
TEST_F(DebugScript, TimelineBoundsOffsetsAndSeeks)
{
    auto controller = make();
    EXPECT_EQ(controller->playbackBounds(), qMakePair(qint64(0), qint64(0)));
    EXPECT_EQ(controller->playbackTimelineLength(), 0);
    EXPECT_EQ(controller->currentPlaybackOffset(), 0);
    EXPECT_EQ(controller->currentPlaybackDisplayTimeMs(), 0);
    EXPECT_EQ(controller->orderDecisionHint(), QStringLiteral("No nodes were triggered on the current bar."));

    state = runState(1000, 200, 599);
    EXPECT_EQ(controller->playbackBounds(), qMakePair(qint64(200), qint64(999)));
    EXPECT_EQ(controller->playbackTimelineLength(), 800);
    EXPECT_EQ(controller->playbackDisplayBounds(), qMakePair(qint64(200), qint64(999)));
    controller->seekToPlaybackOffset(399);
    EXPECT_EQ(controller->cursorBarIndex(), 599);
    EXPECT_FALSE(controller->followRunningBar());
    EXPECT_EQ(controller->currentPlaybackOffset(), 399);
    EXPECT_DOUBLE_EQ(controller->playbackProgressRatio(), 399.0 / 799.0);
    EXPECT_EQ(controller->currentPlaybackDisplayTimeMs(), 1'700'000'000'000 + 599LL * 900'000);
    EXPECT_THROW(controller->playbackTimeline().at(800), std::out_of_range);
    controller->seekToPlaybackOffset(5000);
    EXPECT_EQ(controller->cursorBarIndex(), 999);

    auto single = make();
    state = runState(1, 0, 0);
    single->seekToPlaybackOffset(0);
    EXPECT_EQ(single->cursorBarIndex(), -1); // a one-bar timeline cannot be sought
}

// The window keeps the newest 5000 frames of its source and moves its frame
// index with them; a pinned bar without a frame shows nothing.
TEST_F(DebugScript, FrameCapAndPinnedBarWithoutFrame)
{
    auto controller = make();
    for (int i = 0; i < 5100; ++i)
        frames.append(frameAt(i));
    controller->followRunningBar.set(false);
    controller->currentFrameIndex.set(4000);
    EXPECT_TRUE(controller->syncDebugFrames());
    EXPECT_EQ(controller->frames().size(), 5000);
    EXPECT_EQ(controller->frames().first().backtestIndex, 100);
    EXPECT_EQ(controller->currentFrameIndex(), 3900);
    EXPECT_FALSE(controller->syncDebugFrames()); // nothing changed
    frames.append(frameAt(5100));
    EXPECT_TRUE(controller->syncDebugFrames());
    EXPECT_EQ(controller->frames().size(), 5000);
    EXPECT_EQ(controller->frames().last().backtestIndex, 5100);

    auto pinned = make();
    frames = {frameAt(10, {trace("a", "logic.compare", "logic", true)}),
              frameAt(12, {trace("b", "logic.compare", "logic", false)}), frameAt(15)};
    pinned->followRunningBar.set(false);
    pinned->syncDebugFrames(true);
    pinned->cursorBarIndex.set(12);
    EXPECT_EQ(pinned->orderDecisionHint(),
              QStringLiteral("No position opened on this bar: at least one condition node was not matched (false)."));
    pinned->cursorBarIndex.set(11);
    EXPECT_EQ(pinned->currentPlaybackFrame(), nullptr);
    EXPECT_TRUE(pinned->filteredNodeTraces().isEmpty());
    pinned->setNodeKeyword(QString());
    EXPECT_FALSE(pinned->selectedNodeId().has_value());
    EXPECT_EQ(pinned->orderDecisionHint(), QStringLiteral("No nodes were triggered on the current bar."));
}

// What each inspection tab lists of a frame, the keyword filter and the selection.
TEST_F(DebugScript, NodeFilterSelectionAndTabs)
{
    const struct {
        BlueprintRuntimeNodeTrace trace;
        bool shown;
    } flow[] = {{trace("sel", "market.symbol_selector", "logic", true), false},
                {trace("plot", "chart.plots", "chart"), false},
                {trace("plot2", "chart.plots", "chart", {}, true), true},
                {trace("bar", "event.on_bar", "event"), false},
                {trace("ema", "indicator.ema", "indicator"), false},
                {trace("cmp", "logic.compare", "logic", false), true},
                {trace("risk", "risk.stop", "risk"), true}};
    QList<BlueprintRuntimeNodeTrace> traces;
    for (const auto &c : flow) {
        EXPECT_EQ(BluePrintsDebugController::isVisibleInNodeFlow(c.trace), c.shown) << c.trace.nodeId.toStdString();
        traces.append(c.trace);
    }
    BlueprintRuntimeNodeTrace ema = trace("ema2", "indicator.ema", "logic", true);
    traces.append(ema);
    frames = {frameAt(3, traces)};
    auto controller = make();
    controller->syncDebugFrames(true);
    QStringList ids;
    for (const auto &t : controller->filteredNodeTraces())
        ids << t.nodeId;
    EXPECT_EQ(ids, (QStringList{QStringLiteral("plot2"), QStringLiteral("cmp"), QStringLiteral("risk"),
                                QStringLiteral("ema2")}));
    EXPECT_EQ(controller->selectedNodeId(), QStringLiteral("plot2"));
    controller->selectNode(QStringLiteral("cmp"));
    controller->setNodeKeyword(QStringLiteral(" EMA "));
    ASSERT_EQ(controller->filteredNodeTraces().size(), 1);
    EXPECT_EQ(controller->selectedNodeId(), QStringLiteral("ema2"));
    controller->setActiveTab(BluePrintsDebugPanelTab::condition);
    EXPECT_EQ(controller->filteredNodeTraces().size(), 1);
    controller->setNodeKeyword(QString());
    EXPECT_EQ(controller->filteredNodeTraces().size(), 3); // sel, cmp, ema2 carry a condition
    controller->setActiveTab(BluePrintsDebugPanelTab::ui);
    EXPECT_EQ(controller->filteredNodeTraces().size(), 2);
    controller->setActiveTab(BluePrintsDebugPanelTab::order);
    EXPECT_EQ(controller->filteredNodeTraces().size(), traces.size());
}

// The panels rebuild on every UI revision: the filtered traces are read
// again only when the frame, the tab or the keyword changes, and frames
// synced from the run driver are never hidden behind the kept list.
TEST_F(DebugScript, FilteredTracesKeptUntilFrameTabOrKeywordChanges)
{
    frames = {frameAt(3, {trace("a", "logic.compare", "logic", true), trace("b", "risk.stop", "risk")}),
              frameAt(4, {trace("c", "logic.compare", "logic", false)})};
    auto controller = make();
    controller->syncDebugFrames(true);
    const QList<BlueprintRuntimeNodeTrace> first = controller->filteredNodeTraces();
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first.first().nodeId, QStringLiteral("c"));
    EXPECT_EQ(controller->filteredNodeTraces().constData(), first.constData()); // kept, not filtered again

    controller->seekToPlaybackOffset(0);
    const QList<BlueprintRuntimeNodeTrace> pinned = controller->filteredNodeTraces();
    ASSERT_EQ(pinned.size(), 2);
    EXPECT_EQ(controller->filteredNodeTraces().constData(), pinned.constData());
    controller->setActiveTab(BluePrintsDebugPanelTab::condition);
    ASSERT_EQ(controller->filteredNodeTraces().size(), 1);
    controller->setActiveTab(BluePrintsDebugPanelTab::condition); // the same tab changes nothing
    EXPECT_EQ(controller->filteredNodeTraces().first().nodeId, QStringLiteral("a"));
    controller->setNodeKeyword(QStringLiteral("zz"));
    EXPECT_TRUE(controller->filteredNodeTraces().isEmpty());
    controller->setNodeKeyword(QString());

    // A new run with frames at the same bars, times and trace counts.
    frames = {frameAt(3, {trace("x", "logic.compare", "logic", true), trace("y", "risk.stop", "risk")}),
              frameAt(4, {trace("z", "logic.compare", "logic", false)})};
    controller->syncDebugFrames(true);
    ASSERT_EQ(controller->filteredNodeTraces().size(), 1);
    EXPECT_EQ(controller->filteredNodeTraces().first().nodeId, QStringLiteral("x"));
}

// The chart follows the pinned bar; a bar before the replayed range leaves
// no candles and prints one failure line.
TEST_F(DebugScript, ChartFollowsTheCursorAndReportsFailuresOnce)
{
    QStringList printed;
    DebugPrinter::setSink([&printed](const QString &line) { printed << line; });
    auto controller = make();
    controller->applyChartFrame(true);
    EXPECT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed.first().contains(QStringLiteral("应用图表帧失败-runtimeState为空")));
    controller->applyChartFrame(true);
    EXPECT_EQ(printed.size(), 1); // the same line is not printed twice in a row

    state = runState(9000, 0, 8999);
    controller->applyChartFrame(true);
    EXPECT_EQ(controller->chartData()->bars().size(), 7200);
    EXPECT_EQ(controller->chartCacheStart(), 1800);
    controller->followRunningBar.set(false);
    controller->seekToPlaybackOffset(4000);
    EXPECT_EQ(controller->chartCacheEnd(), 4000);
    EXPECT_EQ(controller->chartData()->bars().last().timestamp, 1'700'000'000'000 + 4000LL * 900'000);
    DebugPrinter::setSink({});
}

// A press in the middle of the ruler's track over 1000 bars seeks offset
// 500; a drag follows the pointer and a release ends the drag.
TEST_F(DebugScript, RulerPressAndDragSeek)
{
    state = runState(1000, 0, 999);
    auto controller = make();
    DebugTimelineRuler ruler(controller.get());
    ruler.resize(800, 52);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(400, 14), ruler.mapToGlobal(QPointF(400, 14)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&ruler, &press);
    EXPECT_EQ(controller->currentPlaybackOffset(), 500);
    QMouseEvent move(QEvent::MouseMove, QPointF(80, 14), ruler.mapToGlobal(QPointF(80, 14)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&ruler, &move);
    EXPECT_EQ(controller->currentPlaybackOffset(), 100);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(80, 14), ruler.mapToGlobal(QPointF(80, 14)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&ruler, &release);
    EXPECT_DOUBLE_EQ(controller->timelineHoverRatio(), controller->playbackProgressRatio());
}

// The ruler's bar times never touch one another, however narrow the ruler
// and wherever the current bar is: a label that would touch is left out,
// the current bar's (drawn in the accent) never.
TEST_F(DebugScript, RulerLabelsKeepClearOfTheCurrentTime)
{
    state = runState(3064, 0, 3063);
    auto controller = make();
    struct Case {
        int width;
        int offset;
    };
    for (const Case &c : {Case{1100, 3063}, Case{1100, 0}, Case{1100, 1530}, Case{1100, 3000}, Case{600, 3063},
                          Case{600, 2728}, Case{300, 3063}, Case{300, 1364}}) {
        SCOPED_TRACE(testing::Message() << c.width << " px, bar " << c.offset);
        controller->seekToPlaybackOffset(c.offset);
        ASSERT_EQ(controller->currentPlaybackOffset(), c.offset);
        DebugTimelineRuler ruler(controller.get());
        ruler.resize(c.width, 52);
        ruler.grab(); // paints
        const QList<QRect> rects = ruler.labelRects();
        const QList<int> ticks = ruler.labelTicks();
        ASSERT_EQ(rects.size(), ticks.size());
        ASSERT_FALSE(rects.isEmpty());
        for (int i = 0; i < rects.size(); ++i) {
            EXPECT_GE(rects[i].left(), 0);
            EXPECT_LE(rects[i].right(), c.width - 1);
            if (i > 0)
                EXPECT_LT(rects[i - 1].right(), rects[i].left()) << "labels " << ticks[i - 1] << " and " << ticks[i];
        }
        if (ReplayTimeline::tickIndexes(3064).contains(c.offset))
            EXPECT_TRUE(ticks.contains(c.offset)) << "the current bar's time is left out";
        // A ruler as wide as the debug window's at 1280 px leaves out at most
        // the labels pressed against its ends' labels.
        if (c.width >= 1100)
            EXPECT_GE(ticks.size(), ReplayTimeline::tickIndexes(3064).size() - 2);
    }
}
