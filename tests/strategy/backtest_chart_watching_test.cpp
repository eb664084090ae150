// A backtest builds its chart scene only while a chart shows it, and a chart
// that shows it again while bars remain gets the whole scene: the same one a
// run watched from its first bar ends with. A run that ends with its chart
// hidden says its scene is missing (the run driver builds it when a chart
// shows the finished run).
#include "framework/async_event.h"
#include "framework/clock.h"
#include "strategy/backtest/blueprint_backtest_isolate_service.h"
#include "strategy/backtest/blueprint_backtest_replay.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/strategy/backtest_candles.h"
#include "tests/strategy/template_replay_request.h"
#include "tests/support/task_runner.h"

#include <QMap>
#include <QObject>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr int kBars = 1200;
const QString kSceneKey = QStringLiteral("chart.visual.scene");

const QString kBreakout = QStringLiteral("tpl_breakout_trading");
// Marks every bar: its capped lists drop an item a bar.
const QString kRange = QStringLiteral("tpl_range_oscillation_trading");

BlueprintBacktestReplayRequest templateRequest(const QString &templateId)
{
    static const BacktestCandles bars(kBars);
    return templateReplayRequest(templateId, bars, 50).value(); // throws, failing the test, when it does not compile
}

// What a receiver of the progress messages ends with, as the run driver keeps it.
struct Received {
    BlueprintRuntimeState state;
    QStringList fills;
    // Bars replayed when a message changed the scene.
    QList<qint64> sceneUpdates;
    bool sceneMissing = false;

    // With `dropped`, what the fold lets go of is put there.
    void take(const BlueprintBacktestReplayProgress &progress, QList<QCborValue> *dropped = nullptr)
    {
        if (progress.runtimeStateDelta.contains(kSceneKey)
            || progress.runtimeStateDelta.contains(QStringLiteral("chart.visual.scene.patch"))
            || !progress.pointTails.empty() || !progress.bandTails.empty())
            sceneUpdates << progress.processedBars;
        BlueprintRunDriver::mergeReplayProgress(state, progress, dropped);
        note(progress.results);
    }
    void finish(const BlueprintBacktestReplayResponse &response)
    {
        BlueprintRunDriver::mergeReplayState(state, response.finalRuntimeState);
        note(response.results);
        sceneMissing = response.sceneMissing;
    }
    void note(const QList<BlueprintRuntimeExecuteResult> &results)
    {
        for (const BlueprintRuntimeExecuteResult &result : results)
            for (const BlueprintRuntimeOrderIntent &intent : result.orderIntents)
                fills << QStringLiteral("%1 %2 %3 %4")
                             .arg(result.barIndex)
                             .arg(intent.side)
                             .arg(intent.fillPrice)
                             .arg(intent.status);
    }
    QCborMap scene() const { return state.value(kSceneKey).toMap(); }
    // The state's values by key: keys come in the order messages first brought them.
    QMap<QString, QCborValue> byKey() const
    {
        QMap<QString, QCborValue> values;
        const QCborMap json = state.toJson();
        for (auto it = json.begin(); it != json.end(); ++it)
            values.insert(it.key().toString(), it.value());
        return values;
    }
    qsizetype sceneItems() const
    {
        qsizetype count = 0;
        for (const QCborValue &layer : scene().value(QStringLiteral("layers")).toArray())
            for (const QCborValue &node : layer.toMap().value(QStringLiteral("nodes")).toArray())
                for (const char *key : {"items", "points", "lines", "boxes", "spans", "levels"})
                    count += node.toMap().value(QLatin1String(key)).toArray().size();
        return count;
    }
};

// A run whose chart shows it by `shown(bar)`, asked before each bar (none: the request's flag).
Received replay(std::function<bool(qint64 bar)> shown, const QString &templateId = kBreakout)
{
    BlueprintBacktestReplayRequest request = templateRequest(templateId);
    Received received;
    qint64 bar = -1;
    BlueprintBacktestReplay::Hooks hooks;
    // Asked once per replayed bar.
    if (shown)
        hooks.chartWatching = [&] { return shown(++bar); };
    hooks.onProgress = [&](BlueprintBacktestReplayProgress progress) -> QCoro::Task<> {
        received.take(progress);
        co_return;
    };
    received.finish(testing_support::runTask(BlueprintBacktestReplay::run(request, hooks), std::chrono::minutes(5)));
    return received;
}

