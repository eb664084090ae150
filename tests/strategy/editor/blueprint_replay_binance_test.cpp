#include "strategy/editor/blueprint_controller.h"

#include "strategy/templates/blueprint_template_library.h"
#include "tests/exchanges/binance/binance_test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <cmath>

namespace {

using namespace binance_test;

constexpr qint64 kStep = 15 * 60 * 1000;

// Binance kline rows for the asked window: [open time, "open", "high", "low",
// "close", "volume", close time, …], as the exchange documents them.
QByteArray klinePage(const RecordedHttpRequest &request)
{
    const QUrlQuery query = request.query();
    const qint64 start = query.queryItemValue(QStringLiteral("startTime")).toLongLong();
    const qint64 end = query.queryItemValue(QStringLiteral("endTime")).toLongLong();
    const int limit = query.queryItemValue(QStringLiteral("limit")).toInt();
    QByteArray body = "[";
    int rows = 0;
    for (qint64 t = start; t <= end && rows < limit; t += kStep, ++rows) {
        const double price = 30000 + 400 * std::sin(double(t / kStep) / 15.0);
        if (rows)
            body += ',';
        body += QStringLiteral("[%1,\"%2\",\"%3\",\"%4\",\"%5\",\"12.5\",%6,\"0\",10,\"6\",\"0\",\"0\"]")
                    .arg(t)
                    .arg(price, 0, 'f', 2)
                    .arg(price + 30, 0, 'f', 2)
                    .arg(price - 30, 0, 'f', 2)
                    .arg(price + 5, 0, 'f', 2)
                    .arg(t + kStep - 1)
                    .toUtf8();
    }
    return body + "]";
}

class ReplayOnBinance : public BinanceHarness {
protected:
    void SetUp() override
    {
        BinanceHarness::SetUp();
        for (const char *path : {"/fapi/v1/klines", "/api/v3/klines"})
            rest.handle("GET", QString::fromLatin1(path),
                        [](const RecordedHttpRequest &request) { return ScriptedHttpReply::json(klinePage(request)); });
        mounts = std::make_unique<BlueprintTradeMountService>(data.filePath(QStringLiteral("blueprint")));
        runtime = std::make_unique<BlueprintLiveRuntimeManager>(*mounts);
        controller = std::make_unique<BlueprintController>(*runtime, *mounts,
                                                           BlueprintController::Options{.dataFolder = data.path()});
        run(controller->ensureBlueprintWorkspaceLoaded());
        const auto created = run(
            controller->files().createBlueprint(QStringLiteral("Grid"),
                                                BlueprintTemplateLibrary::buildDemoGridTradingTemplate()));
        ASSERT_TRUE(created);
        blueprintId = created->id();
    }
    void TearDown() override
    {
        controller.reset();
        runtime.reset();
        mounts.reset();
        BinanceHarness::TearDown();
    }

    int klineRequests() const
    {
        return requestsTo("GET", QStringLiteral("/fapi/v1/klines")).size()
               + requestsTo("GET", QStringLiteral("/api/v3/klines")).size();
    }

    QTemporaryDir data;
    std::unique_ptr<BlueprintTradeMountService> mounts;
    std::unique_ptr<BlueprintLiveRuntimeManager> runtime;
    std::unique_ptr<BlueprintController> controller;
    QString blueprintId;
};

} // namespace

