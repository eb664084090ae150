#include "strategy/editor/blueprint_controller.h"

#include "framework/completion_event.h"
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/scene/blueprint_runtime_chart_scene.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/strategy/runtime_test_support.h"
#include "tests/support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>

using testing_support::runTask;

namespace {

// Candles of one interval on a gentle wave; counts every page asked for.
class WaveCandles final : public BlueprintHistoryCandleSource {
public:
    int requests = 0;
    bool empty = false;
    // Candles within one interval (more than a span of the interval holds).
    int perInterval = 1;
    // Added to every price.
    double shift = 0;
    std::shared_ptr<CompletionEvent> gate;

    QCoro::Task<QList<KLineEntity>> fetchPage(QString, QString interval, QString, qint64 startMs, qint64 endMs,
                                              int limit) override
    {
        ++requests;
        if (const std::shared_ptr<CompletionEvent> held = gate)
            co_await *held;
        QList<KLineEntity> page;
        if (empty)
            co_return page;
        const qint64 step = BlueprintLiveRuntimeManager::intervalToMilliseconds(interval) / perInterval;
        for (qint64 t = startMs; t <= endMs && page.size() < limit; t += step) {
            const double price = 30000 + shift + 500 * std::sin(double(t / step) / 20.0);
            page.append(KLineEntity{price, price + 40, price - 40, price + 10, 5, t});
        }
        co_return page;
    }
};

constexpr qint64 kStep = 15 * 60 * 1000;
constexpr qint64 kStart = 1'690'000'200'000 - 1'690'000'200'000 % (kStep * 1000);
constexpr qint64 kEnd = kStart + 1500 * kStep; // two pages

struct ReplayFixture : ::testing::Test {
    ScopedFakeClock clock{1'700'000'000'000};
    QTemporaryDir data;
    std::shared_ptr<WaveCandles> candles = std::make_shared<WaveCandles>();
    std::unique_ptr<BlueprintTradeMountService> mounts;
    std::unique_ptr<BlueprintLiveRuntimeManager> runtime;
    std::unique_ptr<BlueprintController> controller;
    QString blueprintId;