// Holds the worker's frame delay after each progress message until the test
// lets that frame go, so what the test sends on a message reaches the worker
// while the bars after it remain. The wake-up is posted to the worker's
// thread after anything the test sent it before, so the worker takes those
// first; a frame let go before the worker waits for it is not waited for,
// and the worker's turn of its event loop before the next bar takes them.
class HeldFrames final : public Clock {
public:
    qint64 nowMs() const override { return m_system.nowMs(); }
    qint64 nowMicros() const override { return m_system.nowMicros(); }
    using Clock::sleep;
    QCoro::Task<> sleep(std::chrono::milliseconds, SleepCancel &cancel) override
    {
        if (cancel.isCancelled())
            co_return;
        AsyncEvent released;
        QObject here;
        {
            const std::lock_guard lock(m_mutex);
            if (m_letGo > 0) {
                --m_letGo;
                co_return;
            }
            m_wake = [&] {
                QMetaObject::invokeMethod(
                    &here, [&] { released.set(); }, Qt::QueuedConnection);
            };
        }
        cancel.setWake([&] { released.set(); });
        co_await released.wait();
        cancel.setWake({});
        const std::lock_guard lock(m_mutex);
        m_wake = {}; // a cancel ended the wait before the test let it go
    }

    // From the test's thread: the frame the worker waits in, or its next one, goes.
    void letOneGo()
    {
        const std::lock_guard lock(m_mutex);
        if (m_wake)
            std::exchange(m_wake, {})();
        else
            ++m_letGo;
    }

private:
    SystemClock m_system;
    std::mutex m_mutex;
    int m_letGo = 0;
    std::function<void()> m_wake;
};

// A run through the worker whose frames each wait for the test: the clock is
// the held frames' while it lasts, and the worker's service ends before the
// clock it slept on is put back.
struct HeldFrameRun {
    explicit HeldFrameRun(const QString &templateId) : request(templateRequest(templateId))
    {
        request.enableReplayControl = true;
        request.progressFrameDelayMs = 1;
    }

    BlueprintBacktestReplayRequest request;
    std::shared_ptr<HeldFrames> frames = std::make_shared<HeldFrames>();
    std::shared_ptr<Clock> previousClock = Clock::install(frames);
    QScopeGuard<std::function<void()>> restoreClock{[this] { Clock::install(previousClock); }};
    BlueprintBacktestIsolateService service;
};

} // namespace