// The grid template over two pages of Binance candles; the second run is
// served from the cache without a request.
TEST_F(ReplayOnBinance, GridTemplateReplaysBinancePagesAndThenTheCache)
{
    const qint64 start = kNowMs - 30LL * 24 * 3600 * 1000;
    const qint64 firstPage = start - start % (kStep * BlueprintRunDriver::kCandlePage);
    const qint64 end = firstPage + 1200 * kStep;
    run(controller->runs().runBacktestReplay(QStringLiteral("BTCUSDT"), start, end));
    EXPECT_EQ(klineRequests(), 2);
    const auto sent = rest.requests();
    bool sawPage = false;
    for (const RecordedHttpRequest &request : sent)
        if (request.path.endsWith(QLatin1String("/klines"))) {
            EXPECT_EQ(request.query().queryItemValue(QStringLiteral("interval")), QStringLiteral("15m"));
            EXPECT_EQ(request.query().queryItemValue(QStringLiteral("symbol")), QStringLiteral("BTCUSDT"));
            sawPage = true;
        }
    EXPECT_TRUE(sawPage);
    const BlueprintRuntimeState state = controller->runs().runtimeStateViewForBlueprint(blueprintId);
    EXPECT_FALSE(state.value(QStringLiteral("backtest.close.BTCUSDT")).toArray().isEmpty());
    EXPECT_EQ(QDir(controller->runs().candleCacheDirectory()).entryList(QDir::Files).size(), 2);

    run(controller->runs().runBacktestReplay(QStringLiteral("BTCUSDT"), start, end));
    EXPECT_EQ(klineRequests(), 2);
}

// While the first page hangs on the exchange, the stop ends the run at once:
// the progress shows the pages needed, no further request goes out and
// nothing is cached; the driver can run again afterwards.
TEST_F(ReplayOnBinance, AStopEndsAHangingDownloadAtOnce)
{
    rest.handle("GET", QStringLiteral("/fapi/v1/klines"), [](const RecordedHttpRequest &) {
        ScriptedHttpReply stall;
        stall.action = ScriptedHttpReply::Action::stall;
        return stall;
    });
    const qint64 start = kNowMs - 30LL * 24 * 3600 * 1000;
    const qint64 firstPage = start - start % (kStep * BlueprintRunDriver::kCandlePage);
    const qint64 end = firstPage + 1200 * kStep;
    bool finished = false;
    const auto replay = [&]() -> QCoro::Task<> {
        co_await controller->runs().runBacktestReplay(QStringLiteral("BTCUSDT"), start, end);
        finished = true;
    };
    auto running = replay();
    ASSERT_TRUE(testing_support::waitUntil([&] { return klineRequests() == 1; }));
    EXPECT_TRUE(controller->runs().backtestReplayRunning());
    EXPECT_EQ(controller->runs().backtestDataProgress(), qMakePair(0, 2));
    run(controller->runs().stopToolbarExecution());
    ASSERT_TRUE(testing_support::waitUntil([&] { return finished; }));
    EXPECT_FALSE(controller->runs().backtestReplayRunning());
    EXPECT_EQ(klineRequests(), 1);
    EXPECT_TRUE(QDir(controller->runs().candleCacheDirectory()).entryList(QDir::Files).isEmpty());

    rest.handle("GET", QStringLiteral("/fapi/v1/klines"),
                [](const RecordedHttpRequest &request) { return ScriptedHttpReply::json(klinePage(request)); });
    run(controller->runs().runBacktestReplay(QStringLiteral("BTCUSDT"), start, end));
    EXPECT_EQ(klineRequests(), 3);
    EXPECT_FALSE(controller->runs().runtimeStateViewForBlueprint(blueprintId).isEmpty());
}