    void SetUp() override
    {
        useEnglishTexts();
        mounts = std::make_unique<BlueprintTradeMountService>(data.filePath(QStringLiteral("blueprint")));
        runtime = std::make_unique<BlueprintLiveRuntimeManager>(*mounts);
        controller = std::make_unique<BlueprintController>(*runtime, *mounts,
                                                           BlueprintController::Options{.dataFolder = data.path(),
                                                                                        .candles = candles});
        runTask(controller->ensureBlueprintWorkspaceLoaded());
        const auto created = runTask(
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
        ServiceLocator::instance().reset();
    }

    QStringList cacheFiles() const { return QDir(controller->runs().candleCacheDirectory()).entryList(QDir::Files); }
    // A backtest of the whole range, and the closes it replayed.
    void replay()
    {
        runTask(controller->runs().runBacktestReplay(QStringLiteral("BTCUSDT"), kStart, kEnd),
                std::chrono::seconds(60));
    }
    QCborArray closes() const
    {
        return controller->runs()
            .runtimeStateViewForBlueprint(blueprintId)
            .value(QStringLiteral("backtest.close.BTCUSDT"))
            .toArray();
    }
    // A cached page replaced by the given bytes, and the pages the next backtest fetches.
    int pagesFetchedWith(const QString &path, const QByteArray &bytes)
    {
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        const int requests = candles->requests;
        replay();
        return candles->requests - requests;
    }
};

} // namespace

TEST_F(ReplayFixture, GridTemplateReplaysAndTheSecondRunComesFromTheCache)
{
    const int revisions = controller->runs().backtestRuntimeRevision();
    runTask(controller->runs().runBacktestReplay(QStringLiteral("btcusdt"), kStart, kEnd), std::chrono::seconds(60));
    EXPECT_FALSE(controller->runs().backtestReplayRunning());
    EXPECT_EQ(candles->requests, 2);
    EXPECT_EQ(controller->runs().backtestDataProgress().first, 2);
    EXPECT_EQ(cacheFiles().size(), 2);
    EXPECT_GT(controller->runs().backtestRuntimeRevision(), revisions + 1);
    EXPECT_EQ(controller->runs().backtestRuntimeBlueprintId(), blueprintId);
    EXPECT_EQ(controller->backtestChartSymbolFor(blueprintId), QStringLiteral("BTCUSDT"));
    const BlueprintRuntimeState state = controller->runs().runtimeStateViewForBlueprint(blueprintId);
    EXPECT_EQ(state.value(QStringLiteral("backtest.close.BTCUSDT")).toArray().size(), 1501);

    replay();
    EXPECT_EQ(candles->requests, 2); // no request: both pages came from the cache

    // A page that does not read is fetched again.
    QFile broken(QDir(controller->runs().candleCacheDirectory()).filePath(cacheFiles().first()));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("[[1, 2]");
    broken.close();
    replay();
    EXPECT_EQ(candles->requests, 3);
}

// A range reaching past the current time asks for the page that is still
// open, never for pages that lie wholly in the future.
TEST_F(ReplayFixture, PagesAfterTheCurrentTimeAreNotRequested)
{
    const qint64 now = clock.clock().nowMs();
    const qint64 pageSpan = kStep * BlueprintRunDriver::kCandlePage;
    const qint64 start = now - now % pageSpan - pageSpan; // the page before the current one
    runTask(controller->runs().runBacktestReplay(QStringLiteral("BTCUSDT"), start, now + 3 * pageSpan),
            std::chrono::seconds(60));
    EXPECT_EQ(candles->requests, 2);
    EXPECT_EQ(controller->runs().backtestDataProgress(), qMakePair(2, 2));
    EXPECT_EQ(cacheFiles().size(), 1); // the open page is not kept
}

TEST_F(ReplayFixture, AStopDuringTheDownloadSendsNoFurtherRequestAndCachesNothing)
{
    candles->gate = std::make_shared<CompletionEvent>();
    bool finished = false;
    // The lambda outlives its coroutine, which refers to its captures.
    const auto replay = [&]() -> QCoro::Task<> {
        co_await controller->runs().runBacktestReplay(QStringLiteral("BTCUSDT"), kStart, kEnd);
        finished = true;
    };
    auto running = replay();
    ASSERT_TRUE(testing_support::waitUntil([&] { return candles->requests == 1; }));
    EXPECT_TRUE(controller->runs().backtestReplayRunning());
    runTask(controller->runs().stopToolbarExecution());
    candles->gate->complete();
    ASSERT_TRUE(testing_support::waitUntil([&] { return finished; }));
    EXPECT_EQ(candles->requests, 1);
    EXPECT_TRUE(cacheFiles().isEmpty());
    EXPECT_FALSE(controller->runs().backtestReplayRunning());
    EXPECT_EQ(controller->log().records().first().message, QStringLiteral("Received request to stop backtest"));

    runTask(controller->runs().stopToolbarExecution());
    EXPECT_EQ(controller->log().records().first().message, QStringLiteral("There is no running task to stop"));
}

TEST_F(ReplayFixture, NoCandlesIsTheDataUnavailableMessage)
{
    candles->empty = true;
    try {
        runTask(controller->runs().runBacktestReplay(QStringLiteral("BTCUSDT"), kStart, kEnd));
        FAIL() << "expected the data-unavailable failure";
    } catch (const BlueprintReplayDataUnavailableException &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Insufficient backtest data. Check the symbol and network connection"));
    }
    EXPECT_FALSE(controller->runs().backtestReplayRunning());
}

// A pause that no run took (here one asked during a download that found no
// candles) neither holds the next run nor leaves the status reading paused.
TEST_F(ReplayFixture, APauseNoRunTookDoesNotHoldTheNextRun)
{
    replay();
    const QString finishedStatus = controller->runs().backtestStatusText();

    candles->gate = std::make_shared<CompletionEvent>();
    candles->empty = true;
    bool unavailable = false;
    const auto replay = [&]() -> QCoro::Task<> {
        try {
            co_await controller->runs().runBacktestReplay(QStringLiteral("ETHUSDT"), kStart, kEnd);
        } catch (const BlueprintReplayDataUnavailableException &) {
            unavailable = true;
        }
    };
    auto running = replay();
    ASSERT_TRUE(testing_support::waitUntil([&] { return candles->requests == 3; }));
    controller->runs().pauseBacktestReplayRuntime();
    EXPECT_TRUE(controller->runs().backtestReplayPaused());
    EXPECT_EQ(controller->runs().backtestStatusText(), QStringLiteral("Replay paused"));
    candles->gate->complete();
    ASSERT_TRUE(testing_support::waitUntil([&] { return unavailable; }));
    EXPECT_FALSE(controller->runs().backtestReplayPaused());
    EXPECT_NE(controller->runs().backtestStatusText(), QStringLiteral("Replay paused"));

    candles->gate.reset();
    candles->empty = false;
    bool finished = false;
    const auto again = [&]() -> QCoro::Task<> {
        co_await controller->runs().runBacktestReplay(QStringLiteral("BTCUSDT"), kStart, kEnd);
        finished = true;
    };
    auto second = again();
    ASSERT_TRUE(testing_support::waitUntil([&] { return finished; }, std::chrono::seconds(60)))
        << "the run started held by the earlier pause";
    EXPECT_EQ(controller->runs().backtestStatusText(), finishedStatus);
}

// A backtest whose chart is hidden at its end owes the scene of the bars no
// chart saw: its state is the watched run's but for the scene, and a chart
// shown afterwards has the scene built, the same one the watched run ends
// with, for every template. A new run forgets what the last one owed.
TEST_F(ReplayFixture, AHiddenRunsSceneIsBuiltWhenAChartShowsTheFinishedRun)
{
    const QString sceneKey = QStringLiteral("chart.visual.scene");
    BlueprintRunDriver &runs = controller->runs();
    const auto stateByKey = [&](const QString &id) {
        QMap<QString, QCborValue> values;
        const QCborMap json = runs.runtimeStateViewForBlueprint(id).toJson();
        for (auto it = json.begin(); it != json.end(); ++it)
            values.insert(it.key().toString(), it.value());
        return values;
    };
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        SCOPED_TRACE(builtIn.id.toStdString());
        const auto created = runTask(controller->files().createBlueprint(builtIn.id, builtIn.build()));
        ASSERT_TRUE(created);
        const QString id = created->id();
        runs.setBacktestChartWatching(true);
        replay();
        const QMap<QString, QCborValue> watched = stateByKey(id);
        ASSERT_FALSE(watched.value(sceneKey).toMap().isEmpty()) << "the template drew nothing to compare";
        EXPECT_FALSE(runs.backtestSceneOwed(id));

        runs.setBacktestChartWatching(false);
        replay();
        QMap<QString, QCborValue> hidden = stateByKey(id);
        EXPECT_TRUE(hidden.value(sceneKey).toMap().isEmpty()) << "a run no chart saw built its scene";
        EXPECT_TRUE(runs.backtestSceneOwed(id));
        QMap<QString, QCborValue> watchedButScene = watched;
        watchedButScene.remove(sceneKey);
        hidden.remove(sceneKey);
        EXPECT_EQ(hidden, watchedButScene);

        const int revision = runs.backtestRuntimeRevision();
        runTask(runs.showBacktestScene(id), std::chrono::seconds(60));
        EXPECT_GT(runs.backtestRuntimeRevision(), revision) << "the window was not told of the scene";
        EXPECT_EQ(stateByKey(id), watched);
        EXPECT_FALSE(runs.backtestSceneOwed(id));
    }