TEST(BacktestChartWatching, AChartShownLateGetsTheSceneOfAWatchedRunAndARunEndingHiddenSaysItHasNone)
{
    const Received watched = replay({});
    ASSERT_GT(watched.sceneItems(), 20) << "the template drew nothing to compare";
    ASSERT_FALSE(watched.fills.isEmpty());

    struct Case {
        const char *name;
        std::function<bool(qint64)> shown;
        // No message changes the scene before this bar.
        qint64 firstSceneUpdate;
        // Hidden at the end: no bar after it was hidden builds or sends the scene.
        bool endsHidden;
    };
    const QList<Case> cases = {
        {"hidden, then shown mid-run", [](qint64 bar) { return bar >= 500; }, 500, false},
        {"hidden throughout", [](qint64) { return false; }, kBars, true},
        {"shown, hidden, shown again", [](qint64 bar) { return bar < 300 || bar >= 800; }, 0, false},
        {"shown, then hidden to the end", [](qint64 bar) { return bar < 300; }, 0, true},
    };
    for (const Case &run : cases) {
        SCOPED_TRACE(run.name);
        const Received received = replay(run.shown);
        EXPECT_EQ(received.fills, watched.fills) << "the chart changed the trades";
        EXPECT_EQ(received.sceneMissing, run.endsHidden);
        if (run.endsHidden) {
            EXPECT_LT(received.sceneItems(), watched.sceneItems()) << "a hidden chart's scene was built";
            EXPECT_TRUE(received.sceneUpdates.isEmpty() || received.sceneUpdates.last() <= 300)
                << "a hidden chart was sent its scene";
        } else {
            EXPECT_EQ(received.scene(), watched.scene()) << "the scene misses what was drawn while hidden";
        }
        if (!received.sceneUpdates.isEmpty())
            EXPECT_GE(received.sceneUpdates.first(), run.firstSceneUpdate) << "a hidden run built its scene";
    }

    // A run no chart can ever show builds no scene at all.
    BlueprintBacktestReplayRequest request = templateRequest(kBreakout);
    request.chartWatching = false;
    Received unwatched;
    BlueprintBacktestReplay::Hooks hooks;
    hooks.onProgress = [&](BlueprintBacktestReplayProgress progress) -> QCoro::Task<> {
        unwatched.take(progress);
        co_return;
    };
    unwatched.finish(testing_support::runTask(BlueprintBacktestReplay::run(request, hooks), std::chrono::minutes(5)));
    EXPECT_EQ(unwatched.fills, watched.fills);
    EXPECT_TRUE(unwatched.sceneUpdates.isEmpty());
    EXPECT_EQ(unwatched.sceneItems(), 0);
}

// A run whose chart stays hidden builds no scene and replays no bar: every
// template ends with the state (statistics, positions, the rest) of the run
// watched from its first bar, but for the scene, which it says is missing.
TEST(BacktestChartWatching, EveryTemplateHiddenToTheEndFinishesWithTheWatchedRunsStateButItsScene)
{
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        SCOPED_TRACE(builtIn.id.toStdString());
        const Received watched = replay({}, builtIn.id);
        const Received hidden = replay([](qint64) { return false; }, builtIn.id);
        ASSERT_FALSE(watched.scene().isEmpty()) << "the template drew nothing to compare";
        QMap<QString, QCborValue> watchedState = watched.byKey();
        watchedState.remove(kSceneKey);
        EXPECT_EQ(hidden.byKey(), watchedState);
        EXPECT_EQ(hidden.fills, watched.fills);
        EXPECT_TRUE(hidden.sceneMissing);
        EXPECT_FALSE(watched.sceneMissing);
        EXPECT_EQ(hidden.sceneUpdates, QList<qint64>()) << "a progress message carried a hidden chart's scene";
    }
}

// Through the worker: a run started with its chart hidden builds no scene
// until the caller shows the chart, then sends the whole scene. Each frame
// waits for the test, so the chart is shown while bars remain.
TEST(BacktestChartWatching, TheWorkerFollowsTheChartShownAndHiddenWhileItRuns)
{
    const Received watched = replay({});
    HeldFrameRun run(kBreakout);
    run.request.chartWatching = false;
    BlueprintBacktestIsolateService &service = run.service;
    Received received;
    bool shown = false;
    const BlueprintBacktestReplayResponse response =
        testing_support::runTask(service.runReplay(run.request,
                                                   [&](const BlueprintBacktestReplayProgress &progress) {
                                                       received.take(progress);
                                                       if (!shown && progress.processedBars >= 200) {
                                                           shown = true;
                                                           service.setChartWatching(true);
                                                       }
                                                       run.frames->letOneGo();
                                                   }),
                                 std::chrono::minutes(5));
    received.finish(response);
    ASSERT_TRUE(shown);
    ASSERT_FALSE(received.sceneUpdates.isEmpty());
    EXPECT_GT(received.sceneUpdates.first(), 200) << "the scene was built while no chart showed the run";
    EXPECT_EQ(received.scene(), watched.scene());
    EXPECT_EQ(received.fills, watched.fills);
}