// A page the exchange fails to give (an error status, a connection dropped
// on every try) is no history to run over: the run ends with the
// data-unavailable failure, never as a finished run over the first page, and
// caches nothing of the failed page.
TEST_F(ReplayOnBinance, AFailedPageEndsTheRunAsDataUnavailable)
{
    struct Case {
        const char *name;
        ScriptedHttpReply::Action action;
        int status;
    };
    const qint64 start = kNowMs - 30LL * 24 * 3600 * 1000;
    const qint64 firstPage = start - start % (kStep * BlueprintRunDriver::kCandlePage);
    const qint64 end = firstPage + 1200 * kStep;
    for (const Case &c : {Case{"error status", ScriptedHttpReply::Action::reply, 500},
                          Case{"dropped connection", ScriptedHttpReply::Action::drop, 200}}) {
        SCOPED_TRACE(c.name);
        QDir(controller->runs().candleCacheDirectory()).removeRecursively();
        const qint64 secondPage = firstPage + kStep * BlueprintRunDriver::kCandlePage;
        rest.handle("GET", QStringLiteral("/fapi/v1/klines"), [c](const RecordedHttpRequest &request) {
            if (request.query().queryItemValue(QStringLiteral("startTime")).toLongLong() < secondPage)
                return ScriptedHttpReply::json(klinePage(request));
            ScriptedHttpReply failed = ScriptedHttpReply::json(R"({"code":-1000,"msg":"Internal error"})", c.status);
            failed.action = c.action;
            return failed;
        });
        std::optional<QString> unavailable;
        try {
            // run moves the clock over the pauses before a dropped request is sent again.
            run(controller->runs().runBacktestReplay(QStringLiteral("BTCUSDT"), start, end));
        } catch (const BlueprintReplayDataUnavailableException &error) {
            unavailable = error.message();
        }
        EXPECT_EQ(unavailable, QStringLiteral("Insufficient backtest data. Check the symbol and network connection"));
        EXPECT_FALSE(controller->runs().backtestReplayRunning());
        EXPECT_TRUE(controller->runs().backtestOrderRecords().isEmpty());
        EXPECT_EQ(QDir(controller->runs().candleCacheDirectory()).entryList(QDir::Files).size(), 1);
    }
}