    // What a hidden run owes is gone with the next run.
    runs.setBacktestChartWatching(false);
    replay();
    const QString id = runs.backtestRuntimeBlueprintId();
    ASSERT_TRUE(runs.backtestSceneOwed(id));
    runs.setBacktestChartWatching(true);
    replay();
    EXPECT_FALSE(runs.backtestSceneOwed(id));
}

// A run after a parameter was edited runs the edited plan, never the plan the
// runs before it prepared; set back, the parameter gives the first run's
// orders again.
TEST_F(ReplayFixture, AnEditedParameterTakesEffectOnTheNextRun)
{
    BlueprintRunDriver &runs = controller->runs();
    const auto run = [this, &runs] {
        replay();
        return runs.backtestOrderRecords();
    };
    const auto setEntryValue = [this](const QString &raw) {
        const BlueprintParamSchema *qty =
            BlueprintNodeCatalog::instance().schemaById(QStringLiteral("strategy.entry"))->paramByKey(u"qty");
        return qty
               && controller->documents().updateProjectParameterValueFromRaw(QStringLiteral("n_grid_entry"), raw, *qty);
    };
    const QList<BlueprintOrderRecord> first = run();
    ASSERT_FALSE(first.isEmpty());
    ASSERT_TRUE(setEntryValue(QStringLiteral("15")));
    const QList<BlueprintOrderRecord> halved = run();
    ASSERT_FALSE(halved.isEmpty());
    // The records come newest first: the last is the first entry, at the
    // same price with the same capital, and 15 % of it is half of 30 %.
    EXPECT_EQ(halved.last().price, first.last().price);
    EXPECT_EQ(halved.last().quantity * 2, first.last().quantity);
    ASSERT_TRUE(setEntryValue(QStringLiteral("30")));
    EXPECT_EQ(run(), first);
}