// Through the worker: what the caller's fold drops of the scene is handed
// back to the worker, which lets go of it between its slices of bars (each
// frame is held longer than a slice, so a slice has ended when the worker
// goes on), and nothing of it outlives the run. The caller's scene is the
// one a fold that frees what it drops makes.
TEST(BacktestChartWatching, WhatTheFoldDropsIsLetGoOfByTheWorkerAndTheSceneStaysTheSame)
{
    const Received plain = replay({}, kRange);
    HeldFrameRun run(kRange);
    BlueprintBacktestIsolateService &service = run.service;
    Received received;
    std::weak_ptr<BlueprintBacktestReplayLeftovers> leftovers;
    qsizetype handed = 0;
    bool handedLast = false;
    int letGoBefore = 0;
    int heldStill = 0;
    const auto fold = [&](const BlueprintBacktestReplayProgress &progress) {
        ASSERT_TRUE(progress.leftovers);
        if (handedLast)
            ++(progress.leftovers->isEmpty() ? letGoBefore : heldStill);
        QList<QCborValue> dropped;
        received.take(progress, &dropped);
        handed += dropped.size();
        handedLast = !dropped.isEmpty();
        progress.leftovers->hand(std::move(dropped));
        leftovers = progress.leftovers;
        std::this_thread::sleep_for(BlueprintBacktestReplay::kSlice + std::chrono::milliseconds(5));
        run.frames->letOneGo();
    };
    received.finish(testing_support::runTask(service.runReplay(run.request, fold), std::chrono::minutes(5)));
    EXPECT_GT(handed, 0) << "the fold dropped nothing: the test shows nothing";
    EXPECT_GT(letGoBefore, 0);
    EXPECT_EQ(heldStill, 0) << "items handed back were still held at the next message";
    EXPECT_TRUE(testing_support::waitUntil([&] { return !service.hasWorkerThreads(); }));
    EXPECT_TRUE(leftovers.expired()) << "what the fold dropped outlived the run";
    EXPECT_EQ(received.scene(), plain.scene());
    EXPECT_EQ(received.fills, plain.fills);
}

namespace {

QCborMap layerOf(const QCborMap &scene, const QString &layerId)
{
    for (const QCborValue &layer : scene.value(QStringLiteral("layers")).toArray())
        if (layer.toMap().value(QStringLiteral("id")) == QCborValue(layerId))
            return layer.toMap();
    return QCborMap();
}

// The layer as the run's own document holds it after its first `bars` bars.
QCborMap layerDrawnBy(const BlueprintBacktestReplayRequest &request, qint64 bars, const QString &layerId)
{
    BlueprintBacktestReplayRequest document = request;
    document.emitProgress = false;
    document.replayBars = bars;
    return layerOf(testing_support::runTask(BlueprintBacktestReplay::run(document), std::chrono::minutes(5))
                       .finalRuntimeState.value(kSceneKey)
                       .toMap(),
                   layerId);
}

} // namespace

