#include "strategy/backtest/blueprint_backtest_isolate_service.h"

#include "tests/strategy/runtime_test_support.h"
#include "tests/support/task_runner.h"

#include <QCborArray>
#include <QTimer>

using testing_support::runTask;
using testing_support::waitUntil;

namespace {

constexpr qint64 kFirstBarMs = 1'700'000'000'000;

// The fixture strategy (a market order on every bar) over `bars` one-minute
// bars of ETHUSDT at `closes` (100 when shorter), with an optional seed position.
BlueprintBacktestReplayRequest replayRequest(int bars, qint64 chunk, QList<double> closes = {})
{
    static const CompiledBlueprintPtr compiled = compileFixture(QStringLiteral("valid_strategy"));
    QCborArray opens, series, times;
    BlueprintBacktestReplayRequest request;
    for (int bar = 0; bar < bars; ++bar) {
        const double close = bar < closes.size() ? closes.at(bar) : 100.0 + bar;
        opens.append(close);
        series.append(close);
        times.append(kFirstBarMs + bar * 60'000);
        request.timeline.append(kFirstBarMs + bar * 60'000);
    }
    request.compiled = *compiled;
    request.runtimeSeed = {{QStringLiteral("context.symbol"), QStringLiteral("ETHUSDT")},
                           {QStringLiteral("backtest.enabled"), true},
                           {QStringLiteral("backtest.initialCapital"), 1000},
                           {QStringLiteral("backtest.interval"), QStringLiteral("1m")},
                           {QStringLiteral("backtest.open.ETHUSDT"), opens},
                           {QStringLiteral("backtest.series.ETHUSDT"), series},
                           {QStringLiteral("backtest.time.ETHUSDT"), times}};
    request.replayBars = bars;
    request.emitProgress = true;
    request.progressChunkBars = chunk;
    request.enableReplayControl = true;
    return request;
}

struct ProgressLog {
    QList<BlueprintBacktestReplayProgress> messages;

    BlueprintBacktestIsolateService::ProgressCallback callback()
    {
        return [this](const BlueprintBacktestReplayProgress &progress) { messages.append(progress); };
    }
    QList<qint64> processed() const
    {
        QList<qint64> bars;
        for (const BlueprintBacktestReplayProgress &progress : messages)
            bars.append(progress.processedBars);
        return bars;
    }
};

// Counts turns of the caller's event loop while a replay is under way.
struct LoopTicker {
    QTimer timer;
    int ticks = 0;
    LoopTicker()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] { ++ticks; });
        timer.start(1);
    }
};

// A started replay whose outcome is kept for the test to inspect.
struct StartedReplay {
    bool finished = false;
    std::optional<BlueprintBacktestReplayResponse> response;
    std::exception_ptr failure;
    QCoro::Task<> task;

    StartedReplay(BlueprintBacktestIsolateService &service, BlueprintBacktestReplayRequest request,
                  BlueprintBacktestIsolateService::ProgressCallback onProgress = {})
        : task(run(service, std::move(request), std::move(onProgress)))
    {
    }

    QCoro::Task<> run(BlueprintBacktestIsolateService &service, BlueprintBacktestReplayRequest request,
                      BlueprintBacktestIsolateService::ProgressCallback onProgress)
    {
        try {
            response = co_await service.runReplay(std::move(request), std::move(onProgress));
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
    }

    bool cancelled() const
    {
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const BlueprintBacktestCancelledException &) {
            return true;
        } catch (...) {
        }
        return false;
    }
};

} // namespace

class BlueprintBacktestReplayWorkerTest : public ::testing::Test {
protected:
    void SetUp() override { useEnglishTexts(); }

    BlueprintBacktestIsolateService service;
    ProgressLog log;
};