// A cached page is read as long as it holds the six numbers of every candle;
// anything else is fetched again. Each case rewrites the first page the last
// run cached, in the form it is kept in now.
// The history is made for the bars its span should hold; a source that
// brings more (here two candles an interval, a full page each) has every one
// of them replayed, in order, with its own numbers.
TEST_F(ReplayFixture, MoreCandlesThanTheSpanHoldsAreAllReplayedInOrder)
{
    candles->perInterval = 2;
    replay();
    const BlueprintRuntimeState state = controller->runs().runtimeStateViewForBlueprint(blueprintId);
    const QCborArray times = state.value(QStringLiteral("backtest.time.BTCUSDT")).toArray();
    const QCborArray opens = state.value(QStringLiteral("backtest.open.BTCUSDT")).toArray();
    const QCborArray closes = state.value(QStringLiteral("backtest.close.BTCUSDT")).toArray();
    ASSERT_EQ(times.size(), 2 * BlueprintRunDriver::kCandlePage);
    ASSERT_EQ(closes.size(), times.size());
    ASSERT_EQ(opens.size(), times.size());
    const qint64 secondPage = kStart + BlueprintRunDriver::kCandlePage * kStep;
    for (qsizetype i = 0; i < times.size(); ++i) {
        const qint64 half = kStep / 2;
        const qint64 expected = i < BlueprintRunDriver::kCandlePage
                                    ? kStart + i * half
                                    : secondPage + (i - BlueprintRunDriver::kCandlePage) * half;
        ASSERT_EQ(times.at(i).toInteger(), expected) << i;
        const double price = 30000 + 500 * std::sin(double(expected / half) / 20.0);
        EXPECT_EQ(opens.at(i).toDouble(), price) << i;
        EXPECT_EQ(closes.at(i).toDouble(), price + 10) << i;
    }
}

// The seed's columns hold each candle's own numbers, whether its page was
// fetched or read from the cache (where the rows are read in place).
TEST_F(ReplayFixture, FetchedAndCachedPagesSeedEveryColumnWithTheCandlesOwnNumbers)
{
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "cached" : "fetched");
        const int requests = candles->requests;
        replay();
        EXPECT_EQ(candles->requests - requests, cached ? 0 : 2);
        const BlueprintRuntimeState state = controller->runs().runtimeStateViewForBlueprint(blueprintId);
        const auto column = [&state](const char *field) {
            return state.value(QLatin1String("backtest.") + QLatin1String(field) + QLatin1String(".BTCUSDT")).toArray();
        };
        const QCborArray times = column("time"), opens = column("open"), highs = column("high"), lows = column("low"),
                         closes = column("close");
        ASSERT_EQ(times.size(), 1501);
        for (const QCborArray &prices : {opens, highs, lows, closes})
            ASSERT_EQ(prices.size(), times.size());
        for (qsizetype i = 0; i < times.size(); ++i) {
            const qint64 time = kStart + i * kStep;
            ASSERT_EQ(times.at(i).toInteger(), time) << i;
            const double price = 30000 + 500 * std::sin(double(time / kStep) / 20.0);
            ASSERT_EQ(opens.at(i).toDouble(), price) << i;
            ASSERT_EQ(highs.at(i).toDouble(), price + 40) << i;
            ASSERT_EQ(lows.at(i).toDouble(), price - 40) << i;
            ASSERT_EQ(closes.at(i).toDouble(), price + 10) << i;
        }
    }
}