// The plots' points travel as times and values beside the scene patch and
// become the scene's maps where the receiver folds them: after every
// message the receiver's plots are those the bars so far drew into the run's
// own document, also when more points than two plots keep pass between
// two messages (the run keeps only the newest it would show).
TEST(BacktestChartWatching, ThePlotsPointsAMessageCarriesAsTheyAreFoldIntoThePlotsTheBarsDrew)
{
    const QString trend = QStringLiteral("tpl_simple_trend_trading");
    struct Case {
        const char *name;
        int bars;
        qint64 chunk;
    };
    const QList<Case> cases = {
        {"a message every 50 bars", 1200, 50},
        {"a message every bar", 150, 1},
        // The first message carries the whole scene, the next ones more points than two plots keep.
        {"more than two plots' worth of points between messages", 39'000, 13'000},
    };
    const QString plots = QStringLiteral("plots");
    for (const Case &run : cases) {
        SCOPED_TRACE(run.name);
        const BacktestCandles bars(run.bars);
        const BlueprintBacktestReplayRequest request = templateReplayRequest(trend, bars, run.chunk).value();
        Received received;
        // The receiver's plots after each message, by the bars replayed.
        QList<std::pair<qint64, QCborMap>> plotsByBar;
        qsizetype pointsCarried = 0;
        BlueprintBacktestReplay::Hooks hooks;
        hooks.onProgress = [&](BlueprintBacktestReplayProgress progress) -> QCoro::Task<> {
            for (const BlueprintRuntimeChartScene::HeldPointTail &tail : progress.pointTails)
                pointsCarried += qsizetype(tail.points.size());
            received.take(progress);
            plotsByBar.append({progress.processedBars, layerOf(received.scene(), plots)});
            co_return;
        };
        received.finish(
            testing_support::runTask(BlueprintBacktestReplay::run(request, hooks), std::chrono::minutes(5)));
        ASSERT_GE(plotsByBar.size(), 2);
        EXPECT_GT(pointsCarried, 0) << "no message carried points as they are";
        // The first message's, one in the middle and the last one's.
        for (const qsizetype at : {qsizetype(0), plotsByBar.size() / 2, plotsByBar.size() - 1}) {
            const auto &[replayed, shown] = plotsByBar.at(at);
            SCOPED_TRACE(replayed);
            const QCborMap drawn = layerDrawnBy(request, replayed, plots);
            ASSERT_FALSE(drawn.value(QStringLiteral("nodes")).toArray().isEmpty()) << "the run drew no plot";
            EXPECT_EQ(shown, drawn);
        }
        EXPECT_EQ(layerOf(received.scene(), plots), plotsByBar.last().second);
    }
}

// A fill's band travels as it changed: the times of the receiver's points
// it keeps and the points after them. After every message the receiver's
// fill is the one the bars so far drew into the run's own document, also
// after a redo that cut the band's tail and when more bars than a band
// keeps pass between two messages.
TEST(BacktestChartWatching, TheFillsBandAMessageCarriesAsItChangedFoldsIntoTheBandTheBarsDrew)
{
    const QString trend = QStringLiteral("tpl_simple_trend_trading");
    const QString fill = QStringLiteral("fill");
    struct Case {
        const char *name;
        int bars;
        qint64 chunk;
    };
    const QList<Case> cases = {
        {"a message every 50 bars", 1200, 50},
        {"a message every bar", 150, 1},
        // The first message carries the whole scene, the next ones more bars than a band keeps.
        {"more than a band's worth of bars between messages", 26'000, 13'000},
    };
    qsizetype cutsCarried = 0;
    for (const Case &run : cases) {
        SCOPED_TRACE(run.name);
        const BacktestCandles bars(run.bars);
        const BlueprintBacktestReplayRequest request = templateReplayRequest(trend, bars, run.chunk).value();
        Received received;
        // The receiver's fill after each message, by the bars replayed, and whether the message cut its tail.
        struct Seen {
            qint64 replayed = 0;
            QCborMap fills;
            bool cut = false;
        };
        QList<Seen> seen;
        qsizetype bandsCarried = 0;
        BlueprintBacktestReplay::Hooks hooks;
        hooks.onProgress = [&](BlueprintBacktestReplayProgress progress) -> QCoro::Task<> {
            bool cut = false;
            for (const BlueprintRuntimeChartScene::HeldBandTail &tail : progress.bandTails) {
                ++bandsCarried;
                cut = cut || tail.cutFrom != std::numeric_limits<qint64>::max();
            }
            received.take(progress);
            seen.append({progress.processedBars, layerOf(received.scene(), fill), cut});
            co_return;
        };
        received.finish(
            testing_support::runTask(BlueprintBacktestReplay::run(request, hooks), std::chrono::minutes(5)));
        ASSERT_GE(seen.size(), 2);
        EXPECT_GT(bandsCarried, 0) << "no message carried a band as it changed";
        // The first message's, one in the middle, the last one's and the first that cut the band.
        QList<qsizetype> checked = {0, seen.size() / 2, seen.size() - 1};
        const auto firstCut = std::find_if(seen.begin(), seen.end(), [](const Seen &at) { return at.cut; });
        if (firstCut != seen.end()) {
            checked << qsizetype(firstCut - seen.begin());
            ++cutsCarried;
        }
        for (const qsizetype at : checked) {
            const Seen &message = seen.at(at);
            SCOPED_TRACE(message.replayed);
            const QCborMap drawn = layerDrawnBy(request, message.replayed, fill);
            ASSERT_FALSE(drawn.value(QStringLiteral("nodes")).toArray().isEmpty()) << "the run drew no fill";
            EXPECT_EQ(message.fills, drawn);
        }
        EXPECT_EQ(layerOf(received.scene(), fill), seen.last().fills);
    }
    EXPECT_GT(cutsCarried, 0) << "no run cut a band's tail";
}

