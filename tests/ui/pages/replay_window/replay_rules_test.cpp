#include "ui/pages/replay_window/backtest_page.h"
#include "ui/pages/replay_window/replay_parameters_panel.h"
#include "ui/pages/replay_window/replay_run_settings.h"
#include "ui/pages/replay_window/replay_support.h"
#include "ui/pages/replay_window/replay_window_openers.h"

#include "chart/src/visuals/lumtra_visual_nodes.h"
#include "chart/src/visuals/runtime_scene_converter.h"
#include "core/i18n/translation.h"
#include "framework/app_error.h"
#include "framework/service_locator.h"
#include "strategy/backtest/blueprint_backtest_replay.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/strategy/backtest_candles.h"
#include "tests/support/task_runner.h"

#include <QApplication>
#include <QCborArray>
#include <QCborStreamWriter>
#include <QFont>
#include <QFontMetrics>
#include <gtest/gtest.h>

#include <cmath>

namespace {

QCborMap anchorAt(const char *type, qint64 value)
{
    return {{QStringLiteral("type"), QLatin1String(type)}, {QStringLiteral("value"), value}};
}

// The list under `key` of the first layer's first node.
QCborArray itemsOf(const QCborMap &scene, const char *key)
{
    return scene.value(QStringLiteral("layers"))
        .toArray()
        .at(0)
        .toMap()
        .value(QStringLiteral("nodes"))
        .toArray()
        .at(0)
        .toMap()
        .value(QLatin1String(key))
        .toArray();
}

// The filter position at bar `at` with `history` bars, its window and
// time read from the candles (time 0 off them).
ReplaySceneFilter::Position playbackAt(qint64 at, int history, const KLineList &cache)
{
    ReplaySceneFilter::Position position;
    position.index = at;
    position.historyBars = history;
    const auto [windowIndex, windowTime] = ReplaySceneFilter::window(at, history, cache, 0);
    position.windowIndex = windowIndex;
    position.windowTimeMs = windowTime;
    position.timeMs = at >= 0 && at < cache.size() ? cache.at(at).timestamp : 0;
    return position;
}

BlueprintRuntimeState seriesState(qsizetype bars, qint64 startIndex = 0, bool withOhl = true)
{
    BlueprintRuntimeState state;
    QCborArray times, closes, opens;
    for (qsizetype i = 0; i < bars; ++i) {
        times.append(1'700'000'000'000 + i * 60'000);
        closes.append(100.0 + i);
        opens.append(99.5 + i);
    }
    state.insert(QStringLiteral("backtest.primarySymbol"), QStringLiteral("BTCUSDT"));
    state.insert(QStringLiteral("backtest.time.BTCUSDT"), times);
    state.insert(QStringLiteral("backtest.close.BTCUSDT"), closes);
    if (withOhl)
        state.insert(QStringLiteral("backtest.open.BTCUSDT"), opens);
    state.insert(QStringLiteral("backtest.startIndex"), startIndex);
    return state;
}

} // namespace

TEST(ReplayPlaybackRules, SeekStepsByRange)
{
    const struct {
        qint64 range;
        int step;
    } cases[] = {{240, 12}, {241, 48}, {2400, 48}, {2401, 160}, {24000, 160}, {24001, 400}, {0, 12}};
    for (const auto &c : cases)
        EXPECT_EQ(ReplayPlayback::seekStep(true, 100, 100 + c.range), c.step) << c.range;
    EXPECT_EQ(ReplayPlayback::seekStep(false, 0, 5000), 1);
}

TEST(ReplayPlaybackRules, NearestFrameTakesTheFrameAfterTheLastProbeOnlyWhenStrictlyCloser)
{
    const QList<qint64> frames{0, 10, 20};
    const struct {
        qint64 target;
        int frame;
    } cases[] = {{5, 0}, {6, 1}, {12, 2}, {-40, 0}, {400, 2}, {10, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(ReplayPlayback::nearestFrame(frames, c.target), c.frame) << c.target;
    EXPECT_EQ(ReplayPlayback::nearestFrame({}, 3), -1);
}

TEST(ReplayPlaybackRules, PastTwentyThousandFramesTheOlderHalfIsThinnedTwoToOne)
{
    EXPECT_EQ(ReplayPlayback::thinnedPositions(20000).size(), 20000);
    const QList<int> kept = ReplayPlayback::thinnedPositions(20001);
    EXPECT_EQ(kept.first(), 0);
    EXPECT_EQ(kept.last(), 20000);
    EXPECT_EQ(kept.size(), 5000 + 10001);
    EXPECT_EQ(kept.at(1), 2);
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
}

TEST(ReplayTimelineRules, TickIndexes)
{
    EXPECT_TRUE(ReplayTimeline::tickIndexes(0).isEmpty());
    EXPECT_EQ(ReplayTimeline::tickIndexes(1), QList<int>{0});
    EXPECT_EQ(ReplayTimeline::tickIndexes(2), (QList<int>{0, 1}));
    EXPECT_EQ(ReplayTimeline::tickIndexes(10), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(ReplayTimeline::tickIndexes(11), (QList<int>{0, 2, 4, 6, 8, 10}));
    EXPECT_EQ(ReplayTimeline::tickIndexes(100), (QList<int>{0, 11, 22, 33, 44, 55, 66, 77, 88, 99}));
    EXPECT_EQ(ReplayTimeline::tickIndexes(101), (QList<int>{0, 12, 24, 36, 48, 60, 72, 84, 96, 100}));
    const QList<int> wide = ReplayTimeline::tickIndexes(800);
    EXPECT_EQ(wide.size(), 10);
    EXPECT_EQ(wide.at(1), 89);
    EXPECT_EQ(wide.at(8), 712);
    EXPECT_EQ(wide.last(), 799);
}

TEST(ReplayTimelineRules, TrackFollowsThePlotAreaAndAMiddlePressSeeksHalfway)
{
    const ReplayTimeline::Geometry left = ReplayTimeline::geometry(800, 700, 60);
    EXPECT_DOUBLE_EQ(left.trackLeft, 60);
    EXPECT_DOUBLE_EQ(left.trackLeft + left.trackWidth, 760);
    const ReplayTimeline::Geometry right = ReplayTimeline::geometry(800, 700, 0);
    EXPECT_DOUBLE_EQ(right.trackLeft, 0);
    EXPECT_DOUBLE_EQ(right.trackWidth, 700);
    const ReplayTimeline::Geometry unknown = ReplayTimeline::geometry(800, std::nullopt, 0);
    EXPECT_DOUBLE_EQ(unknown.trackWidth, 800);
    EXPECT_EQ(ReplayTimeline::offsetAt(unknown, 400, 1000), 500); // 499.5 rounds up
    EXPECT_EQ(ReplayTimeline::offsetAt(unknown, 400, 1), 0);
}

TEST(ReplayLayoutRules, PanelWidthAndDividerDrag)
{
    EXPECT_DOUBLE_EQ(ReplayLayout::largestPanelWidth(700), 339);
    EXPECT_DOUBLE_EQ(ReplayLayout::largestPanelWidth(541), 180);
    EXPECT_DOUBLE_EQ(ReplayLayout::largestPanelWidth(300), 180);
    EXPECT_DOUBLE_EQ(ReplayLayout::resizedPanelWidth(200, -50, 1000), 180);
    // A stored width beyond the window's limit is shown at the limit and the first drag starts there.
    EXPECT_DOUBLE_EQ(ReplayLayout::panelWidth(500, 700), 339);
    EXPECT_DOUBLE_EQ(ReplayLayout::resizedPanelWidth(500, -10, 700), 329);
    EXPECT_DOUBLE_EQ(ReplayLayout::handleLeft(180, 1000), 177.5);
}

TEST(ReplaySceneFilterRules, LimitsAnchorsWindowsAndUntouchedSource)
{
    using namespace ReplaySceneFilter;
    EXPECT_EQ(historyBars(true, 8, 1280), 960);
    EXPECT_EQ(historyBars(false, 8, 1280), 1600);
    EXPECT_EQ(historyBars(true, 8, std::nullopt), 720);
    EXPECT_EQ(historyBars(false, 0, std::nullopt), 1200);
    EXPECT_EQ(itemLimit(240, QStringLiteral("textShape"), QStringLiteral("items")), 120);
    EXPECT_EQ(itemLimit(1600, QStringLiteral("textShape"), QStringLiteral("items")), 533);
    EXPECT_EQ(itemLimit(3600, QStringLiteral("level"), QStringLiteral("levels")), 64);
    EXPECT_EQ(itemLimit(720, QStringLiteral("plot"), QStringLiteral("points")), 722);

    QCborArray points;
    for (int i = 0; i < 5000; ++i)
        points.append(QCborMap{{QStringLiteral("anchor"), anchorAt("index", i)}});
    const QCborMap scene{{QStringLiteral("version"), 2},
                         {QStringLiteral("layers"),
                          QCborArray{QCborMap{{QStringLiteral("id"), QStringLiteral("l")},
                                              {QStringLiteral("nodes"),
                                               QCborArray{QCborMap{{QStringLiteral("kind"), QStringLiteral("plot")},
                                                                   {QStringLiteral("points"), points}},
                                                          QCborMap{{QStringLiteral("kind"), QStringLiteral("table")},
                                                                   {QStringLiteral("rows"), QCborArray{1, 2, 3}}},
                                                          QStringLiteral("not a node")}}},
                                     7}}};
    const QCborMap before = scene;
    Position at;
    at.index = 4999;
    at.historyBars = 720;
    const QCborMap filtered = filterScene(scene, at);
    EXPECT_EQ(scene, before);
    EXPECT_EQ(filtered.value(QStringLiteral("version")).toInteger(), 2);
    const QCborArray layers = filtered.value(QStringLiteral("layers")).toArray();
    ASSERT_EQ(layers.size(), 1);
    const QCborArray nodes = layers.at(0).toMap().value(QStringLiteral("nodes")).toArray();
    ASSERT_EQ(nodes.size(), 2);
    const QCborArray kept = nodes.at(0).toMap().value(QStringLiteral("points")).toArray();
    ASSERT_EQ(kept.size(), 722);
    EXPECT_EQ(kept.first().toMap().value(QStringLiteral("anchor")).toMap().value(QStringLiteral("value")).toInteger(),
              4278);
    EXPECT_EQ(kept.last().toMap().value(QStringLiteral("anchor")).toMap().value(QStringLiteral("value")).toInteger(),
              4999);
    EXPECT_EQ(nodes.at(1).toMap().value(QStringLiteral("rows")).toArray().size(), 3); // table rows stay

    const QCborMap rowsOfLine{{QStringLiteral("kind"), QStringLiteral("line")},
                              {QStringLiteral("rows"),
                               QCborArray{QCborMap{{QStringLiteral("anchor"), anchorAt("index", 900)}}}}};
    Position early;
    early.index = 10;
    EXPECT_TRUE(itemsOf(filterScene(QCborMap{{QStringLiteral("layers"),
                                              QCborArray{QCborMap{{QStringLiteral("nodes"), QCborArray{rowsOfLine}}}}}},
                                    early),
                        "rows")
                    .isEmpty());

    const QCborMap byIndex{{QStringLiteral("start"), anchorAt("index", 50)}};
    EXPECT_FALSE(isVisibleAtPlayback(byIndex, 49, 0));
    EXPECT_TRUE(isVisibleAtPlayback(byIndex, 50, 0));
    const QCborMap byTime{{QStringLiteral("anchor"), anchorAt("time", 1'700'000'000'000)}};
    EXPECT_FALSE(isVisibleAtPlayback(byTime, 100, 0));
    EXPECT_TRUE(isVisibleAtPlayback(QCborMap{{QStringLiteral("fillPane"), QStringLiteral("1")},
                                             {QStringLiteral("anchor"), anchorAt("index", 999)}},
                                    0, 0));
    EXPECT_TRUE(isVisibleAtPlayback(QCborMap{{QStringLiteral("anchor"), anchorAt("index", -1)}}, 0, 0));
    const QCborMap line{{QStringLiteral("start"), anchorAt("index", 10)},
                        {QStringLiteral("end"), anchorAt("index", 100)}};
    EXPECT_FALSE(overlapsWindow(line, 101, 0));
    EXPECT_TRUE(overlapsWindow(line, 100, 0));
}

TEST(ReplayCandleCacheRules, LenientSeriesIncrementalAppendRebuildAndCap)
{
    BlueprintRuntimeState lenient;
    lenient.insert(QStringLiteral("backtest.time.X"), QCborArray{1000, 2000, 3000});
    lenient.insert(QStringLiteral("backtest.close.X"), QCborArray{QStringLiteral("10"), QStringLiteral("x"), 12});
    ReplayCandleCache cache;
    cache.sync(2, false, lenient, QStringLiteral("X"));
    ASSERT_EQ(cache.bars().size(), 2);
    EXPECT_EQ(cache.bars().at(1).timestamp, 2000);
    EXPECT_DOUBLE_EQ(cache.bars().at(1).close, 12);
    EXPECT_DOUBLE_EQ(cache.bars().at(0).open, 10);
    EXPECT_DOUBLE_EQ(cache.bars().at(0).high, 10);
    EXPECT_DOUBLE_EQ(cache.bars().at(0).low, 10);

    const BlueprintRuntimeState state = seriesState(300);
    ReplayCandleCache run;
    EXPECT_EQ(run.sync(100, false, state, QStringLiteral("BTCUSDT")).outcome, ReplayCandleCache::Outcome::rebuilt);
    const quint64 revision = run.candles()->revision();
    EXPECT_EQ(run.sync(101, false, state, QStringLiteral("BTCUSDT")).outcome, ReplayCandleCache::Outcome::appended);
    EXPECT_EQ(run.candles()->revision(), revision + 1);
    EXPECT_EQ(run.sync(101, false, state, QStringLiteral("BTCUSDT")).outcome, ReplayCandleCache::Outcome::unchanged);
    EXPECT_EQ(run.sync(90, false, state, QStringLiteral("BTCUSDT")).outcome, ReplayCandleCache::Outcome::rebuilt);
    EXPECT_EQ(run.bars().size(), 91);
    EXPECT_EQ(run.sync(90, true, state, QStringLiteral("BTCUSDT")).outcome, ReplayCandleCache::Outcome::rebuilt);

    ReplayCandleCache late;
    const ReplayCandleCache::Result before = late.sync(5, false, seriesState(300, 20), QStringLiteral("BTCUSDT"));
    EXPECT_TRUE(late.bars().isEmpty());
    EXPECT_FALSE(before.failure.isEmpty());

    ReplayCandleCache capped(7200);
    capped.sync(-1, false, seriesState(9000), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(capped.bars().size(), 7200);
    EXPECT_EQ(capped.start(), 1800);
    EXPECT_EQ(capped.bars().first().timestamp, 1'700'000'000'000 + 1800 * 60'000);
}

TEST(ReplayRunSettingsRules, SettersKeepTheirLimitsAndTheTwinsMendRangesDifferently)
{
    ReplayRunSettings backtest(ReplayRunSettings::RangeRule::collapseOntoGiven);
    ReplayWindowArgs args;
    args.symbol = QStringLiteral(" ethusdt ");
    args.marketType = QStringLiteral("futures");
    args.initialCapital = 500;
    args.margin = 0;
    args.leverage = 0;
    args.interval = QStringLiteral(" ");
    backtest.applyArguments(args);
    EXPECT_EQ(backtest.effectiveSymbol(), QStringLiteral("ETHUSDT"));
    EXPECT_EQ(backtest.effectiveMargin(), 500);
    EXPECT_EQ(backtest.effectiveLeverage(), 10);
    EXPECT_EQ(backtest.effectiveInterval(), QStringLiteral("15m"));
    backtest.setMarketType(QStringLiteral("spot"));
    EXPECT_EQ(backtest.effectiveContractMode(), QString());
    backtest.setMarketType(QStringLiteral("Contract"));
    EXPECT_EQ(backtest.effectiveContractMode(), QStringLiteral("USDT"));
    backtest.selectedContractMode.set(QStringLiteral("COIN"));
    backtest.setMarketType(QStringLiteral("futures"));
    EXPECT_EQ(backtest.effectiveContractMode(), QStringLiteral("COIN"));
    for (double bad : {0.0, -5.0}) {
        backtest.setInitialCapital(bad);
        backtest.setMargin(bad);
        backtest.setLeverage(bad);
    }
    EXPECT_EQ(backtest.effectiveInitialCapital(), 500);
    backtest.setFeePercent(0);
    EXPECT_EQ(backtest.effectiveFeePercent(), 0);
    backtest.setFeePercent(-1);
    EXPECT_EQ(backtest.effectiveFeePercent(), 0);

    ReplayRunSettings debug(ReplayRunSettings::RangeRule::order);
    for (ReplayRunSettings *settings : {&backtest, &debug}) {
        settings->setDateRange(10, 20);
        settings->setDateRange(30, std::nullopt);
    }
    EXPECT_EQ(backtest.effectiveStartTimeMs(), 30);
    EXPECT_EQ(backtest.effectiveEndTimeMs(), 30);
    EXPECT_EQ(debug.effectiveStartTimeMs(), 20);
    EXPECT_EQ(debug.effectiveEndTimeMs(), 30);
    backtest.setDateRange(10, 20);
    debug.setDateRange(10, 20);
    backtest.setDateRange(std::nullopt, 5);
    debug.setDateRange(std::nullopt, 5);
    EXPECT_EQ(backtest.effectiveStartTimeMs(), 5);
    EXPECT_EQ(backtest.effectiveEndTimeMs(), 5);
    EXPECT_EQ(debug.effectiveStartTimeMs(), 5);
    EXPECT_EQ(debug.effectiveEndTimeMs(), 10);

    const QDate day(2025, 3, 9);
    EXPECT_EQ(ReplayParametersPanel::endOfDay(day) - ReplayParametersPanel::startOfDay(day), 86'399'999);
    EXPECT_EQ(ReplayParametersPanel::dropdownValues(QStringLiteral("4h"),
                                                    {QStringLiteral("15m"), QStringLiteral(""), QStringLiteral("4h")}),
              (QStringList{QStringLiteral("4h"), QStringLiteral("15m")}));
}

TEST(ReplayWindowArguments, ReadBackWithTheTwinsDefaults)
{
    const AppWindowEntry bare(WindowArguments{{QStringLiteral("blueprintId"), QStringLiteral(" bp ")},
                                              {QStringLiteral("symbol"), QStringLiteral(" btcusdt ")},
                                              {QStringLiteral("initialCapital"), 2500},
                                              {QStringLiteral("autoStart"), QStringLiteral("true")}},
                              AppWindowLifecycleState::Attached, AppWindowSceneType::Backtest, QStringLiteral("t"),
                              QStringLiteral("w1"));
    const ReplayWindowArgs backtest = ReplayWindowOpeners::fromEntry(bare, true);
    EXPECT_EQ(backtest.blueprintId, QStringLiteral("bp"));
    EXPECT_EQ(backtest.symbol, QStringLiteral("BTCUSDT"));
    EXPECT_EQ(backtest.marketType, QStringLiteral("futures"));
    EXPECT_EQ(backtest.interval, QStringLiteral("15m"));
    EXPECT_EQ(backtest.margin, 2500);
    EXPECT_EQ(backtest.leverage, 10);
    EXPECT_FALSE(backtest.autoStart); // only exactly true
    EXPECT_EQ(ReplayWindowOpeners::fromEntry(bare, false).margin, 1000);
    const AppWindowEntry nothing(WindowArguments{}, AppWindowLifecycleState::Attached, AppWindowSceneType::Backtest,
                                 QStringLiteral("t"), QStringLiteral("w2"));
    EXPECT_EQ(ReplayWindowOpeners::fromEntry(nothing, true).margin, 1000);
    EXPECT_FALSE(ReplayWindowOpeners::fromEntry(nothing, true).isValid());
}

TEST(ReplayWindowArguments, OpeningWithoutAWindowManagerFailsWithItsMessage)
{
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    ReplayWindowArgs args;
    args.blueprintId = QStringLiteral("bp");
    args.symbol = QStringLiteral("BTCUSDT");
    const struct {
        bool backtest;
        const char *message;
    } cases[] = {{true, "AppWindowManagerService is not registered, unable to open the backtest window."},
                 {false, "AppWindowManagerService is not registered, unable to open the debug window."}};
    for (const auto &c : cases) {
        try {
            testing_support::runTask(c.backtest ? ReplayWindowOpeners::openBacktestWindow(args)
                                                : ReplayWindowOpeners::openDebugWindow(args));
            ADD_FAILURE() << "expected the missing window manager";
        } catch (const AppError &error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), QLatin1String(c.message));
        }
    }
}

namespace {

// Every item shape the filter reads, in lists of each kind with its own limit.
QCborMap mixedPlaybackScene(int points)
{
    QCborArray plot, lines, boxes, levels, texts, spans;
    for (int i = 0; i < points; ++i) {
        if (i % 97 == 0)
            plot.append(QStringLiteral("not an item"));
        else if (i % 89 == 0)
            plot.append(QCborMap{{QStringLiteral("fillPane"), true}, {QStringLiteral("anchor"), anchorAt("index", i)}});
        else if (i % 83 == 0)
            plot.append(QCborMap{{QStringLiteral("anchor"), anchorAt("index", -1)}});
        else if (i % 7 == 0)
            plot.append(QCborMap{{QStringLiteral("anchor"), anchorAt(" Index ", i)}, {QStringLiteral("value"), i}});
        else
            plot.append(QCborMap{{QStringLiteral("anchor"), anchorAt("index", i)}, {QStringLiteral("value"), i}});
        if (i % 3 == 0)
            lines.append(QCborMap{{QStringLiteral("start"), anchorAt("index", i)},
                                  {QStringLiteral("end"),
                                   i % 6 == 0 ? QCborValue(anchorAt("index", i + 40)) : QCborValue(nullptr)}});
        if (i % 5 == 0)
            boxes.append(QCborMap{{QStringLiteral("left"), anchorAt("time", 1'000'000 + qint64(i) * 60'000)},
                                  {QStringLiteral("right"), anchorAt("time", 1'000'000 + qint64(i + 20) * 60'000)}});
        if (i % 11 == 0)
            levels.append(QCborMap{{QStringLiteral("price"), i}});
        if (i % 2 == 0)
            texts.append(QCborMap{{QStringLiteral("anchor"), QStringLiteral("loose")},
                                  {QStringLiteral("end"), anchorAt("index", i)}});
        if (i % 4 == 0)
            spans.append(QCborMap{{QStringLiteral("start"), anchorAt("index", i)},
                                  {QStringLiteral("end"), anchorAt("index", i + 3)}});
    }
    const auto node = [](const char *kind, const char *key, const QCborValue &items) {
        return QCborMap{{QStringLiteral("id"), QLatin1String(kind)},
                        {QStringLiteral("kind"), QLatin1String(kind)},
                        {QLatin1String(key), items},
                        {QStringLiteral("color"), QStringLiteral("#FF5714")}};
    };
    return QCborMap{
        {QStringLiteral("version"), 1},
        {QStringLiteral("layers"),
         QCborArray{QCborMap{{QStringLiteral("id"), QStringLiteral("main")},
                             {QStringLiteral("nodes"),
                              QCborArray{node("plot", "points", plot), node("line", "lines", lines),
                                         node("box", "boxes", boxes), node("level", "levels", levels),
                                         node(" textShape ", "items", texts), node("background", "spans", spans),
                                         node("table", "rows", QCborArray{1, 2}), node("fill", "points", 5), 3}}},
                    QStringLiteral("not a layer"), QCborMap{{QStringLiteral("id"), QStringLiteral("empty")}}}}};
}

} // namespace

TEST(ReplaySceneFilterRules, IndexedSceneFiltersLikeTheFullFilterOverPlayback)
{
    using namespace ReplaySceneFilter;
    QCborMap live = mixedPlaybackScene(3000);
    const QCborMap untouched = live;
    SceneIndex index;
    index.reset(live);
    KLineList cache;
    for (int i = 0; i < 3000; ++i) {
        KLineEntity bar;
        bar.timestamp = 1'000'000 + qint64(i) * 60'000;
        cache.append(bar);
    }
    // Forward frames of one and two bars, long jumps, seeks backwards, a
    // resized chart and the run's very start.
    const QList<QPair<qint64, int>> frames = {{0, 720},     {1, 720},    {3, 720},    {600, 720},  {602, 720},
                                              {2999, 720},  {1500, 720}, {1498, 240}, {40, 240},   {2400, 1600},
                                              {2402, 1600}, {700, 1600}, {-1, 720},   {2999, 240}, {2000, 960}};
    for (const auto &[at, history] : frames) {
        const ReplaySceneFilter::Position position = playbackAt(at, history, cache);
        const QCborMap full = filterScene(live, position);
        EXPECT_EQ(index.filter(position), full) << at << " " << history;
        EXPECT_EQ(index.filterToVariant(position), full.toVariantMap()) << at << " " << history;

        // The plot's points by the item rules one at a time: the newest that
        // are visible and in the window, up to the limit.
        const QCborArray source = itemsOf(live, "points");
        QCborArray expected;
        for (qsizetype i = source.size() - 1; i >= 0 && expected.size() < history + 2; --i) {
            const QCborMap item = source.at(i).toMap();
            if (source.at(i).isMap() && isVisibleAtPlayback(item, position.index, position.timeMs)
                && overlapsWindow(item, position.windowIndex, position.windowTimeMs))
                expected.prepend(item);
        }
        EXPECT_EQ(itemsOf(full, "points"), expected) << at;
    }
    EXPECT_EQ(live, untouched);

    // The runtime writing into its own copy of the scene is seen on the next frame.
    QCborArray layers = live.value(QStringLiteral("layers")).toArray();
    layers.append(
        QCborMap{{QStringLiteral("nodes"),
                  QCborArray{QCborMap{{QStringLiteral("kind"), QStringLiteral("plot")},
                                      {QStringLiteral("points"),
                                       QCborArray{QCborMap{{QStringLiteral("anchor"), anchorAt("index", 10)}}}}}}}});
    live.insert(QStringLiteral("layers"), layers);
    index.reset(live);
    Position position;
    position.index = 20;
    EXPECT_EQ(index.filter(position), filterScene(live, position));
    EXPECT_EQ(index.filterToVariant(position), filterScene(live, position).toVariantMap());
    EXPECT_EQ(index.filter(position).value(QStringLiteral("layers")).toArray().size(), 3);
    index.reset(untouched);
    EXPECT_EQ(index.filter(position), filterScene(untouched, position));
    index.clear();
    EXPECT_TRUE(index.isEmpty());
}

namespace {

// What the chart draws from one converted scene, item by item.
QStringList drawnItems(const SceneBuildResult &built)
{
    QStringList drawn;
    const auto anchor = [](const LumtraVisualAnchor &at) {
        return QStringLiteral("%1/%2").arg(at.index.value_or(-1)).arg(at.timestamp.value_or(-1));
    };
    for (const LumtraVisualLayer &layer : built.scene->layers)
        for (const LumtraVisualNodePtr &node : layer.nodes) {
            drawn << QStringLiteral("node %1 %2").arg(node->id).arg(int(node->kind()));
            if (const auto *plot = visualNodeAs<LumtraVisualPlotNode>(*node))
                for (const LumtraVisualValuePoint &point : plot->points)
                    drawn << anchor(point.anchor)
                                 + QStringLiteral(" %1 %2").arg(point.value).arg(point.color.value_or(0));
            if (const auto *lines = visualNodeAs<LumtraVisualLineNode>(*node))
                for (const LumtraVisualLineSegment &line : lines->lines)
                    drawn << anchor(line.start) + QLatin1Char(' ') + anchor(line.end);
            if (const auto *boxes = visualNodeAs<LumtraVisualBoxNode>(*node))
                for (const LumtraVisualBoxItem &box : boxes->boxes)
                    drawn << anchor(box.left) + QLatin1Char(' ') + anchor(box.right);
            if (const auto *spans = visualNodeAs<LumtraVisualBackgroundNode>(*node))
                for (const LumtraVisualBackgroundSpan &span : spans->spans)
                    drawn << anchor(span.start) + QLatin1Char(' ') + anchor(span.end);
            if (const auto *levels = visualNodeAs<LumtraVisualLevelNode>(*node))
                drawn << QString::number(levels->levels.size());
        }
    return drawn;
}

} // namespace

TEST(ReplaySceneFilterRules, FramesConvertedWithTheMemoDrawWhatAFreshConversionDraws)
{
    using namespace ReplaySceneFilter;
    QCborMap live = mixedPlaybackScene(3000);
    SceneIndex index;
    SceneBuildMemo memo;
    KLineList cache;
    for (int i = 0; i < 3000; ++i) {
        KLineEntity bar;
        bar.timestamp = 1'000'000 + qint64(i) * 60'000;
        cache.append(bar);
    }
    // Forward frames, seeks backwards, a resized chart, and the runtime
    // drawing more between frames.
    const QList<QPair<qint64, int>> frames = {{600, 720},  {602, 720},  {604, 720},   {1500, 720},  {1498, 240},
                                              {40, 240},   {42, 240},   {2400, 1600}, {2402, 1600}, {-1, 720},
                                              {2999, 240}, {2001, 960}, {2003, 960}};
    int frame = 0;
    for (const auto &[at, history] : frames) {
        if (++frame == 9)
            live = mixedPlaybackScene(3000 + frame);
        index.reset(live);
        const ReplaySceneFilter::Position position = playbackAt(at, history, cache);
        const QVariantMap filtered = index.filterToVariant(position);
        const SceneBuildResult fresh = BackTestChartVisualSceneBuilder::build(filtered, cache);
        const SceneBuildResult reused = BackTestChartVisualSceneBuilder::build(filtered, cache, memo);
        ASSERT_TRUE(fresh.ok() && reused.ok()) << at;
        const QStringList drawn = drawnItems(fresh);
        EXPECT_GT(drawn.size(), 10) << at;
        EXPECT_EQ(drawnItems(reused), drawn) << at << " " << history;
    }
    // A document that cannot be converted leaves nothing to take over.
    const SceneBuildResult broken = BackTestChartVisualSceneBuilder::build(QVariantMap{{QStringLiteral("layers"),
                                                                                        QStringLiteral("not a list")}},
                                                                           cache, memo);
    EXPECT_FALSE(broken.ok());
    EXPECT_TRUE(memo.nodeSlots.empty());
}

namespace {

// The whole of a converted scene as text: layers, every node's own fields
// and each item of every kind, text-shape offsets after stacking included.
QStringList sceneDump(const SceneBuildResult &built)
{
    QStringList dump;
    if (!built.ok())
        return {QStringLiteral("failed")};
    const auto at = [](const LumtraVisualAnchor &anchor) {
        return QStringLiteral("%1/%2/%3")
            .arg(anchor.index.value_or(-1))
            .arg(anchor.timestamp.value_or(-1))
            .arg(int(anchor.snap));
    };
    for (const LumtraVisualLayer &layer : built.scene->layers) {
        dump << QStringLiteral("layer %1 %2 %3 %4")
                    .arg(layer.id, layer.label.value_or(QStringLiteral("-")))
                    .arg(layer.visible)
                    .arg(layer.zIndex);
        for (const LumtraVisualNodePtr &node : layer.nodes) {
            dump << QStringLiteral("node %1 %2 %3 %4 %5")
                        .arg(node->id)
                        .arg(int(node->kind()))
                        .arg(node->visible)
                        .arg(node->zIndex)
                        .arg(int(node->layer));
            if (const auto *n = visualNodeAs<LumtraVisualPlotNode>(*node))
                for (const auto &p : n->points)
                    dump << at(p.anchor) + QStringLiteral(" %1 %2").arg(p.value).arg(p.color.value_or(0));
            if (const auto *n = visualNodeAs<LumtraVisualFillNode>(*node))
                for (const auto &p : n->points)
                    dump << at(p.anchor) + QStringLiteral(" %1 %2").arg(p.upper).arg(p.lower);
            if (const auto *n = visualNodeAs<LumtraVisualLevelNode>(*node))
                for (const auto &l : n->levels)
                    dump << QStringLiteral("level %1 %2").arg(l.value).arg(l.color);
            if (const auto *n = visualNodeAs<LumtraVisualLineNode>(*node))
                for (const auto &l : n->lines)
                    dump << at(l.start) + u' ' + at(l.end);
            if (const auto *n = visualNodeAs<LumtraVisualBoxNode>(*node))
                for (const auto &b : n->boxes)
                    dump << at(b.left) + u' ' + at(b.right);
            if (const auto *n = visualNodeAs<LumtraVisualBackgroundNode>(*node))
                for (const auto &s : n->spans)
                    dump << at(s.start) + u' ' + at(s.end) + QStringLiteral(" %1").arg(s.fillPane);
            if (const auto *n = visualNodeAs<LumtraVisualBarColorNode>(*node))
                dump << QStringLiteral("bar colours %1").arg(n->points.size());
            if (const auto *n = visualNodeAs<LumtraVisualTextShapeNode>(*node))
                for (const auto &t : n->items)
                    dump << at(t.anchor) + QStringLiteral(" %1 %2 %3").arg(t.value).arg(t.yOffsetPx).arg(int(t.shape));
            if (const auto *n = visualNodeAs<LumtraVisualTableNode>(*node))
                dump << QStringLiteral("rows %1").arg(n->rows.size());
        }
    }
    return dump;
}

} // namespace

// The product's frame path (node templates, items cut by bar range) draws
// exactly what converting the full filter's document draws, frame after
// frame: forward steps, seeks back, a resized chart, the runtime drawing
// more, and a scene whose fields do not convert.
TEST(ReplaySceneFilterRules, TemplateFramesDrawWhatTheFullFilterDraws)
{
    using namespace ReplaySceneFilter;
    const auto withMarkers = [](QCborMap scene, int bars) {
        QCborArray shapes, colours;
        for (int i = 0; i < bars; i += 3) {
            // Two markers per bar stack; every tenth is anchored by time.
            const QCborMap anchor = i % 10 == 0 ? anchorAt("time", 1'000'000 + qint64(i) * 60'000)
                                                : anchorAt("index", i);
            shapes.append(QCborMap{{QStringLiteral("anchor"), anchor},
                                   {QStringLiteral("value"), i},
                                   {QStringLiteral("shape"), QStringLiteral("arrowUp")},
                                   {QStringLiteral("yOffsetPx"), -6}});
            shapes.append(QCborMap{{QStringLiteral("anchor"), anchor},
                                   {QStringLiteral("value"), i},
                                   {QStringLiteral("text"), QStringLiteral("B")},
                                   {QStringLiteral("yOffsetPx"), -6}});
            colours.append(QCborMap{{QStringLiteral("anchor"), anchorAt("index", i)},
                                    {QStringLiteral("style"), QCborMap{{QStringLiteral("color"), "#00FF00"}}}});
        }
        QCborArray layers = scene.value(QStringLiteral("layers")).toArray();
        layers.append(QCborMap{{QStringLiteral("id"), QStringLiteral("marks")},
                               {QStringLiteral("zIndex"), 3},
                               {QStringLiteral("nodes"),
                                QCborArray{QCborMap{{QStringLiteral("id"), QStringLiteral("shapes")},
                                                    {QStringLiteral("kind"), QStringLiteral("textShape")},
                                                    {QStringLiteral("items"), shapes}},
                                           QCborMap{{QStringLiteral("id"), QStringLiteral("colours")},
                                                    {QStringLiteral("kind"), QStringLiteral("barColor")},
                                                    {QStringLiteral("points"), colours}},
                                           QCborMap{{QStringLiteral("id"), QStringLiteral("table")},
                                                    {QStringLiteral("kind"), QStringLiteral("table")},
                                                    {QStringLiteral("rows"), QCborArray{QCborMap{}, QCborMap{}}}}}}});
        scene.insert(QStringLiteral("layers"), layers);
        return scene;
    };
    KLineList cache;
    for (int i = 0; i < 3000; ++i) {
        KLineEntity bar;
        bar.timestamp = 1'000'000 + qint64(i) * 60'000;
        bar.high = 100 + i % 7;
        bar.low = 90 - i % 5;
        cache.append(bar);
    }
    QCborMap live = withMarkers(mixedPlaybackScene(3000), 3000);
    SceneIndex index;
    const QList<QPair<qint64, int>> frames = {{600, 720},  {602, 720},  {604, 720},   {604, 720},   {1500, 720},
                                              {1498, 720}, {1200, 720}, {40, 240},    {42, 240},    {0, 240},
                                              {-1, 720},   {2999, 240}, {2400, 1600}, {2402, 1600}, {700, 1600},
                                              {2001, 960}, {2003, 960}, {1000, 3600}, {998, 3600}};
    int frame = 0;
    for (const auto &[at, history] : frames) {
        // The runtime draws more between two frames.
        if (++frame == 12)
            live = withMarkers(mixedPlaybackScene(3000 + frame), 2990);
        index.reset(live);
        const ReplaySceneFilter::Position position = playbackAt(at, history, cache);
        const SceneBuildResult full = BackTestChartVisualSceneBuilder::build(filterScene(live, position).toVariantMap(),
                                                                             cache);
        ASSERT_TRUE(full.ok()) << at;
        const QStringList expected = sceneDump(full);
        EXPECT_GT(expected.size(), 20) << at;
        EXPECT_EQ(sceneDump(index.build(position, cache)), expected) << at << " " << history;
        // The other readers of the same index agree too.
        EXPECT_EQ(index.filter(position), filterScene(live, position)) << at;
    }

    // A node field that does not convert fails the frame as the document does;
    // a scene without it converts again.
    QCborMap broken = live;
    QCborArray layers = broken.value(QStringLiteral("layers")).toArray();
    QCborMap first = layers.at(0).toMap();
    QCborArray nodes = first.value(QStringLiteral("nodes")).toArray();
    QCborMap plot = nodes.at(0).toMap();
    plot.insert(QStringLiteral("zIndex"), 1e300);
    nodes[0] = plot;
    first.insert(QStringLiteral("nodes"), nodes);
    layers[0] = first;
    broken.insert(QStringLiteral("layers"), layers);
    Position position;
    position.index = 900;
    position.windowIndex = 180;
    EXPECT_FALSE(BackTestChartVisualSceneBuilder::build(filterScene(broken, position).toVariantMap(), cache).ok());
    index.reset(broken);
    EXPECT_FALSE(index.build(position, cache).ok());
    index.reset(live);
    EXPECT_EQ(sceneDump(index.build(position, cache)),
              sceneDump(BackTestChartVisualSceneBuilder::build(filterScene(live, position).toVariantMap(), cache)));
}

// A list whose newest items stand in anchor order is cut by halving; items
// before that ordered run are still walked, so an old line reaching into the
// window stays, and each cut draws what the full filter's document draws.
TEST(ReplaySceneFilterRules, OrderedRunsKeepWhatTheFullFilterKeeps)
{
    using namespace ReplaySceneFilter;
    KLineList cache;
    for (int i = 0; i < 3000; ++i) {
        KLineEntity bar;
        bar.timestamp = 1'000'000 + qint64(i) * 60'000;
        cache.append(bar);
    }
    // Lines: a long one first, then one per bar in order. Boxes by time,
    // in order but for one reaching far back. Points in order throughout.
    QCborArray lines, boxes, points;
    lines.append(
        QCborMap{{QStringLiteral("start"), anchorAt("index", 0)}, {QStringLiteral("end"), anchorAt("index", 5000)}});
    for (int i = 1; i < 3000; ++i) {
        lines.append(QCborMap{{QStringLiteral("start"), anchorAt("index", i)},
                              {QStringLiteral("end"), anchorAt("index", i + 2)}});
        points.append(QCborMap{{QStringLiteral("anchor"), anchorAt("index", i)}, {QStringLiteral("value"), i}});
        const qint64 at = 1'000'000 + qint64(i) * 60'000;
        boxes.append(
            QCborMap{{QStringLiteral("left"), anchorAt("time", i == 1500 ? 1'000'000 : at)},
                     {QStringLiteral("right"), anchorAt("time", i == 1500 ? 1'000'000 + 2999LL * 60'000 : at)}});
    }
    const auto node = [](const char *kind, const char *key, const QCborArray &items) {
        return QCborMap{{QStringLiteral("id"), QLatin1String(kind)},
                        {QStringLiteral("kind"), QLatin1String(kind)},
                        {QLatin1String(key), items}};
    };
    const QCborMap scene{{QStringLiteral("layers"),
                          QCborArray{QCborMap{{QStringLiteral("id"), QStringLiteral("main")},
                                              {QStringLiteral("nodes"),
                                               QCborArray{node("line", "lines", lines), node("box", "boxes", boxes),
                                                          node("plot", "points", points)}}}}}};
    SceneIndex index;
    index.reset(scene);
    // Forward, backward, past the old box, a history that takes every item,
    // and the run's start.
    const QList<QPair<qint64, int>> frames = {{2000, 240}, {2002, 240}, {1400, 720}, {1600, 240}, {2999, 1600},
                                              {300, 1600}, {1, 240},    {0, 240},    {2500, 720}};
    for (const auto &[at, history] : frames) {
        const ReplaySceneFilter::Position position = playbackAt(at, history, cache);
        const QCborMap full = filterScene(scene, position);
        EXPECT_EQ(index.filter(position), full) << at << " " << history;
        const SceneBuildResult drawn = index.build(position, cache);
        ASSERT_TRUE(drawn.ok());
        EXPECT_EQ(sceneDump(drawn), sceneDump(BackTestChartVisualSceneBuilder::build(full.toVariantMap(), cache)))
            << at << " " << history;
    }
    // The old line reaches every window: with fewer new lines than the
    // limit in the window it is kept before them.
    Position late;
    late.index = 2999;
    late.historyBars = 240;
    late.windowIndex = 2950;
    EXPECT_EQ(index.filter(late), filterScene(scene, late));
    const QCborArray kept = itemsOf(index.filter(late), "lines");
    ASSERT_FALSE(kept.isEmpty());
    EXPECT_EQ(kept.first().toMap().value(QStringLiteral("end")).toMap(), anchorAt("index", 5000));
}

namespace {

// The incremental index and one read afresh from the same scene give the
// same frames at each position: the documents, their variant form and the
// converted scene.
void expectSameFrames(ReplaySceneFilter::SceneIndex &incremental, const QCborMap &scene, const KLineList &cache,
                      const QList<QPair<qint64, int>> &frames, const std::string &step)
{
    using namespace ReplaySceneFilter;
    SceneIndex fresh;
    fresh.reset(scene);
    for (const auto &[at, history] : frames) {
        const ReplaySceneFilter::Position position = playbackAt(at, history, cache);
        EXPECT_EQ(sceneDump(incremental.build(position, cache)), sceneDump(fresh.build(position, cache)))
            << step << " at " << at << " " << history;
        EXPECT_EQ(incremental.filter(position), fresh.filter(position)) << step << " at " << at;
        EXPECT_EQ(incremental.filterToVariant(position), fresh.filterToVariant(position)) << step << " at " << at;
    }
}

KLineList minuteBars(int count, qint64 firstMs)
{
    KLineList bars;
    for (int i = 0; i < count; ++i) {
        KLineEntity bar;
        bar.timestamp = firstMs + qint64(i) * 60'000;
        bar.open = 100 + i % 9;
        bar.close = 101 + i % 7;
        bar.high = 110 + i % 7;
        bar.low = 90 - i % 5;
        bars.append(bar);
    }
    return bars;
}

} // namespace

// The chart window's index follows a real backtest's progress updates (the
// replay's scene patches merged as the window's state receives them) one
// changed node at a time, and draws what an index read afresh draws.
TEST(ReplaySceneFilterRules, IncrementalIndexFollowsABacktestsProgressLikeAFreshIndex)
{
    constexpr int kBars = 1500;
    const BacktestCandles bars(kBars);
    const BlueprintCompileResult compiled = BlueprintCompilerService().compile(
        BlueprintTemplateLibrary::builtIn(QStringLiteral("tpl_breakout_trading"))->build());
    ASSERT_TRUE(compiled.ok);
    BlueprintBacktestReplayRequest request;
    request.compiled = *compiled.compiled;
    request.runtimeSeed = bars.runtimeSeed();
    request.timeline = bars.timeline;
    request.replayBars = kBars;
    request.emitProgress = true;
    request.progressChunkBars = 60;
    const KLineList cache = minuteBars(kBars, bars.timeline.first());

    BlueprintRuntimeState windowState = BlueprintRuntimeState::fromJson(request.runtimeSeed);
    ReplaySceneFilter::SceneIndex index;
    int updates = 0;
    QCborMap lastScene;
    BlueprintBacktestReplay::Hooks hooks;
    hooks.onProgress = [&](BlueprintBacktestReplayProgress progress) -> QCoro::Task<> {
        BlueprintRunDriver::mergeReplayProgress(windowState, progress);
        const QCborMap scene = windowState.value(QStringLiteral("chart.visual.scene")).toMap();
        if (scene.isEmpty())
            co_return;
        ++updates;
        lastScene = scene;
        index.reset(scene);
        const qint64 at = progress.processedBars - 1;
        // The newest bar as the run goes, and now and then a look back and a wider chart.
        QList<QPair<qint64, int>> frames{{at, 240}};
        if (updates % 4 == 0)
            frames << QPair<qint64, int>{std::max<qint64>(at - 300, 0), 720} << QPair<qint64, int>{at, 1600};
        expectSameFrames(index, scene, cache, frames, "update " + std::to_string(updates));
        co_return;
    };
    testing_support::runTask(BlueprintBacktestReplay::run(request, hooks), std::chrono::minutes(5));
    ASSERT_GT(updates, 10);

    // Markers added late in the run are drawn at the last bar.
    ReplaySceneFilter::Position position;
    position.index = kBars - 1;
    position.historyBars = 240;
    const auto [windowIndex, windowTime] = ReplaySceneFilter::window(kBars - 1, 240, cache, 0);
    position.windowIndex = windowIndex;
    position.windowTimeMs = windowTime;
    position.timeMs = cache.last().timestamp;
    const SceneBuildResult built = index.build(position, cache);
    ASSERT_TRUE(built.ok());
    qint64 newestMarker = -1;
    for (const LumtraVisualLayer &layer : built.scene->layers)
        for (const LumtraVisualNodePtr &node : layer.nodes)
            if (const auto *shapes = visualNodeAs<LumtraVisualTextShapeNode>(*node))
                for (const auto &item : shapes->items)
                    newestMarker = std::max(newestMarker, item.anchor.timestamp.value_or(-1));
    EXPECT_GE(newestMarker, cache.at(kBars - 1 - 240).timestamp) << "no marker of the run's last stretch is drawn";
}

// Edits the runtime and the progress patches make to a scene, one after the
// other on the same index: each step draws what a fresh index draws.
TEST(ReplaySceneFilterRules, IncrementalIndexAfterEachKindOfEditMatchesAFreshIndex)
{
    const KLineList cache = minuteBars(400, 1'000'000);
    const auto marker = [](int bar, const char *text) {
        return QCborMap{{QStringLiteral("anchor"), anchorAt("time", 1'000'000 + qint64(bar) * 60'000)},
                        {QStringLiteral("value"), bar},
                        {QStringLiteral("text"), QLatin1String(text)},
                        {QStringLiteral("yOffsetPx"), -6}};
    };
    const auto point = [](int bar) {
        return QCborMap{{QStringLiteral("anchor"), anchorAt("index", bar)}, {QStringLiteral("value"), 100 + bar % 5}};
    };
    QCborArray items, points;
    for (int bar = 0; bar < 300; bar += 2)
        items.append(marker(bar, "B"));
    for (int bar = 0; bar < 300; ++bar)
        points.append(point(bar));
    const auto node = [](const char *id, const char *kind, const char *key, const QCborValue &list) {
        return QCborMap{{QStringLiteral("id"), QLatin1String(id)},
                        {QStringLiteral("kind"), QLatin1String(kind)},
                        {QLatin1String(key), list},
                        {QStringLiteral("color"), QStringLiteral("#FF5714")}};
    };
    const auto layer = [](const char *id, const QCborArray &nodes) {
        return QCborMap{{QStringLiteral("id"), QLatin1String(id)}, {QStringLiteral("nodes"), nodes}};
    };
    QCborMap scene{{QStringLiteral("layers"), QCborArray{layer("marks", {node("shapes", "textShape", "items", items)}),
                                                         layer("lines", {node("plot", "plot", "points", points),
                                                                         node("zone", "background", "spans", {})})}}};

    // Edits reach into the scene as the writers do: the path to a node is
    // taken out, changed and put back, so untouched parts stay shared.
    const auto editNode = [&scene](qsizetype layerAt, qsizetype nodeAt, const std::function<void(QCborMap &)> &edit) {
        QCborArray layers = scene.value(QStringLiteral("layers")).toArray();
        QCborMap layerMap = layers.at(layerAt).toMap();
        QCborArray nodes = layerMap.value(QStringLiteral("nodes")).toArray();
        QCborMap nodeMap = nodes.at(nodeAt).toMap();
        edit(nodeMap);
        nodes[nodeAt] = nodeMap;
        layerMap.insert(QStringLiteral("nodes"), nodes);
        layers[layerAt] = layerMap;
        scene.insert(QStringLiteral("layers"), layers);
    };
    const auto editList = [&](qsizetype layerAt, qsizetype nodeAt, const char *key,
                              const std::function<void(QCborArray &)> &edit) {
        editNode(layerAt, nodeAt, [&](QCborMap &nodeMap) {
            QCborArray list = nodeMap.value(QLatin1String(key)).toArray();
            edit(list);
            nodeMap.insert(QLatin1String(key), list);
        });
    };
    const auto editLayers = [&scene](const std::function<void(QCborArray &)> &edit) {
        QCborArray layers = scene.value(QStringLiteral("layers")).toArray();
        edit(layers);
        scene.insert(QStringLiteral("layers"), layers);
    };

    const auto editNodes = [&](qsizetype layerAt, const std::function<void(QCborArray &)> &edit) {
        editLayers([&](QCborArray &layers) {
            QCborMap layerMap = layers.at(layerAt).toMap();
            QCborArray nodes = layerMap.value(QStringLiteral("nodes")).toArray();
            edit(nodes);
            layerMap.insert(QStringLiteral("nodes"), nodes);
            layers[layerAt] = layerMap;
        });
    };

    const QList<std::pair<std::string, std::function<void()>>> steps = {
        {"markers appended",
         [&] { editList(0, 0, "items", [&](QCborArray &l) { l << marker(300, "S") << marker(302, "B"); }); }},
        {"head trimmed as items are appended",
         [&] {
             editList(0, 0, "items", [&](QCborArray &l) {
                 l.removeFirst();
                 l.removeFirst();
                 l << marker(304, "S");
             });
             editList(1, 0, "points", [&](QCborArray &l) {
                 for (int i = 0; i < 40; ++i)
                     l.removeFirst();
                 for (int bar = 300; bar < 340; ++bar)
                     l << point(bar);
             });
         }},
        {"a marker of the same bar replaced",
         [&] { editList(0, 0, "items", [&](QCborArray &l) { l[l.size() - 1] = marker(304, "X"); }); }},
        {"an old item replaced, a plain value among the items",
         [&] {
             editList(1, 0, "points", [&](QCborArray &l) {
                 l[10] = point(999);
                 l[20] = 7;
             });
         }},
        {"a node's own field changed",
         [&] { editNode(1, 0, [](QCborMap &n) { n.insert(QStringLiteral("color"), "#00FF00"); }); }},
        {"the oldest node dropped as one is appended",
         [&] {
             editNodes(1, [&](QCborArray &n) {
                 n.removeFirst();
                 n << node("extra", "plot", "points", QCborArray{point(5), point(6)});
             });
         }},
        {"a layer's nodes reordered", [&] { editNodes(1, [](QCborArray &n) { n.append(n.takeAt(0)); }); }},
        {"a node added, a layer added before the others",
         [&] {
             editLayers([&](QCborArray &l) {
                 l.prepend(layer("front", {node("late", "textShape", "items", QCborArray{marker(350, "L")})}));
             });
             editList(1, 0, "items", [&](QCborArray &l) { l << marker(352, "L2"); });
         }},
        {"layers reordered", [&] { editLayers([](QCborArray &l) { l.append(l.takeAt(0)); }); }},
        {"a node's kind changed under the same id",
         [&] {
             editNode(1, 1, [&](QCborMap &n) {
                 n.insert(QStringLiteral("kind"), QStringLiteral("plot"));
                 n.remove(QStringLiteral("spans"));
                 n.insert(QStringLiteral("points"), QCborArray{point(5), point(6)});
             });
         }},
        {"the drawn list replaced by another value",
         [&] { editNode(0, 0, [](QCborMap &n) { n.insert(QStringLiteral("items"), 3); }); }},
        {"the drawn list back, items replaced whole",
         [&] {
             editNode(0, 0, [&](QCborMap &n) { n.insert(QStringLiteral("items"), QCborArray{marker(310, "R")}); });
         }},
        {"two nodes of one id",
         [&] {
             editLayers([&](QCborArray &l) {
                 QCborMap first = l.at(0).toMap();
                 QCborArray nodes = first.value(QStringLiteral("nodes")).toArray();
                 nodes << node("shapes", "textShape", "items", QCborArray{marker(320, "D")});
                 first.insert(QStringLiteral("nodes"), nodes);
                 l[0] = first;
             });
         }},
        {"a node removed", [&] { editLayers([](QCborArray &l) { l.removeLast(); }); }},
        {"a field that does not convert",
         [&] { editNode(0, 0, [](QCborMap &n) { n.insert(QStringLiteral("zIndex"), 1e300); }); }},
        {"the field mended", [&] { editNode(0, 0, [](QCborMap &n) { n.insert(QStringLiteral("zIndex"), 2); }); }},
        {"the scene's own field changed", [&] { scene.insert(QStringLiteral("version"), 2); }},
    };
    // Frames before and after each edit read parts of each list, so the
    // edits meet lists read to different depths.
    const QList<QPair<qint64, int>> frames = {{330, 240}, {120, 240}, {399, 1600}, {10, 240}};
    ReplaySceneFilter::SceneIndex index;
    index.reset(scene);
    expectSameFrames(index, scene, cache, frames, "start");
    for (const auto &[name, edit] : steps) {
        edit();
        index.reset(scene);
        expectSameFrames(index, scene, cache, frames, name);
    }
}

namespace {

// A map as CBOR bytes spell it: repeated keys and keys that are no text
// stay (building a QCborMap in code would merge or refuse them).
QCborMap rawMap(std::initializer_list<std::pair<QCborValue, QCborValue>> entries)
{
    QByteArray bytes;
    QCborStreamWriter writer(&bytes);
    writer.startMap(qsizetype(entries.size()));
    for (const auto &[key, value] : entries) {
        key.toCbor(writer);
        value.toCbor(writer);
    }
    writer.endMap();
    return QCborValue::fromCbor(bytes).toMap();
}

template <class Node, class List>
void expectSameItems(const LumtraVisualNode &frame, const LumtraVisualNode &document, List Node::*items, int count)
{
    const auto *framed = visualNodeAs<Node>(frame);
    if (!framed)
        return;
    const auto *converted = visualNodeAs<Node>(document);
    ASSERT_TRUE(converted) << frame.id.toStdString();
    EXPECT_EQ((converted->*items).size(), count) << frame.id.toStdString();
    EXPECT_TRUE(framed->*items == converted->*items) << frame.id.toStdString();
}

} // namespace

// A frame reads the list entries that came into view field by field from
// their CBOR maps; each entry converts to exactly what its variant map (the
// whole document's conversion) gives, whatever its spelling.
TEST(ReplaySceneFilterRules, FrameItemsConvertLikeTheirVariantMaps)
{
    const auto map = [](std::initializer_list<std::pair<QCborValue, QCborValue>> entries) {
        QCborMap built;
        for (const auto &[key, value] : entries)
            built.insert(key, value);
        return built;
    };
    const QCborValue none(nullptr);
    const struct {
        const char *kind;
        const char *key;
        QCborArray items;
    } cases[] = {
        {"plot",
         "points",
         {map({{"anchor", anchorAt("index", 10)}, {"value", 1.5}}),
          map({{"anchor", anchorAt(" Index ", 11)}, {"value", 2}, {"color", "#00ff00"}}),
          map({{"anchor", map({{"type", "index"}, {"value", 12.7}})}, {"value", "3.25"}, {"color", 0xFF112233}}),
          map({{"anchor", map({{"value", 13}})}, {"value", 4}}),
          map({{"anchor", map({{"type", "time"}, {"value", 14}, {"snap", "left"}})}, {"value", 5}}),
          rawMap({{"anchor", anchorAt("index", 15)}, {"value", 5}, {"value", 6}}),
          rawMap({{1, "x"}, {"anchor", anchorAt("index", 16)}, {"value", 7}}),
          map({{"anchor", rawMap({{"type", "index"}, {"value", 17}, {3, true}})}, {"value", 8}}),
          map({{"anchor", rawMap({{"type", "time"}, {"type", "index"}, {"value", 18}})}, {"value", 9}}),
          map({{"anchor", none}, {"value", 10}}),
          map({{"anchor", map({{"type", "index"}, {"value", "19"}})}, {"value", true}}),
          map({{"anchor", map({{"type", "index"}, {"value", 20}, {"snap", none}})}}),
          map({{"anchor", map({{"type", 5}, {"value", 21}})}, {"value", 11}})}},
        {"level",
         "levels",
         {map({{"value", 5}, {"start", none}, {"end", anchorAt("index", 30)}}),
          map({{"value", 6}, {"label", "x"}, {"strokeStyle", "Dashed"}}),
          map({{"value", 7},
               {"start", map({{"type", "index"}, {"value", "31"}})},
               {"end", rawMap({{"value", 32}, {"value", 33}})}})}},
        {"line",
         "lines",
         {map({{"start", anchorAt("index", 40)},
               {"end", anchorAt("index", 45)},
               {"startValue", 1},
               {"endValue", "2"},
               {"lineWidth", 99}}),
          map({{"start", map({{"value", 41}})}, {"end", none}})}},
        {"box",
         "boxes",
         {map({{"left", anchorAt("time", 50)},
               {"right", anchorAt("index", 55)},
               {"top", 3},
               {"bottom", 1},
               {"text", "t"},
               {"fillColor", "#80FF0000"}})}},
        {"background",
         "spans",
         {map({{"start", anchorAt("index", 60)}, {"end", anchorAt("index", 62)}, {"color", "#112233"}}),
          map({{"start", anchorAt("index", 61)}, {"fillPane", true}})}},
        {"barColor",
         "points",
         {map({{"anchor", anchorAt("index", 70)}, {"style", map({{"color", "#00FF00"}, {"bodyColor", "#010203"}})}})}},
        {"fill", "points", {map({{"anchor", anchorAt("index", 80)}, {"upper", 2}, {"lower", "1"}})}},
        {"textShape",
         "items",
         {map({{"anchor", anchorAt("index", 90)},
               {"value", 1},
               {"shape", "arrowUp"},
               {"text", "B"},
               {"yOffsetPx", -6},
               {"size", 500},
               {"scaleWithBar", true}}),
          rawMap({{"anchor", anchorAt("index", 90)}, {"text", "A"}, {"text", "C"}, {"value", 2}})}},
    };
    QCborArray nodes;
    for (const auto &c : cases)
        nodes.append(QCborMap{{QStringLiteral("id"), QLatin1String(c.kind)},
                              {QStringLiteral("kind"), QLatin1String(c.kind)},
                              {QLatin1String(c.key), c.items}});
    const QCborMap scene{{QStringLiteral("layers"), QCborArray{QCborMap{{QStringLiteral("id"), QStringLiteral("main")},
                                                                        {QStringLiteral("nodes"), nodes}}}}};
    const KLineList cache = minuteBars(200, 1'000'000);
    ReplaySceneFilter::Position position;
    position.index = 150;
    position.timeMs = cache.last().timestamp;
    ReplaySceneFilter::SceneIndex index;
    index.reset(scene);
    const SceneBuildResult frame = index.build(position, cache);
    const SceneBuildResult document =
        BackTestChartVisualSceneBuilder::build(ReplaySceneFilter::filterScene(scene, position).toVariantMap(), cache);
    ASSERT_TRUE(frame.ok()) << frame.error.toStdString();
    ASSERT_TRUE(document.ok()) << document.error.toStdString();
    const QList<LumtraVisualNodePtr> &framed = frame.scene->layers.at(0).nodes;
    const QList<LumtraVisualNodePtr> &converted = document.scene->layers.at(0).nodes;
    ASSERT_EQ(framed.size(), qsizetype(std::size(cases)));
    ASSERT_EQ(converted.size(), framed.size());
    for (qsizetype i = 0; i < framed.size(); ++i) {
        const LumtraVisualNode &a = *framed.at(i);
        const LumtraVisualNode &b = *converted.at(i);
        const int count = int(cases[i].items.size());
        expectSameItems(a, b, &LumtraVisualPlotNode::points, count);
        expectSameItems(a, b, &LumtraVisualLevelNode::levels, count);
        expectSameItems(a, b, &LumtraVisualLineNode::lines, count);
        expectSameItems(a, b, &LumtraVisualBoxNode::boxes, count);
        expectSameItems(a, b, &LumtraVisualBackgroundNode::spans, count);
        expectSameItems(a, b, &LumtraVisualBarColorNode::points, count);
        expectSameItems(a, b, &LumtraVisualFillNode::points, count);
        expectSameItems(a, b, &LumtraVisualTextShapeNode::items, count);
    }
    // The spellings that matter read as the lenient readers read them.
    const auto *plot = visualNodeAs<LumtraVisualPlotNode>(*framed.at(0));
    ASSERT_TRUE(plot);
    EXPECT_EQ(plot->points.at(1).anchor, LumtraVisualAnchor::atIndex(11));
    EXPECT_EQ(plot->points.at(3).anchor, LumtraVisualAnchor::atTime(13));
    EXPECT_EQ(plot->points.at(4).anchor, LumtraVisualAnchor::atTime(14, LumtraVisualAnchorSnap::left));
    EXPECT_EQ(plot->points.at(5).value, 6);                                // the last of a repeated key
    EXPECT_EQ(plot->points.at(8).anchor, LumtraVisualAnchor::atIndex(18)); // likewise inside an anchor

    // An entry that does not convert fails only the frames that keep it, as
    // it fails the document those frames filter.
    const QCborArray colours{map({{"anchor", anchorAt("index", 5)}, {"style", "red"}}),
                             map({{"anchor", anchorAt("index", 120)}})};
    const QCborMap failing{
        {QStringLiteral("layers"),
         QCborArray{map(
             {{"id", "main"}, {"nodes", QCborArray{map({{"id", "c"}, {"kind", "barColor"}, {"points", colours}})}}})}}};
    ReplaySceneFilter::SceneIndex failingIndex;
    failingIndex.reset(failing);
    ReplaySceneFilter::Position past = position;
    past.windowIndex = 100;
    const struct {
        ReplaySceneFilter::Position at;
        bool ok;
    } frames[] = {{past, true}, {position, false}, {past, true}};
    for (const auto &f : frames) {
        const SceneBuildResult doc =
            BackTestChartVisualSceneBuilder::build(ReplaySceneFilter::filterScene(failing, f.at).toVariantMap(), cache);
        EXPECT_EQ(doc.ok(), f.ok) << f.at.windowIndex;
        EXPECT_EQ(failingIndex.build(f.at, cache).ok(), f.ok) << f.at.windowIndex;
    }
}

namespace {

// The history tab's times and remark are as wide as their widest text; the
// other columns keep their widths, and a short text never narrows a column.
TEST(BacktestHistoryColumns, TimesAndRemarkFitTheirWidestText)
{
    QFont font;
    font.setPixelSize(11);
    const QFontMetrics metrics(font);
    const QString remark = QStringLiteral("Trend long entry after the EMA21 reclaim (partly filled)");
    const QList<QVariantMap> rows{{{QStringLiteral("time"), QStringLiteral("12-28 04:15:00")},
                                   {QStringLiteral("closeTime"), QStringLiteral("-")},
                                   {QStringLiteral("remark"), QStringLiteral("-")},
                                   {QStringLiteral("symbol"),
                                    QStringLiteral("A VERY LONG SYMBOL NAME THAT STAYS IN ITS COLUMN")}},
                                  {{QStringLiteral("time"), QStringLiteral("-")},
                                   {QStringLiteral("closeTime"), QStringLiteral("12-29 23:45:00")},
                                   {QStringLiteral("remark"), remark}}};
    QList<AppTableColumn> columns;
    for (const auto &[field, width] :
         {std::pair{"timeRaw", 150.0}, {"symbol", 110.0}, {"closeTimeRaw", 40.0}, {"remark", 90.0}}) {
        AppTableColumn column;
        column.field = QLatin1String(field);
        column.width = width;
        columns << column;
    }
    const QList<AppTableColumn> fitted = BackTestPage::historyColumnsFitting(columns, rows);
    ASSERT_EQ(fitted.size(), 4);
    const auto inner = [](const AppTableColumn &c) { return c.width - (c.padding.left() + c.padding.right()); };
    EXPECT_EQ(fitted[0].width, 150.0) << "a time that fits keeps the column's width";
    EXPECT_EQ(fitted[1].width, 110.0) << "only the times and the remark are fitted";
    EXPECT_GE(inner(fitted[2]), metrics.horizontalAdvance(QStringLiteral("12-29 23:45:00")));
    EXPECT_GE(inner(fitted[3]), metrics.horizontalAdvance(remark));
}

// A number is never cut in the history: a record with six-digit prices and a
// loss widens each number's column to its text in the cell's own font.
TEST(BacktestHistoryColumns, NumbersFitTheirTextInTheirCellsFont)
{
    BlueprintOrderRecord record;
    record.timeMs = 1766894100000;
    record.symbol = QStringLiteral("BTCUSDT");
    record.side = QStringLiteral("SELL");
    record.openAmount = 1036719.0951;
    record.openPrice = 103671.9094;
    record.closePrice = 103712.5531;
    record.closeTimeMs = 1766897700000;
    record.profit = -1234.5931;
    record.fee = 41.4688;
    record.balance = 108765.4321;
    const QList<QVariantMap> rows = BackTestPage::historyRows({record});
    QFont font = QApplication::font();
    font.setPixelSize(11);
    const QFontMetricsF regular(font);
    font.setWeight(QFont::Bold);
    const QFontMetricsF bold(font);
    const struct {
        const char *field;
        const char *shown;
        double width;
        bool bold;
    } cases[] = {{"openQtyRaw", "openQty", 130, false},
                 {"openPriceRaw", "openPrice", 100, false},
                 {"closePriceRaw", "closePrice", 100, false},
                 {"profitRaw", "profit", 90, true},
                 {"fee", "fee", 90, false},
                 {"balance", "balance", 110, false}};
    QList<AppTableColumn> columns;
    for (const auto &c : cases) {
        AppTableColumn column;
        column.field = QLatin1String(c.field);
        column.width = c.width;
        columns << column;
    }
    const QList<AppTableColumn> fitted = BackTestPage::historyColumnsFitting(columns, rows);
    ASSERT_EQ(fitted.size(), std::size(cases));
    for (qsizetype i = 0; i < fitted.size(); ++i) {
        const auto &c = cases[i];
        const QString text = rows.first().value(QLatin1String(c.shown)).toString();
        const double inner = fitted[i].width - (fitted[i].padding.left() + fitted[i].padding.right());
        EXPECT_GE(inner, (c.bold ? bold : regular).horizontalAdvance(text))
            << c.field << " cuts " << text.toStdString();
    }
    EXPECT_EQ(rows.first().value(QStringLiteral("profit")).toString(), QStringLiteral("-1,234.5931"));
}

} // namespace