// A run writes its candles where the last run's were once nothing else
// holds them: a state kept from that run (a view a window still shows)
// keeps its own candles, and every run replays the history it was given.
TEST_F(ReplayFixture, ARunsCandlesNeverChangeAStateKeptFromTheRunBefore)
{
    const auto history = [this] {
        replay();
        QDir(controller->runs().candleCacheDirectory()).removeRecursively(); // the next run fetches again
        return closes();
    };
    const QCborArray first = history();
    ASSERT_EQ(first.size(), 1501);
    const BlueprintRuntimeState kept = controller->runs().runtimeStateViewForBlueprint(blueprintId);
    for (const double shift : {100.0, 200.0, 300.0}) {
        SCOPED_TRACE(shift);
        candles->shift = shift;
        const QCborArray shifted = history();
        ASSERT_EQ(shifted.size(), first.size());
        for (qsizetype i = 0; i < first.size(); ++i)
            ASSERT_EQ(shifted.at(i).toDouble(), first.at(i).toDouble() + shift) << i;
        EXPECT_EQ(kept.value(QStringLiteral("backtest.close.BTCUSDT")).toArray(), first);
    }
}

TEST_F(ReplayFixture, ACachedPageIsReadWhenItHoldsEveryCandlesNumbersAndFetchedAgainOtherwise)
{
    BlueprintRunDriver &runs = controller->runs();
    replay();
    const QCborArray fetched = closes();
    ASSERT_EQ(fetched.size(), 1501);
    ASSERT_EQ(cacheFiles().size(), 2);
    const QString path = QDir(runs.candleCacheDirectory()).filePath(cacheFiles().first());
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray page = written.readAll();
    written.close();
    // A mark and the form's version, the count, then six 8-byte numbers a candle.
    ASSERT_TRUE(page.startsWith("OMBXKLN\n")) << page.left(8).toHex().constData();
    ASSERT_EQ(page.size(), 16 + 1000 * 48);
    const auto withBytes = [&page](qsizetype at, QByteArray bytes) { return QByteArray(page).replace(at, 8, bytes); };
    const QByteArray notANumber = QByteArray::fromHex("000000000000f87f"); // a quiet NaN, little-endian

    struct Case {
        const char *name;
        QByteArray bytes;
        bool fetchedAgain;
    };
    const QList<Case> cases = {
        {"as written", page, false},
        {"another version of the form", QByteArray(page).replace(8, 1, "\x02"), true},
        {"a price that is not a number", withBytes(16 + 8, notANumber), true},
        {"a volume that is not a number", withBytes(16 + 40, notANumber), true},
        {"more bytes than its candles", page + QByteArray(48, '\0'), true},
        {"cut short", page.left(page.size() - 1), true},
        {"only the mark", page.left(8), true},
    };
    for (const Case &check : cases) {
        SCOPED_TRACE(check.name);
        EXPECT_EQ(pagesFetchedWith(path, check.bytes), check.fetchedAgain ? 1 : 0);
        EXPECT_EQ(closes(), fetched);
    }
}