// Two changes of a band joined change it as the two do in turn: the times
// kept narrow to those both keep, and the first's new points go where the
// second cuts them.
TEST(BacktestChartWatching, TwoChangesOfABandJoinedChangeItAsTheTwoInTurn)
{
    using Tail = BlueprintRuntimeChartScene::HeldBandTail;
    constexpr qint64 kAll = std::numeric_limits<qint64>::min();
    constexpr qint64 kNone = std::numeric_limits<qint64>::max();
    const auto tail = [](qint64 keepFrom, qint64 cutFrom, QList<qint64> times) {
        Tail made{.layerId = QStringLiteral("fill"),
                  .nodeId = QStringLiteral("f"),
                  .keepFrom = keepFrom,
                  .cutFrom = cutFrom};
        for (const qint64 time : times)
            made.points.push_back({time, double(time) + 0.5, double(-time)});
        return made;
    };
    const auto timesOf = [](const QCborArray &band) {
        QList<qint64> times;
        for (const QCborValue &point : band)
            times << point.toMap().value(QStringLiteral("anchor")).toMap().value(QStringLiteral("value")).toInteger();
        return times;
    };
    struct Case {
        const char *name;
        Tail first;
        Tail second;
        QList<qint64> times;
    };
    // The band before both holds the times 1 to 5.
    const QList<Case> cases = {
        {"both append", tail(1, kNone, {6, 7}), tail(1, kNone, {8}), {1, 2, 3, 4, 5, 6, 7, 8}},
        {"the second redoes the first's newest", tail(1, kNone, {6, 7}), tail(1, 7, {7, 8}), {1, 2, 3, 4, 5, 6, 7, 8}},
        {"the second cuts into the band before", tail(1, kNone, {6}), tail(1, 4, {4, 9}), {1, 2, 3, 4, 9}},
        {"the first cuts, the second drops the head", tail(1, 5, {5, 6}), tail(3, kNone, {7}), {3, 4, 5, 6, 7}},
        {"the second drops past the first's points", tail(2, kNone, {6, 7}), tail(7, kNone, {8}), {7, 8}},
        {"the first empties the band", tail(kNone, kAll, {}), tail(kNone, kNone, {}), {}},
        {"the first made anew, the second appends", tail(10, kAll, {10, 11}), tail(10, kNone, {12}), {10, 11, 12}},
        {"the second keeps the middle of the first's points",
         tail(1, kNone, {6, 7, 8, 9}),
         tail(7, 9, {9, 10}),
         {7, 8, 9, 10}},
    };
    for (const Case &change : cases) {
        SCOPED_TRACE(change.name);
        QCborArray band;
        BlueprintRuntimeChartScene::applyBandTail(band, tail(kAll, kNone, {1, 2, 3, 4, 5}));
        QCborArray inTurn = band;
        BlueprintRuntimeChartScene::applyBandTail(inTurn, change.first);
        BlueprintRuntimeChartScene::applyBandTail(inTurn, change.second);
        Tail joined = change.first;
        BlueprintRuntimeChartScene::joinBandTails(joined, change.second);
        QCborArray atOnce = band;
        BlueprintRuntimeChartScene::applyBandTail(atOnce, joined);
        EXPECT_EQ(timesOf(inTurn), change.times);
        EXPECT_EQ(atOnce, inTurn);
    }
}