// The grid template trades on the wave: its fills become order records
// (newest first), the summary follows the statistics, the scene arrives
// through the progress patches, and the snapshot reads the last bar.
TEST_F(ReplayOnBinance, GridRunKeepsRecordsSummarySceneAndSnapshot)
{
    const qint64 start = kNowMs - 30LL * 24 * 3600 * 1000;
    const qint64 end = start + 1500 * kStep;
    run(controller->runs().runBacktestReplay(QStringLiteral("BTCUSDT"), start, end));
    const QList<BlueprintOrderRecord> records = controller->runs().backtestOrderRecords();
    ASSERT_FALSE(records.isEmpty());
    for (int i = 1; i < records.size(); ++i)
        EXPECT_GE(records.at(i - 1).timeMs, records.at(i).timeMs);
    bool opened = false;
    for (const BlueprintOrderRecord &record : records) {
        EXPECT_EQ(record.symbol, QStringLiteral("BTCUSDT"));
        EXPECT_TRUE(record.side == u"BUY" || record.side == u"SELL");
        opened = opened || record.openPrice > 0.0;
    }
    EXPECT_TRUE(opened);
    const BlueprintRuntimeState state = controller->runs().runtimeStateViewForBlueprint(blueprintId);
    const BlueprintBacktestSummary summary = controller->runs().backtestSummary();
    EXPECT_NEAR(summary.totalFees, state.value(QStringLiteral("stats.totalFees")).toDouble(), 1e-9);
    EXPECT_GT(summary.totalFees, 0.0);
    EXPECT_NEAR(summary.pnl,
                state.value(QStringLiteral("stats.equity")).toDouble()
                    - state.value(QStringLiteral("stats.equityBase")).toDouble(),
                1e-9);
    EXPECT_FALSE(state.contains(QStringLiteral("chart.visual.scene.patch")));

    const BlueprintBacktestRuntimeSnapshot snapshot =
        BlueprintRunDriver::backtestRuntimeSnapshotFromState(state, QStringLiteral("btcusdt"));
    const QCborArray times = state.value(QStringLiteral("backtest.time.BTCUSDT")).toArray();
    EXPECT_EQ(snapshot.barTimeMs, times.last().toInteger());
    EXPECT_NEAR(snapshot.totalPnl, snapshot.realizedPnl + snapshot.unrealizedPnl, 1e-9);
    const QList<KLineEntity> candles = controller->runs().backtestChartCandlesFor(blueprintId);
    EXPECT_EQ(candles.size(), times.size());
    EXPECT_EQ(candles.last().timestamp, times.last().toInteger());

    const BlueprintBacktestRuntimeSnapshot empty =
        BlueprintRunDriver::backtestRuntimeSnapshotFromState({}, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(empty.side, QStringLiteral("FLAT"));
    EXPECT_FALSE(empty.hasPosition());
}

// Every debug frame's snapshot names its own bar and time, also where one
// progress message brings several frames (1500 bars come in messages of 15).
TEST_F(ReplayOnBinance, EveryDebugFrameSnapshotsItsOwnBar)
{
    const qint64 start = kNowMs - 30LL * 24 * 3600 * 1000;
    run(controller->runs().runBacktestReplay(QStringLiteral("BTCUSDT"), start, start + 1500 * kStep));
    const QList<BlueprintBacktestDebugFrame> frames = controller->runs().backtestDebugFramesFor(blueprintId);
    ASSERT_GT(frames.size(), 1);
    bool sharedMessage = false;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const BlueprintBacktestDebugFrame &frame = frames.at(i);
        EXPECT_EQ(frame.runtimeSnapshot.value(QStringLiteral("timeMs")).toInteger(), frame.timeMs);
        EXPECT_EQ(frame.runtimeSnapshot.value(QStringLiteral("barIndex")).toInteger(), frame.backtestIndex);
        EXPECT_EQ(frame.runtimeSnapshot.value(QStringLiteral("primarySymbol")).toString(), QStringLiteral("BTCUSDT"));
        EXPECT_TRUE(frame.runtimeSnapshot.value(QStringLiteral("stats")).toMap().contains(QStringLiteral("equity")));
        if (i > 0 && frames.at(i - 1).backtestIndex / 15 == frame.backtestIndex / 15) {
            sharedMessage = true;
            EXPECT_LT(frames.at(i - 1).timeMs, frame.timeMs);
        }
    }
    EXPECT_TRUE(sharedMessage);

    // The statistics, positions and variables a frame keeps are the state's
    // entries under those prefixes, named without them, in the state's order
    // (keys first written after the frame's bar come last in the state).
    const BlueprintRuntimeState state = controller->runs().runtimeStateViewForBlueprint(blueprintId);
    const QCborMap &last = frames.last().runtimeSnapshot;
    for (const auto &[field, prefix] :
         {std::pair{"stats", "stats."}, std::pair{"positions", "position."}, std::pair{"variables", "var."}}) {
        SCOPED_TRACE(field);
        QStringList stateKeys;
        for (const QString &key : state.keys())
            if (key.startsWith(QLatin1String(prefix)))
                stateKeys.append(key.mid(qsizetype(qstrlen(prefix))));
        QStringList frameKeys;
        const QCborMap kept = last.value(QLatin1String(field)).toMap();
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            frameKeys.append(it.key().toString());
        EXPECT_EQ(frameKeys, stateKeys.mid(0, frameKeys.size()));
        if (QLatin1String(field) != QLatin1String("variables"))
            EXPECT_FALSE(frameKeys.isEmpty());
    }
}

// Past the frames a debug replay keeps, the oldest go and every kept one
// stays as it came: its own bar's traces, the bars in order, the last bar's
// frame the newest.
TEST_F(ReplayOnBinance, DebugFramesPastTheCapKeepTheNewestWhole)
{
    const qint64 start = kNowMs - 30LL * 24 * 3600 * 1000;
    run(controller->runs().runBacktestReplay(QStringLiteral("BTCUSDT"), start, start + 1500 * kStep,
                                             {.debugTrace = true}));
    const QList<BlueprintBacktestDebugFrame> frames = controller->runs().backtestDebugFramesFor(blueprintId);
    ASSERT_EQ(frames.size(), BlueprintRunDriver::kMaxDebugFrames);
    const BlueprintRuntimeState state = controller->runs().runtimeStateViewForBlueprint(blueprintId);
    EXPECT_EQ(frames.last().backtestIndex, state.value(QStringLiteral("backtest.index")).toInteger());
    for (qsizetype i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(frames.at(i).nodeTraces.isEmpty());
        EXPECT_EQ(frames.at(i).runtimeSnapshot.value(QStringLiteral("barIndex")).toInteger(),
                  frames.at(i).backtestIndex);
        if (i > 0)
            EXPECT_LT(frames.at(i - 1).backtestIndex, frames.at(i).backtestIndex);
    }
}