TEST_F(BlueprintBacktestReplayWorkerTest, ProgressArrivesPerChunkAndEndsWithTheLastBar)
{
    struct Case {
        qint64 chunk;
        QList<qint64> processed;
    };
    const Case cases[] = {{4, {4, 8, 10}}, {0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, {-3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chunk);
        ProgressLog progress;
        const BlueprintBacktestReplayResponse response = runTask(
            service.runReplay(replayRequest(10, c.chunk), progress.callback()));
        EXPECT_EQ(progress.processed(), c.processed);
        qint64 lastBar = -1;
        for (const BlueprintBacktestReplayProgress &message : progress.messages) {
            EXPECT_EQ(message.totalBars, 10);
            for (const BlueprintRuntimeExecuteResult &result : message.results) {
                EXPECT_GT(result.barIndex, lastBar);
                EXPECT_FALSE(result.orderIntents.isEmpty());
                EXPECT_TRUE(result.nextRuntimeState.isEmpty());
                lastBar = result.barIndex;
            }
        }
        EXPECT_EQ(lastBar, 9);
        EXPECT_TRUE(response.results.isEmpty());
        // The final state repeats the last progress message's statistics.
        const QCborMap &last = progress.messages.last().runtimeStateDelta;
        EXPECT_EQ(response.finalRuntimeState.value(QStringLiteral("stats.equity")),
                  last.value(QStringLiteral("stats.equity")));
        EXPECT_EQ(last.value(QStringLiteral("backtest.index")).toInteger(), 9);
        EXPECT_TRUE(last.value(QStringLiteral("stats.totalFees")).toDouble() > 0);
        EXPECT_FALSE(service.isRunning());
    }
}

TEST_F(BlueprintBacktestReplayWorkerTest, PauseBeforeTheHandleIsKnownHoldsTheFirstBarUntilResumed)
{
    LoopTicker ticker;
    service.pauseReplay();
    StartedReplay replay(service, replayRequest(10, 1), log.callback());

    // The worker is held before its first bar while the caller's loop keeps turning.
    ASSERT_TRUE(waitUntil([&] { return ticker.ticks >= 5; }));
    EXPECT_TRUE(log.messages.isEmpty());
    EXPECT_FALSE(replay.finished);

    // A second run is refused and leaves the first untouched.
    try {
        runTask(service.runReplay(replayRequest(3, 1)));
        ADD_FAILURE() << "second run started";
    } catch (const BlueprintBacktestReplayError &error) {
        EXPECT_STREQ(error.what(), "已有回测任务正在执行，无法重复启动。");
    }

    service.resumeReplay();
    ASSERT_TRUE(waitUntil([&] { return replay.finished; }));
    ASSERT_FALSE(replay.failure);
    EXPECT_EQ(log.processed().size(), 10);
}

TEST_F(BlueprintBacktestReplayWorkerTest, PausingAndResumingDoesNotChangeTheOutcome)
{
    const BlueprintBacktestReplayResponse plain = runTask(service.runReplay(replayRequest(12, 1)));

    StartedReplay replay(service, replayRequest(12, 1), [&](const BlueprintBacktestReplayProgress &progress) {
        log.messages.append(progress);
        if (progress.processedBars == 3)
            service.pauseReplay();
    });
    ASSERT_TRUE(waitUntil([&] { return !log.messages.isEmpty() && log.messages.last().processedBars >= 3; }));
    service.resumeReplay();
    ASSERT_TRUE(waitUntil([&] { return replay.finished; }));
    ASSERT_FALSE(replay.failure);
    EXPECT_EQ(log.processed().last(), 12);
    EXPECT_EQ(replay.response->finalRuntimeState, plain.finalRuntimeState);
}

TEST_F(BlueprintBacktestReplayWorkerTest, CancelWhilePausedOrStartingFailsTheRunAndSendsNothingMore)
{
    for (const bool beforeHandle : {true, false}) {
        SCOPED_TRACE(beforeHandle);
        ProgressLog progress;
        service.pauseReplay();
        StartedReplay replay(service, replayRequest(10, 1), progress.callback());
        int turns = 0;
        if (!beforeHandle)
            waitUntil([&] { return ++turns >= 20; });
        service.cancelReplay();
        ASSERT_TRUE(waitUntil([&] { return replay.finished; }));
        EXPECT_TRUE(replay.cancelled());
        EXPECT_FALSE(service.isRunning());
        ASSERT_TRUE(waitUntil([&] { return !service.hasWorkerThreads(); }));
        EXPECT_TRUE(progress.messages.isEmpty());
    }
}

TEST_F(BlueprintBacktestReplayWorkerTest, MessagesOfACancelledRunAreDropped)
{
    BlueprintBacktestReplayRequest request = replayRequest(30, 1);
    request.enableReplayControl = false;
    StartedReplay replay(service, request, [&](const BlueprintBacktestReplayProgress &progress) {
        log.messages.append(progress);
        if (progress.processedBars == 2)
            service.cancelReplay();
    });
    ASSERT_TRUE(waitUntil([&] { return replay.finished && !service.hasWorkerThreads(); }));
    EXPECT_TRUE(replay.cancelled());
    EXPECT_EQ(log.processed(), (QList<qint64>{1, 2}));

    // The service takes the next run.
    EXPECT_EQ(runTask(service.runReplay(replayRequest(2, 1))).finalRuntimeState.value(QStringLiteral("backtest.index")),
              1);
}

TEST_F(BlueprintBacktestReplayWorkerTest, StopsAtTheLiquidationBar)
{
    BlueprintBacktestReplayRequest request = replayRequest(10, 4, {100, 100, 250, 250});
    request.runtimeSeed.insert(QStringLiteral("position.ETHUSDT.qty"), -100.0);
    request.runtimeSeed.insert(QStringLiteral("position.ETHUSDT.avgPrice"), 100.0);
    const BlueprintBacktestReplayResponse response = runTask(service.runReplay(request, log.callback()));
    ASSERT_EQ(log.processed(), (QList<qint64>{3}));
    EXPECT_EQ(log.messages.front().totalBars, 10);
    EXPECT_TRUE(response.finalRuntimeState.value(QStringLiteral("stats.liquidated")).isTrue());
    EXPECT_EQ(response.finalRuntimeState.value(QStringLiteral("backtest.index")).toInteger(), 2);
}

TEST_F(BlueprintBacktestReplayWorkerTest, EdgesOfTheRequest)
{
    // No bars: no tick, no progress, the compact seed.
    BlueprintBacktestReplayRequest empty = replayRequest(5, 1);
    empty.startIndex = 5;
    BlueprintBacktestReplayResponse response = runTask(service.runReplay(empty, log.callback()));
    EXPECT_TRUE(log.messages.isEmpty());
    EXPECT_TRUE(response.results.isEmpty());
    EXPECT_TRUE(response.finalRuntimeState.value(QStringLiteral("stats.totalFees")).isNull());

    // Without progress the response holds every kept result and the whole state.
    BlueprintBacktestReplayRequest quiet = replayRequest(5, 1);
    quiet.emitProgress = false;
    response = runTask(service.runReplay(quiet, log.callback()));
    EXPECT_TRUE(log.messages.isEmpty());
    EXPECT_EQ(response.results.size(), 5);
    EXPECT_TRUE(response.finalRuntimeState.contains(QStringLiteral("backtest.series.ETHUSDT")));

    // A start below 0 fails in the worker; the service is idle afterwards.
    BlueprintBacktestReplayRequest broken = replayRequest(5, 1);
    broken.startIndex = -1;
    EXPECT_THROW(runTask(service.runReplay(broken)), BlueprintBacktestReplayError);
    EXPECT_FALSE(service.isRunning());
}

TEST(BlueprintBacktestReplayControlDispatch, SendsEachWantedStateOnce)
{
    using Dispatch = BlueprintBacktestReplayControlDispatch;
    struct Case {
        const char *steps; // p = pause, r = resume, h = the handle arrives
        QStringList sent;
    };
    const Case cases[] = {
        {"hpp", {QStringLiteral("pause")}},
        {"hr", {}},
        {"hprp", {QStringLiteral("pause"), QStringLiteral("resume"), QStringLiteral("pause")}},
        {"pph", {QStringLiteral("pause")}},
        // A resume the worker never needed still goes out once the handle is known.
        {"prh", {QStringLiteral("resume")}},
        {"prph", {QStringLiteral("pause")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.steps);
        Dispatch dispatch;
        QStringList sent;
        for (const char *step = c.steps; *step; ++step) {
            const std::optional<QString> message = *step == 'p'   ? dispatch.pause()
                                                   : *step == 'r' ? dispatch.resume()
                                                                  : dispatch.handleReady();
            if (message)
                sent.append(*message);
        }
        EXPECT_EQ(sent, c.sent);
    }
}

TEST(BlueprintBacktestReplayMessages, RequestRoundTripsAndReadsStrictly)
{
    BlueprintBacktestReplayRequest request = replayRequest(3, 5);
    request.startIndex = 1;
    request.progressFrameDelayMs = 14;
    const BlueprintBacktestReplayRequest read = BlueprintBacktestReplayRequest::fromJson(request.toJson());
    EXPECT_EQ(read.toJson(), request.toJson());
    EXPECT_EQ(request.toJson().keys().first().toString(), QStringLiteral("compiled"));

    QCborMap json = request.toJson();
    json.insert(QStringLiteral("timeline"), QCborArray{1.9, 2});
    json.insert(QStringLiteral("emitProgress"), 1);
    const BlueprintBacktestReplayRequest lenient = BlueprintBacktestReplayRequest::fromJson(json);
    EXPECT_EQ(lenient.timeline, (QList<qint64>{1, 2}));
    EXPECT_FALSE(lenient.emitProgress);
    json.insert(QStringLiteral("timeline"), QCborArray{QStringLiteral("x")});
    EXPECT_THROW(BlueprintBacktestReplayRequest::fromJson(json), BlueprintJsonTypeError);
    json.insert(QStringLiteral("timeline"), QCborArray{});
    json.insert(QStringLiteral("startIndex"), QStringLiteral("1"));
    EXPECT_THROW(BlueprintBacktestReplayRequest::fromJson(json), BlueprintJsonTypeError);
}

// A request without the flag (an older sender) keeps the chart; only an explicit false drops the scene work.
TEST(BlueprintBacktestReplayMessages, ChartWatchingDefaultsToTrue)
{
    BlueprintBacktestReplayRequest request = replayRequest(3, 5);
    request.chartWatching = false;
    EXPECT_FALSE(BlueprintBacktestReplayRequest::fromJson(request.toJson()).chartWatching);
    QCborMap json = request.toJson();
    json.remove(QStringLiteral("chartWatching"));
    EXPECT_TRUE(BlueprintBacktestReplayRequest::fromJson(json).chartWatching);
    json.insert(QStringLiteral("chartWatching"), 0);
    EXPECT_TRUE(BlueprintBacktestReplayRequest::fromJson(json).chartWatching);
}