// Earlier versions kept each page as JSON text. Such a page reads, whatever
// its spacing, as long as it holds the six numbers of every candle, and is
// then kept in the current form beside it; anything else is fetched again.
TEST_F(ReplayFixture, APageAnEarlierVersionKeptAsJsonIsReadAndKeptAgainInTheCurrentForm)
{
    BlueprintRunDriver &runs = controller->runs();
    replay();
    const QCborArray fetched = closes();
    ASSERT_EQ(fetched.size(), 1501);
    const QDir folder(runs.candleCacheDirectory());
    const QString current = folder.filePath(cacheFiles().first());
    ASSERT_TRUE(current.endsWith(QLatin1String(".candles"))) << current.toStdString();
    const QString json = current.chopped(int(std::strlen(".candles"))) + QStringLiteral(".json");
    // The first page as those versions wrote it: every number in its shortest exact text.
    const QList<KLineEntity> firstPage = runTask(
        candles->fetchPage({}, QStringLiteral("15m"), {}, kStart, kStart + 1000 * kStep - 1, 1000));
    QCborArray rows;
    for (const KLineEntity &candle : firstPage)
        rows.append(QCborArray{candle.timestamp, candle.open, candle.high, candle.low, candle.close, candle.volume});
    const QByteArray page = BlueprintJson::encode(rows);
    ASSERT_TRUE(page.startsWith("[[")) << page.left(40).constData();
    // The first candle's row, and the place of its first price.
    const qsizetype rowEnd = page.indexOf(']');
    const qsizetype firstPrice = page.indexOf(',') + 1;

    struct Case {
        const char *name;
        QByteArray text;
        bool fetchedAgain;
    };
    QByteArray spaced = page;
    spaced.replace(",", ", \n").replace("[[", "[ [");
    const QList<Case> cases = {
        {"as written", page, false},
        {"other spacing", spaced, false},
        {"a candle without its volume", page.left(page.lastIndexOf(',', rowEnd)) + page.mid(rowEnd), true},
        {"a price that is not a number", page.left(firstPrice) + "NaN" + page.mid(page.indexOf(',', firstPrice)), true},
        {"a price in text", page.left(firstPrice) + "\"1\"" + page.mid(page.indexOf(',', firstPrice)), true},
        {"text after the page", page + "]", true},
        {"cut short", page.left(page.size() / 2), true},
    };
    for (const Case &check : cases) {
        SCOPED_TRACE(check.name);
        ASSERT_TRUE(QFile::remove(current));
        EXPECT_EQ(pagesFetchedWith(json, check.text), check.fetchedAgain ? 1 : 0);
        EXPECT_EQ(closes(), fetched);
        // Read or fetched again, the page is kept in the current form, which the next run reads.
        ASSERT_TRUE(QFile::exists(current));
        const int requests = candles->requests;
        replay();
        EXPECT_EQ(candles->requests, requests);
        EXPECT_EQ(closes(), fetched);
    }
}

// A watched run's plot points wait beside the run driver's state, message
// after message, until someone reads it, no more than a list's worth of them
// kept once twice that wait: a run of more bars than two plots keep, read
// only when it ends, gives the scene a receiver that writes every message's
// points in at once gets (the scene built for a chart shown after a hidden
// run).
TEST_F(ReplayFixture, PlotPointsWaitingBesideTheStateGiveTheSceneAReaderGetsAtOnce)
{
    const QString sceneKey = QStringLiteral("chart.visual.scene");
    BlueprintRunDriver &runs = controller->runs();
    const QString trend = QStringLiteral("tpl_simple_trend_trading");
    const auto created = runTask(
        controller->files().createBlueprint(trend, BlueprintTemplateLibrary::builtIn(trend)->build()));
    ASSERT_TRUE(created);
    // Two and a half plots' lists of bars, all before the current time: the
    // points waiting pass twice a plot's list, and fewer than a list's worth
    // come after that.
    const qint64 end = kStart + 5 * BlueprintRuntimeChartScene::kPointCap / 2 * kStep;
    clock.clock().advance(std::chrono::milliseconds(end - 1'700'000'000'000 + kStep));
    const auto run = [&](bool watching) {
        runs.setBacktestChartWatching(watching);
        runTask(runs.runBacktestReplay(QStringLiteral("BTCUSDT"), kStart, end), std::chrono::seconds(120));
    };
    run(true);
    const QCborMap watched = runs.runtimeStateViewForBlueprint(created->id()).value(sceneKey).toMap();
    run(false);
    ASSERT_TRUE(runs.backtestSceneOwed(created->id()));
    runTask(runs.showBacktestScene(created->id()), std::chrono::seconds(120));
    const QCborMap built = runs.runtimeStateViewForBlueprint(created->id()).value(sceneKey).toMap();
    qsizetype plotted = 0;
    for (const QCborValue &layer : watched.value(QStringLiteral("layers")).toArray())
        if (layer.toMap().value(QStringLiteral("id")) == QCborValue(QStringLiteral("plots")))
            for (const QCborValue &node : layer.toMap().value(QStringLiteral("nodes")).toArray())
                plotted = std::max(plotted, node.toMap().value(QStringLiteral("points")).toArray().size());
    EXPECT_EQ(plotted, BlueprintRuntimeChartScene::kPointCap) << "no plot kept a full list of points";
    EXPECT_EQ(watched, built);
}