// Closing a replay window clears its own blueprint's state, never the state
// of the blueprint another tab replayed.
TEST_F(ReplayOnBinance, ResetByBlueprintLeavesTheOtherTabAlone)
{
    const qint64 start = kNowMs - 10LL * 24 * 3600 * 1000;
    const qint64 end = start + 300 * kStep;
    run(controller->runs().runBacktestReplay(QStringLiteral("BTCUSDT"), start, end));
    const auto other = run(
        controller->files().createBlueprint(QStringLiteral("Other"),
                                            BlueprintTemplateLibrary::buildDemoGridTradingTemplate()));
    ASSERT_TRUE(other);
    controller->openBlueprintTab(other->id());
    run(controller->runs().runBacktestReplay(QStringLiteral("BTCUSDT"), start, end));
    ASSERT_FALSE(controller->runs().runtimeStateViewForBlueprint(blueprintId).isEmpty());
    ASSERT_FALSE(controller->runs().runtimeStateViewForBlueprint(other->id()).isEmpty());

    controller->runs().resetBacktestSession(blueprintId);
    EXPECT_TRUE(controller->runs().runtimeStateViewForBlueprint(blueprintId).isEmpty());
    EXPECT_TRUE(controller->runs().backtestDebugFramesViewFor(blueprintId).isEmpty());
    EXPECT_FALSE(controller->runs().runtimeStateViewForBlueprint(other->id()).isEmpty());
    EXPECT_TRUE(controller->runs().backtestOrderRecords().isEmpty());
    EXPECT_EQ(controller->runs().backtestSummary(), BlueprintBacktestSummary{});
}

// A run longer than one progress message's point limit: the window's scene
// holds every point the run plotted (up to the run's own cap), not just the
// last message limit's worth, so a playback of an early bar still draws its
// lines.
TEST_F(ReplayOnBinance, TheWindowsSceneKeepsEveryPointTheRunPlotted)
{
    const auto created = run(
        controller->files().createBlueprint(QStringLiteral("Trend"),
                                            BlueprintTemplateLibrary::buildSimpleTrendTradingTemplate()));
    ASSERT_TRUE(created);
    const qint64 start = kNowMs - 40LL * 24 * 3600 * 1000;
    const qint64 end = start + 3000 * kStep;
    run(controller->runs().runBacktestReplay(QStringLiteral("BTCUSDT"), start, end));
    const BlueprintRuntimeState state = controller->runs().runtimeStateViewForBlueprint(created->id());
    const QCborArray times = state.value(QStringLiteral("backtest.time.BTCUSDT")).toArray();
    ASSERT_GT(times.size(), 2500);
    int plots = 0;
    for (const QCborValue &layer :
         state.value(QStringLiteral("chart.visual.scene")).toMap().value(QStringLiteral("layers")).toArray())
        for (const QCborValue &node : layer.toMap().value(QStringLiteral("nodes")).toArray()) {
            if (node.toMap().value(QStringLiteral("kind")).toString() != u"plot")
                continue;
            ++plots;
            const QCborArray points = node.toMap().value(QStringLiteral("points")).toArray();
            SCOPED_TRACE(node.toMap().value(QStringLiteral("id")).toString().toStdString());
            ASSERT_EQ(points.size(), times.size());
            EXPECT_EQ(points.first().toMap().value(QStringLiteral("anchor")).toMap().value(QStringLiteral("value")),
                      times.first());
            EXPECT_EQ(points.last().toMap().value(QStringLiteral("anchor")).toMap().value(QStringLiteral("value")),
                      times.last());
        }
    EXPECT_EQ(plots, 2);
}
