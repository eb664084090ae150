#include "strategy/runtime/blueprint_runtime_simulated_trading.h"
#include "strategy/scene/blueprint_runtime_chart_node_families.h"
#include "strategy/scene/blueprint_runtime_chart_recent_ring.h"
#include "tests/strategy/runtime_chart_support.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>

namespace {

const QString kPlot = QStringLiteral("chart.plots");

QString messageOf(const QCborMap &output)
{
    return output.value(QStringLiteral("_message")).toString();
}

QCborMap valueInput(const QCborValue &value)
{
    return connected({{QStringLiteral("value"), value}});
}

QCborMap plotRef(const QString &nodeId)
{
    return {{QStringLiteral("kind"), QStringLiteral("plot")}, {QStringLiteral("nodeId"), nodeId}};
}

QCborMap hlineRef(const QString &nodeId)
{
    return {{QStringLiteral("kind"), QStringLiteral("hline")}, {QStringLiteral("nodeId"), nodeId}};
}

} // namespace

TEST(BlueprintRuntimeChartPlots, ABacktestKeepsOnePointPerBarAndTheNewest6000)
{
    useEnglishTexts();
    const BacktestCandles candles(7000);
    ChartRunner runner;
    runner.useBacktest(candles, 0);
    for (qint64 bar = 0; bar < 7000; ++bar) {
        runner.atBar(bar);
        runner.run(kPlot, valueInput(double(bar)), {}, false, candles.timeline.at(bar));
    }
    // A refresh pass in the same bar replaces that bar's point.
    const QCborMap output = runner.run(kPlot, valueInput(-1.0), {}, false, candles.timeline.last());
    EXPECT_TRUE(output.value(QStringLiteral("_visualUpdated")).toBool());
    EXPECT_EQ(output.value(QStringLiteral("plotRef")).toMap(), plotRef(QStringLiteral("n1")));

    const QCborArray points = runner.list(QStringLiteral("plots"), "points");
    ASSERT_EQ(points.size(), 6000);
    EXPECT_EQ(anchorValue(points.first().toMap().value(QStringLiteral("anchor"))), candles.timeline.at(1000));
    EXPECT_EQ(points.first().toMap().value(QStringLiteral("value")).toDouble(), 1000.0);
    EXPECT_EQ(anchorValue(points.last().toMap().value(QStringLiteral("anchor"))), candles.timeline.last());
    EXPECT_EQ(points.last().toMap().value(QStringLiteral("value")).toDouble(), -1.0);
    EXPECT_EQ(runner.state.value(QStringLiteral("chart.plot.cursor.n1")).toInteger(), candles.timeline.last());
}

TEST(BlueprintRuntimeChartPlots, FieldsOffsetsAndFailures)
{
    useEnglishTexts();
    const BacktestCandles candles(10);
    ChartRunner runner;
    runner.useBacktest(candles, 8);
    const QCborMap params{{QStringLiteral("offset"), 2},
                          {QStringLiteral("showLast"), 0},
                          {QStringLiteral("style"), QStringLiteral("  ")},
                          {QStringLiteral("trackPrice"), QStringLiteral("true")}};
    runner.run(kPlot, valueInput(QCborMap{{QStringLiteral("series"), QCborArray{1, 2, 42.5}}}), params, false,
               candles.timeline.at(8));
    QCborMap node = runner.node(QStringLiteral("plots"));
    EXPECT_EQ(node.value(QStringLiteral("style")).toString(), u"line");
    EXPECT_TRUE(node.value(QStringLiteral("showLast")).isNull());
    EXPECT_TRUE(node.value(QStringLiteral("trackPrice")).toBool());
    EXPECT_EQ(node.value(QStringLiteral("color")).toString(), u"#FF67E8F9");
    // Two bars later than bar 8 is past the end: the last bar.
    const QCborMap point = node.value(QStringLiteral("points")).toArray().last().toMap();
    EXPECT_EQ(anchorValue(point.value(QStringLiteral("anchor"))), candles.timeline.at(9));
    EXPECT_EQ(point.value(QStringLiteral("value")).toDouble(), 42.5);

    runner.run(kPlot, valueInput(1.0), {{QStringLiteral("showLast"), 5}}, false, candles.timeline.at(8));
    EXPECT_EQ(runner.node(QStringLiteral("plots")).value(QStringLiteral("showLast")).toInteger(), 5);

    EXPECT_EQ(messageOf(runner.run(kPlot, valueInput(QStringLiteral(" ")))), u"Plot is missing value");
    EXPECT_TRUE(runner.layerIds().isEmpty());
    runner.run(kPlot, valueInput(1.0));
    EXPECT_EQ(messageOf(runner.run(kPlot, {{QStringLiteral("value"), 1.0}})), u"Plot series is not connected");
    EXPECT_TRUE(runner.layerIds().isEmpty());
}

TEST(BlueprintRuntimeChartPlots, LiveSeriesRebuildTheLineOnTheCandles)
{
    ChartRunner runner;
    runner.mode = QStringLiteral("paper");
    runner.state.insert(QStringLiteral("context.symbol"), QStringLiteral("BTCUSDT"));
    QCborArray times;
    for (int i = 0; i < 50; ++i)
        times.append(1000 + i * 60'000);
    runner.state.insert(QStringLiteral("market.ohlcv.BTCUSDT.1m"), QCborMap{{QStringLiteral("time"), times}});
    QCborArray series;
    for (int i = 0; i < 100; ++i)
        series.append(i == 97 ? QCborValue(QStringLiteral("x")) : QCborValue(double(i)));
    runner.run(kPlot, valueInput(series), {{QStringLiteral("offset"), 3}});
    const QCborArray points = runner.list(QStringLiteral("plots"), "points");
    // 50 bars; the last three values pile onto the newest bar, the latest winning; "x" gives no point.
    ASSERT_EQ(points.size(), 47);
    EXPECT_EQ(anchorValue(points.first().toMap().value(QStringLiteral("anchor"))), times.at(3).toInteger());
    EXPECT_EQ(points.first().toMap().value(QStringLiteral("value")).toDouble(), 50.0);
    EXPECT_EQ(anchorValue(points.last().toMap().value(QStringLiteral("anchor"))), times.last().toInteger());
    EXPECT_EQ(points.last().toMap().value(QStringLiteral("value")).toDouble(), 99.0);

    // A one-value series falls back to the single point of the current candle.
    runner.run(kPlot, valueInput(QCborArray{7.0}), {}, false, 1'000'000, QStringLiteral("n2"));
    const QCborArray single = runner.list(QStringLiteral("plots"), "points", QStringLiteral("n2"));
    ASSERT_EQ(single.size(), 1);
    EXPECT_EQ(anchorValue(single.first().toMap().value(QStringLiteral("anchor"))), times.last().toInteger());
}

TEST(BlueprintRuntimeChartPlots, TrendLinesColourEachPointByTheTrend)
{
    ChartRunner runner;
    const struct {
        QCborValue trend;
        const char *color;
    } cases[] = {{QStringLiteral("long"), "#FF22C55E"},
                 {QStringLiteral("0"), "#FF94A3B8"},
                 {false, "#FF94A3B8"},
                 {-0.5, "#FFEF4444"},
                 {1, "#FF22C55E"}};
    qint64 now = 1'700'000'000'000;
    for (const auto &c : cases) {
        runner.run(QStringLiteral("strategy.plot_trend_line"),
                   connected({{QStringLiteral("value"), 1.0}, {QStringLiteral("trend"), c.trend}}), {}, false, now);
        now += 60'000;
        const QCborMap node = runner.node(QStringLiteral("plots"));
        EXPECT_EQ(node.value(QStringLiteral("color")).toString(), QLatin1String(c.color));
        EXPECT_EQ(
            node.value(QStringLiteral("points")).toArray().last().toMap().value(QStringLiteral("color")).toString(),
            QLatin1String(c.color));
        EXPECT_EQ(node.value(QStringLiteral("lineWidth")).toDouble(), 2.0);
        EXPECT_EQ(node.value(QStringLiteral("zIndex")).toInteger(), 20);
    }
    EXPECT_EQ(runner.list(QStringLiteral("plots"), "points").size(), 5);
    useEnglishTexts();
    const QCborMap unconnected = runner.run(QStringLiteral("strategy.plot_trend_line"),
                                            {{QStringLiteral("value"), 1.0}});
    EXPECT_EQ(messageOf(unconnected), u"Plot series is not connected");
    EXPECT_TRUE(runner.layerIds().isEmpty());
}

TEST(BlueprintRuntimeChartGeometry, LinesBoxesAndTheirFailures)
{
    useEnglishTexts();
    const BacktestCandles candles(20);
    ChartRunner runner;
    runner.useBacktest(candles, 15);
    const QCborMap values = connected({{QStringLiteral("startValue"), 1.0}, {QStringLiteral("endValue"), 2.0}});
    runner.run(QStringLiteral("chart.line"), values,
               {{QStringLiteral("leftBarsAgo"), 0}, {QStringLiteral("rightBarsAgo"), -8}});
    const QCborMap segment = runner.list(QStringLiteral("line"), "lines").first().toMap();
    EXPECT_EQ(anchorValue(segment.value(QStringLiteral("start"))), candles.timeline.at(15));
    EXPECT_EQ(anchorValue(segment.value(QStringLiteral("end"))), candles.timeline.at(7));
    EXPECT_EQ(segment.value(QStringLiteral("lineWidth")).toDouble(), 1.2);

    const QCborMap bounds = connected({{QStringLiteral("top"), 90.0},
                                       {QStringLiteral("bottom"), 100.0},
                                       {QStringLiteral("text"), QCborArray{1, 2.5}}});
    for (const auto &[left, right] : {std::pair{0, 8}, std::pair{8, 0}}) {
        runner.run(QStringLiteral("chart.box"), bounds,
                   {{QStringLiteral("leftBarsAgo"), left}, {QStringLiteral("rightBarsAgo"), right}});
        const QCborArray boxes = runner.list(QStringLiteral("box"), "boxes");
        ASSERT_EQ(boxes.size(), 1);
        const QCborMap box = boxes.first().toMap();
        EXPECT_EQ(anchorValue(box.value(QStringLiteral("left"))), candles.timeline.at(7));
        EXPECT_EQ(anchorValue(box.value(QStringLiteral("right"))), candles.timeline.at(15));
        EXPECT_EQ(box.value(QStringLiteral("top")).toDouble(), 90.0);
        EXPECT_EQ(box.value(QStringLiteral("text")).toString(), u"2.5");
        EXPECT_EQ(box.value(QStringLiteral("fillColor")).toString(), u"");
    }
    EXPECT_EQ(messageOf(runner.run(QStringLiteral("chart.box"), connected({{QStringLiteral("top"), 1.0}}))),
              u"Box is missing top/bottom bounds");
    EXPECT_EQ(messageOf(runner.run(QStringLiteral("chart.line"), connected({{QStringLiteral("startValue"), 1.0}}))),
              u"Line is missing start/end values");
    EXPECT_TRUE(runner.layerIds().isEmpty());
}

TEST(BlueprintRuntimeChartGeometry, HorizontalLineRanges)
{
    const BacktestCandles candles(40);
    ChartRunner runner;
    runner.useBacktest(candles, 30);
    const qint64 local = QDateTime::fromString(QStringLiteral("2023-11-14T22:00:00"), Qt::ISODate).toMSecsSinceEpoch();
    const struct {
        const char *name;
        QCborMap inputs;
        QCborMap params;
        std::optional<std::pair<qint64, qint64>> range;
    } cases[] = {
        {"full width", {}, {}, std::nullopt},
        {"zero bars from connected inputs",
         connected({{QStringLiteral("startValue"), 0}, {QStringLiteral("endValue"), 0}}),
         {},
         std::pair{candles.timeline.at(30), candles.timeline.at(30)}},
        {"bar range, ordered",
         {},
         {{QStringLiteral("startBarsAgo"), 3}, {QStringLiteral("endBarsAgo"), -10}},
         std::pair{candles.timeline.at(20), candles.timeline.at(27)}},
        {"time text without bars",
         {},
         {{QStringLiteral("startTimeText"), QStringLiteral("2023-11-14 22:00:00")}},
         std::pair{std::min(local, candles.timeline.at(30)), std::max(local, candles.timeline.at(30))}},
        {"bars win in bar mode",
         {},
         {{QStringLiteral("startTimeText"), QStringLiteral("1700000000")}, {QStringLiteral("startBarsAgo"), 2}},
         std::pair{candles.timeline.at(28), candles.timeline.at(30)}},
        {"time wins in time mode",
         {},
         {{QStringLiteral("startTimeText"), QStringLiteral("1700000000")},
          {QStringLiteral("startBarsAgo"), 2},
          {QStringLiteral("rangeMode"), QStringLiteral("time")}},
         std::pair{1'700'000'000'000, candles.timeline.at(30)}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QCborMap output = runner.run(QStringLiteral("chart.hline"), c.inputs, c.params);
        EXPECT_EQ(output.value(QStringLiteral("hlineRef")).toMap(), hlineRef(QStringLiteral("n1")));
        const QCborMap level = runner.list(QStringLiteral("hline"), "levels").first().toMap();
        EXPECT_EQ(level.value(QStringLiteral("fullWidth")).toBool(), !c.range.has_value());
        if (c.range) {
            EXPECT_EQ(anchorValue(level.value(QStringLiteral("start"))), c.range->first);
            EXPECT_EQ(anchorValue(level.value(QStringLiteral("end"))), c.range->second);
        } else {
            EXPECT_TRUE(level.value(QStringLiteral("start")).isNull());
        }
    }
    runner.run(QStringLiteral("chart.hline"), connected({{QStringLiteral("price"), 5.5}}),
               {{QStringLiteral("display"), QStringLiteral("none")}});
    const QCborMap hidden = runner.node(QStringLiteral("hline"));
    EXPECT_FALSE(hidden.value(QStringLiteral("visible")).toBool());
    EXPECT_EQ(
        hidden.value(QStringLiteral("levels")).toArray().first().toMap().value(QStringLiteral("value")).toDouble(),
        5.5);

    // Levels: the missing stroke style draws solid; the label is trimmed.
    runner.run(QStringLiteral("chart.levels"), {},
               {{QStringLiteral("value"), 7}, {QStringLiteral("label"), QStringLiteral(" R1 ")}});
    const QCborMap level = runner.list(QStringLiteral("levels"), "levels").first().toMap();
    EXPECT_EQ(level.value(QStringLiteral("strokeStyle")).toString(), u"solid");
    EXPECT_EQ(level.value(QStringLiteral("label")).toString(), u"R1");
    EXPECT_EQ(level.value(QStringLiteral("value")).toDouble(), 7.0);
}

TEST(BlueprintRuntimeChartFills, BandsOnCommonBarsAndBetweenLines)
{
    const BacktestCandles candles(40);
    ChartRunner runner;
    runner.useBacktest(candles, 0);
    for (qint64 bar = 1; bar <= 12; ++bar) {
        runner.atBar(bar);
        if (bar <= 10)
            runner.run(kPlot, valueInput(100.0 + bar), {}, false, candles.timeline.at(bar), QStringLiteral("p1"));
        if (bar >= 5)
            runner.run(kPlot, valueInput(50.0 + bar), {}, false, candles.timeline.at(bar), QStringLiteral("p2"));
    }
    const QCborMap refs = connected({{QStringLiteral("plot1"), plotRef(QStringLiteral("p2"))},
                                     {QStringLiteral("plot2"), plotRef(QStringLiteral("p1"))}});
    EXPECT_TRUE(runner.run(QStringLiteral("chart.fill"), refs, {{QStringLiteral("fillGaps"), QStringLiteral("false")}})
                    .value(QStringLiteral("_visualUpdated"))
                    .toBool());
    const QCborMap fill = runner.node(QStringLiteral("fill"));
    const QCborArray band = fill.value(QStringLiteral("points")).toArray();
    ASSERT_EQ(band.size(), 6);
    EXPECT_EQ(anchorValue(band.first().toMap().value(QStringLiteral("anchor"))), candles.timeline.at(5));
    EXPECT_EQ(band.first().toMap().value(QStringLiteral("upper")).toDouble(), 55.0);
    EXPECT_EQ(band.first().toMap().value(QStringLiteral("lower")).toDouble(), 105.0);
    EXPECT_FALSE(fill.value(QStringLiteral("fillGaps")).toBool());
    EXPECT_TRUE(fill.value(QStringLiteral("showLast")).isNull());
    EXPECT_EQ(fill.value(QStringLiteral("sourceKind")).toString(), u"plot");
    EXPECT_EQ(fill.value(QStringLiteral("layer")).toString(), u"underlay");

    runner.atBar(30);
    runner.run(QStringLiteral("chart.hline"), {}, {{QStringLiteral("price"), 100}}, false, 0, QStringLiteral("h1"));
    runner.run(QStringLiteral("chart.hline"), {}, {{QStringLiteral("price"), 90}}, false, 0, QStringLiteral("h2"));
    const QCborMap lines = connected({{QStringLiteral("plot1"), hlineRef(QStringLiteral("h1"))},
                                      {QStringLiteral("plot2"), hlineRef(QStringLiteral("h2"))}});
    runner.run(QStringLiteral("chart.fill"), lines, {}, false, 0, QStringLiteral("f2"));
    QCborArray lineBand = runner.list(QStringLiteral("fill"), "points", QStringLiteral("f2"));
    ASSERT_EQ(lineBand.size(), 1);
    EXPECT_EQ(anchorValue(lineBand.first().toMap().value(QStringLiteral("anchor"))), candles.timeline.at(30));
    EXPECT_TRUE(runner.node(QStringLiteral("fill"), QStringLiteral("f2")).value(QStringLiteral("fullWidth")).toBool());

    // Ranged 30..10 and 20..0 bars ago: the overlap, bars 20 and 10 ago.
    runner.run(QStringLiteral("chart.hline"), {},
               {{QStringLiteral("startBarsAgo"), 30}, {QStringLiteral("endBarsAgo"), 10}}, false, 0,
               QStringLiteral("h1"));
    runner.run(QStringLiteral("chart.hline"), {}, {{QStringLiteral("startBarsAgo"), 20}}, false, 0,
               QStringLiteral("h2"));
    runner.run(QStringLiteral("chart.fill"), lines, {}, false, 0, QStringLiteral("f2"));
    lineBand = runner.list(QStringLiteral("fill"), "points", QStringLiteral("f2"));
    ASSERT_EQ(lineBand.size(), 2);
    EXPECT_EQ(anchorValue(lineBand.at(0).toMap().value(QStringLiteral("anchor"))), candles.timeline.at(10));
    EXPECT_EQ(anchorValue(lineBand.at(1).toMap().value(QStringLiteral("anchor"))), candles.timeline.at(20));
    EXPECT_FALSE(runner.node(QStringLiteral("fill"), QStringLiteral("f2")).value(QStringLiteral("fullWidth")).toBool());
}

// A fill redone bar by bar from its tail must equal the band built whole:
// through a refresh within a bar, the plots' 6000-point cap, a plot starting
// later and an offset that once puts a point ahead of the bars after it.
TEST(BlueprintRuntimeChartFills, ABandKeptBarByBarEqualsOneBuiltWhole)
{
    const BacktestCandles candles(6300);
    ChartRunner runner;
    runner.useBacktest(candles, 0);
    const QCborMap refs = connected({{QStringLiteral("plot1"), plotRef(QStringLiteral("p1"))},
                                     {QStringLiteral("plot2"), plotRef(QStringLiteral("p2"))}});
    // Each check builds a fill of its own, whole.
    const auto expectSameAsWhole = [&](qint64 bar) {
        SCOPED_TRACE(bar);
        const QString whole = QStringLiteral("whole%1").arg(bar);
        runner.run(QStringLiteral("chart.fill"), refs, {}, false, candles.timeline.at(bar), whole);
        const QCborArray kept = runner.list(QStringLiteral("fill"), "points", QStringLiteral("kept"));
        EXPECT_FALSE(kept.isEmpty());
        EXPECT_EQ(kept, runner.list(QStringLiteral("fill"), "points", whole));
    };
    for (qint64 bar = 0; bar < 6300; ++bar) {
        runner.atBar(bar);
        const qint64 now = candles.timeline.at(bar);
        const QCborMap offset{{QStringLiteral("offset"), bar == 6290 ? 5 : 0}};
        runner.run(kPlot, valueInput(100.0 + bar), offset, false, now, QStringLiteral("p1"));
        if (bar >= 40)
            runner.run(kPlot, valueInput(50.0 + bar), {}, false, now, QStringLiteral("p2"));
        if (bar % 7 == 0) // a second pass in the bar replaces its newest point
            runner.run(kPlot, valueInput(-1.0 * bar), {}, false, now, QStringLiteral("p2"));
        runner.run(QStringLiteral("chart.fill"), refs, {}, false, now, QStringLiteral("kept"));
        if (bar == 45 || bar == 3000 || bar == 6050 || bar == 6289 || bar == 6293 || bar == 6299)
            expectSameAsWhole(bar);
    }
}

// A backtest lets its plots hold their points beside the scene between the
// reads of it; flushed, the scene must be the one the bars write one by one:
// second passes in a bar, an offset changed mid-run, the cap crossed, and a
// fill that reads its plots' nodes on the way.
TEST(BlueprintRuntimeChartPlots, PointsHeldBesideTheSceneWriteWhatTheBarsWouldHave)
{
    const BacktestCandles candles(6300);
    HeldBesideDirect runners(candles);
    const QCborMap refs = connected({{QStringLiteral("plot1"), plotRef(QStringLiteral("p1"))},
                                     {QStringLiteral("plot2"), plotRef(QStringLiteral("p2"))}});
    ChartRunner &direct = runners.direct;
    ChartRunner &holding = runners.holding;
    for (qint64 bar = 0; bar < 6300; ++bar) {
        runners.atBar(bar);
        const qint64 now = candles.timeline.at(bar);
        const QCborMap offset{{QStringLiteral("offset"), bar >= 6290 ? 5 : 0}};
        runners.run(kPlot, valueInput(100.0 + bar), offset, now, QStringLiteral("p1"));
        if (bar >= 40)
            runners.run(kPlot, valueInput(50.0 + bar), {}, now, QStringLiteral("p2"));
        if (bar % 7 == 0) // a second pass in the bar replaces its newest point
            runners.run(kPlot, valueInput(-1.0 * bar), {}, now, QStringLiteral("p2"));
        runners.run(kPlot, valueInput(double(bar % 13)), {}, now, QStringLiteral("alone"));
        if (bar >= 100)
            runners.run(QStringLiteral("chart.fill"), refs, {}, now, QStringLiteral("kept"));
        if (bar == 45 || bar == 3000 || bar == 6050 || bar == 6299) {
            SCOPED_TRACE(bar);
            // A fill made now reads both plot nodes as the scene holds them.
            runners.run(QStringLiteral("chart.fill"), refs, {}, now, QStringLiteral("whole%1").arg(bar));
            // The plot no one read holds its newest points until the flush.
            EXPECT_NE(holding.list(QStringLiteral("plots"), "points", QStringLiteral("alone")).last(),
                      direct.list(QStringLiteral("plots"), "points", QStringLiteral("alone")).last());
            runners.expectSameScene();
        }
    }
    EXPECT_EQ(holding.list(QStringLiteral("plots"), "points", QStringLiteral("alone")).size(), 6000);
}

// A flush given values to let go of (what a receiver handed back) writes the
// scene a plain flush writes, whether they are fewer or more than the points
// it makes, and holds none of them after it: a copy kept here is then written
// in place, not copied away from a holder.
TEST(BlueprintRuntimeChartPlots, AFlushGivenSpentValuesLetsGoOfThemAndWritesTheSameScene)
{
    const BacktestCandles candles(300);
    HeldBesideDirect runners(candles);
    const QCborMap refs = connected({{QStringLiteral("plot1"), plotRef(QStringLiteral("p1"))},
                                     {QStringLiteral("plot2"), plotRef(QStringLiteral("p2"))}});
    const std::map<qint64, qsizetype> spentAtBar = {{99, 0}, {149, 3}, {299, 2000}};
    for (qint64 bar = 0; bar < 300; ++bar) {
        runners.atBar(bar);
        const qint64 now = candles.timeline.at(bar);
        runners.run(kPlot, valueInput(100.0 + double(bar)), {}, now, QStringLiteral("p1"));
        runners.run(kPlot, valueInput(50.0 + double(bar)), {}, now, QStringLiteral("p2"));
        runners.run(QStringLiteral("chart.fill"), refs, {}, now, QStringLiteral("band"));
        const auto spentCount = spentAtBar.find(bar);
        if (spentCount == spentAtBar.end())
            continue;
        SCOPED_TRACE(bar);
        QList<QCborArray> copies;
        QList<QList<QCborValue>> spent(2);
        for (qsizetype i = 0; i < spentCount->second; ++i) {
            copies.append(QCborArray{bar, i});
            spent[i % 2].append(copies.last());
        }
        BlueprintRuntimeChartScene::flushHeldWrites(runners.holding.state, std::move(spent));
        EXPECT_EQ(runners.holding.layers(), runners.direct.layers());
        for (QCborArray &copy : copies) {
            const auto storage = copy.constBegin();
            copy[0] = -1;
            ASSERT_TRUE(copy.constBegin() == storage) << "a spent value is still held after the flush";
        }
    }
}

// A run's end brings the document up to date but for what the messages
// carried: held points and bands all handed over stay beside it, and a
// holder with more since the last message, or whose layer may not lag,
// writes the document the bars would have.
TEST(BlueprintRuntimeChartPlots, TheRunsEndWritesAllButWhatTheMessagesCarried)
{
    const BacktestCandles candles(300);
    const QCborMap refs = connected({{QStringLiteral("plot1"), plotRef(QStringLiteral("p1"))},
                                     {QStringLiteral("plot2"), plotRef(QStringLiteral("p2"))}});
    const auto bar = [&](HeldBesideDirect &runners, qint64 index) {
        runners.atBar(index);
        const qint64 now = candles.timeline.at(index);
        runners.run(kPlot, valueInput(100.0 + double(index)), {}, now, QStringLiteral("p1"));
        runners.run(kPlot, valueInput(50.0 + double(index % 40)), {}, now, QStringLiteral("p2"));
        runners.run(QStringLiteral("chart.fill"), refs, {}, now, QStringLiteral("band"));
    };
    struct Case {
        const char *name;
        bool barAfterMessage;
        bool layersMayLag;
        bool documentLags;
    };
    const Case cases[] = {
        {"all carried", false, true, true},
        {"a bar after the last message", true, true, false},
        {"layers that may not lag", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HeldBesideDirect runners(candles);
        for (qint64 index = 0; index < 250; ++index)
            bar(runners, index);
        // The last message: it carries the plots' points and the band as they are.
        const BlueprintRuntimeChartScene::HeldTails carried =
            BlueprintRuntimeChartScene::flushHeldWritesButTails(runners.holding.state, {},
                                                                [](const QString &) { return true; });
        ASSERT_FALSE(carried.points.empty());
        ASSERT_FALSE(carried.bands.empty());
        if (c.barAfterMessage)
            bar(runners, 250);
        BlueprintRuntimeChartScene::flushHeldWritesButSent(runners.holding.state,
                                                           [&](const QString &) { return c.layersMayLag; });
        const QString plots = QStringLiteral("plots");
        const QString fill = QStringLiteral("fill");
        if (c.documentLags) {
            EXPECT_NE(runners.holding.list(plots, "points", QStringLiteral("p1")),
                      runners.direct.list(plots, "points", QStringLiteral("p1")));
            EXPECT_NE(runners.holding.list(fill, "points", QStringLiteral("band")),
                      runners.direct.list(fill, "points", QStringLiteral("band")));
        } else {
            EXPECT_EQ(runners.holding.layers(), runners.direct.layers());
        }
        // What stays beside the document still goes in whole when someone reads it.
        runners.expectSameScene();
    }
}

// A held plot reads its cursor where its last bar wrote it while no one else
// wrote it: written from elsewhere between bars (back to the newest point's
// time, so the next bar of that time replaces it; forward, so it does not;
// removed), the held bars follow it as the bars written one by one do.
TEST(BlueprintRuntimeChartPlots, HeldPointsFollowTheirCursorWrittenFromElsewhere)
{
    const BacktestCandles candles(60);
    HeldBesideDirect runners(candles);
    const QString cursorKey = QStringLiteral("chart.plot.cursor.p");
    const auto writeCursor = [&](const std::optional<qint64> &time) {
        for (BlueprintRuntimeState *state : {&runners.direct.state, &runners.holding.state})
            time ? state->insert(cursorKey, *time) : state->remove(cursorKey);
    };
    for (qint64 bar = 0; bar < 60; ++bar) {
        runners.atBar(bar);
        const qint64 now = candles.timeline.at(bar);
        if (bar == 12 || bar == 30)
            writeCursor(now);
        if (bar == 20)
            writeCursor(candles.timeline.at(bar - 5));
        if (bar == 40)
            writeCursor(std::nullopt);
        runners.run(kPlot, valueInput(100.0 + double(bar)), {}, now, QStringLiteral("p"));
        if (bar % 9 == 0) // a second pass in the bar replaces its newest point
            runners.run(kPlot, valueInput(-1.0 * double(bar)), {}, now, QStringLiteral("p"));
        if (bar == 25 || bar == 45) {
            SCOPED_TRACE(bar);
            runners.expectSameScene();
        }
    }
    runners.expectSameScene();
    EXPECT_EQ(runners.holding.state.value(cursorKey), runners.direct.state.value(cursorKey));
}

// Plots held through more bars than their nodes keep make only the points the
// nodes keep, and a fill between them makes its band again from their trails;
// flushed, the scene must be the one the bars write one by one: when the
// first point held replaces the node's newest (a second pass right after a
// read), after more than a node's worth of bars, and after so many that the
// held points write themselves.
TEST(BlueprintRuntimeChartPlots, PointsHeldBeyondTheCapWriteWhatTheBarsWouldHave)
{
    constexpr qint64 kCap = BlueprintRuntimeChartScene::kPointCap;
    constexpr qint64 kFirstRead = 10;
    constexpr qint64 kSecondRead = kFirstRead + kCap + 10;
    constexpr qint64 kBars = kSecondRead + 2 * kCap + 500;
    const BacktestCandles candles(kBars);
    HeldBesideDirect runners(candles);
    const QCborMap refs = connected({{QStringLiteral("plot1"), plotRef(QStringLiteral("p"))},
                                     {QStringLiteral("plot2"), plotRef(QStringLiteral("q"))}});
    const auto both = [&](const QString &schemaId, const QCborMap &inputs, qint64 now, const QString &nodeId) {
        runners.run(schemaId, inputs, {}, now, nodeId);
    };
    for (qint64 bar = 0; bar < kBars; ++bar) {
        runners.atBar(bar);
        const qint64 now = candles.timeline.at(bar);
        both(kPlot, valueInput(100.0 + double(bar)), now, QStringLiteral("p"));
        both(kPlot, valueInput(50.0 + double(bar % 11)), now, QStringLiteral("q"));
        both(QStringLiteral("chart.fill"), refs, now, QStringLiteral("band"));
        const bool read = bar == kFirstRead || bar == kSecondRead || bar + 1 == kBars;
        if (read) {
            SCOPED_TRACE(bar);
            runners.expectSameScene();
        }
        if (bar % 5 == 0) // a second pass in the bar replaces its newest point
            both(kPlot, valueInput(-1.0 * double(bar)), now, QStringLiteral("p"));
    }
    runners.expectSameScene();
    EXPECT_EQ(runners.holding.list(QStringLiteral("plots"), "points", QStringLiteral("p")).size(), kCap);
}

// Flushed points and band points are the plain maps written out by hand from
// their bar's time and values, byte for byte, whichever node made the shared
// anchor of a time first and whichever times the kept anchors held: two
// flushes, the second of bars whose newest times were asked outside it.
TEST(BlueprintRuntimeChartPlots, FlushedPointsAreThePlainMapsByteForByte)
{
    constexpr qint64 kBars = 300;
    const BacktestCandles candles(kBars);
    HeldBesideDirect runners(candles);
    const QCborMap refs = connected({{QStringLiteral("plot1"), plotRef(QStringLiteral("p"))},
                                     {QStringLiteral("plot2"), plotRef(QStringLiteral("q"))}});
    const auto upper = [](qint64 bar) { return 100.0 + double(bar); };
    const auto lower = [](qint64 bar) { return 50.0 + double(bar % 11); };
    const auto anchor = [&](qint64 bar) {
        return QCborMap{{QStringLiteral("type"), QStringLiteral("time")},
                        {QStringLiteral("value"), candles.timeline.at(bar)},
                        {QStringLiteral("snap"), QStringLiteral("nearest")}};
    };
    const auto bytes = [](const QCborValue &value) { return value.toCbor(); };
    for (qint64 bar = 0; bar < kBars; ++bar) {
        runners.atBar(bar);
        const qint64 now = candles.timeline.at(bar);
        runners.run(kPlot, valueInput(upper(bar)), {}, now, QStringLiteral("p"));
        runners.run(kPlot, valueInput(lower(bar)), {}, now, QStringLiteral("q"));
        runners.run(QStringLiteral("chart.fill"), refs, {}, now, QStringLiteral("band"));
        if (bar == 150 || bar + 1 == kBars) {
            SCOPED_TRACE(bar);
            runners.expectSameScene();
            const QCborArray p = runners.holding.list(QStringLiteral("plots"), "points", QStringLiteral("p"));
            const QCborArray q = runners.holding.list(QStringLiteral("plots"), "points", QStringLiteral("q"));
            const QCborArray band = runners.holding.list(QStringLiteral("fill"), "points", QStringLiteral("band"));
            ASSERT_EQ(p.size(), bar + 1);
            ASSERT_EQ(q.size(), bar + 1);
            ASSERT_EQ(band.size(), bar + 1);
            for (qint64 at = 0; at <= bar; ++at) {
                const QCborValue color = p.at(at).toMap().value(QStringLiteral("color"));
                ASSERT_TRUE(color.isString()) << at;
                const QCborMap plain{{QStringLiteral("anchor"), anchor(at)},
                                     {QStringLiteral("value"), upper(at)},
                                     {QStringLiteral("color"), color}};
                ASSERT_EQ(bytes(p.at(at)), bytes(plain)) << at;
                const QCborMap plainLower{{QStringLiteral("anchor"), anchor(at)},
                                          {QStringLiteral("value"), lower(at)},
                                          {QStringLiteral("color"), q.at(at).toMap().value(QStringLiteral("color"))}};
                ASSERT_EQ(bytes(q.at(at)), bytes(plainLower)) << at;
                const QCborMap plainBand{{QStringLiteral("anchor"), anchor(at)},
                                         {QStringLiteral("upper"), upper(at)},
                                         {QStringLiteral("lower"), lower(at)}};
                ASSERT_EQ(bytes(band.at(at)), bytes(plainBand)) << at;
            }
        }
    }
}

// Levels and boxes put their line or box anew every bar: a backtest lets the
// newest wait beside the scene, and flushed the scene must be the one the
// bars write one by one, through a change of parameters mid-run and a box
// removed for want of its bounds (its waiting write must not come back).
TEST(BlueprintRuntimeChartGeometry, ReplacingWritesHeldBesideTheSceneWriteWhatTheBarsWouldHave)
{
    const BacktestCandles candles(400);
    HeldBesideDirect runners(candles);
    struct Case {
        const char *schemaId;
        const char *layerId;
        const char *listKey;
        std::function<QCborMap(qint64 bar)> inputs;
        std::function<QCborMap(qint64 bar)> params;
    };
    const std::vector<Case> cases{
        {"chart.levels", "levels", "levels", [](qint64 bar) { return valueInput(100.0 + double(bar % 17)); },
         [](qint64 bar) {
             return QCborMap{{QStringLiteral("label"), bar < 200 ? QStringLiteral("R1") : QStringLiteral("R2")},
                             {QStringLiteral("startBarsAgo"), 5}};
         }},
        {"chart.box", "box", "boxes",
         [](qint64 bar) {
             // Without its bottom now and then: the box is removed on that bar.
             if (bar % 50 == 48)
                 return connected({{QStringLiteral("top"), 1.0}});
             return connected({{QStringLiteral("top"), 90.0 + double(bar)}, {QStringLiteral("bottom"), 80.0}});
         },
         [](qint64) {
             return QCborMap{{QStringLiteral("leftBarsAgo"), 6}};
         }},
    };
    for (qint64 bar = 0; bar < 400; ++bar) {
        runners.atBar(bar);
        const qint64 now = candles.timeline.at(bar);
        for (const Case &c : cases)
            runners.run(QLatin1String(c.schemaId), c.inputs(bar), c.params(bar), now, QLatin1String(c.layerId));
        if (bar == 3 || bar == 48 || bar == 49 || bar == 120 || bar == 250 || bar == 399) {
            SCOPED_TRACE(bar);
            // A node written through the bars since the last flush holds an older line until the next.
            if (bar == 120)
                EXPECT_NE(runners.holding.list(QStringLiteral("levels"), "levels", QStringLiteral("levels")),
                          runners.direct.list(QStringLiteral("levels"), "levels", QStringLiteral("levels")));
            runners.expectSameScene();
        }
    }
    for (const Case &c : cases)
        EXPECT_EQ(runners.holding.list(QLatin1String(c.layerId), c.listKey, QLatin1String(c.layerId)).size(), 1);
}

namespace {

// Rewrites the plot's newest point value in the scene, as a writer outside
// the chart nodes would.
void editNewestPoint(BlueprintRuntimeState &state, const QString &plotId, double value)
{
    QCborMap scene = state.value(BlueprintRuntimeChartScene::sceneKey()).toMap();
    QCborArray layers = scene.value(QStringLiteral("layers")).toArray();
    for (qsizetype l = 0; l < layers.size(); ++l) {
        QCborMap layer = layers.at(l).toMap();
        QCborArray nodes = layer.value(QStringLiteral("nodes")).toArray();
        for (qsizetype n = 0; n < nodes.size(); ++n) {
            QCborMap node = nodes.at(n).toMap();
            if (node.value(QStringLiteral("id")).toString() != plotId)
                continue;
            QCborArray points = node.value(QStringLiteral("points")).toArray();
            QCborMap newest = points.last().toMap();
            newest.insert(QStringLiteral("value"), value);
            points[points.size() - 1] = newest;
            node.insert(QStringLiteral("points"), points);
            nodes[n] = node;
        }
        layer.insert(QStringLiteral("nodes"), nodes);
        layers[l] = layer;
    }
    scene.insert(QStringLiteral("layers"), layers);
    state.insert(BlueprintRuntimeChartScene::sceneKey(), scene);
}

// The band's oldest point moved a millisecond earlier.
QCborArray withEarlierFirstPoint(QCborArray points)
{
    QCborMap first = points.first().toMap();
    QCborMap anchor = first.value(QStringLiteral("anchor")).toMap();
    anchor.insert(QStringLiteral("value"), anchor.value(QStringLiteral("value")).toInteger() - 1);
    first.insert(QStringLiteral("anchor"), anchor);
    points[0] = first;
    return points;
}

QCborArray reversed(const QCborArray &list)
{
    QCborArray out;
    for (qsizetype i = list.size() - 1; i >= 0; --i)
        out.append(list.at(i));
    return out;
}

} // namespace

// What a fill keeps of its plots between bars must not outlive a change it
// did not make: each change comes mid-run, and the kept band must still
// equal one built whole from the scene as it stands.
TEST(BlueprintRuntimeChartFills, AKeptBandFollowsChangesToItsPlotsFromElsewhere)
{
    const BacktestCandles candles(80);
    const QCborMap refs = connected({{QStringLiteral("plot1"), plotRef(QStringLiteral("p1"))},
                                     {QStringLiteral("plot2"), plotRef(QStringLiteral("p2"))}});
    using Change = std::function<void(ChartRunner &, qint64 now)>;
    const struct {
        const char *name;
        Change change;
    } changes[] = {
        {"a point edited in the document",
         [](ChartRunner &runner, qint64) { editNewestPoint(runner.state, QStringLiteral("p2"), 12345.0); }},
        {"the state read back from its JSON",
         [](ChartRunner &runner, qint64) {
             editNewestPoint(runner.state, QStringLiteral("p1"), -7.0);
             runner.state = BlueprintRuntimeState::fromJson(runner.state.toJson());
         }},
        {"a point written by another node under the plot's id",
         [](ChartRunner &runner, qint64) {
             BlueprintRuntimeChartScene::upsertNode(runner.state,
                                                    {.kind = QStringLiteral("plot"),
                                                     .layerId = QStringLiteral("plots"),
                                                     .layerLabel = QStringLiteral("Plots"),
                                                     .layerZIndex = 20,
                                                     .nodeId = QStringLiteral("p2"),
                                                     .pane = QStringLiteral("main"),
                                                     .renderLayer = QStringLiteral("overlay")},
                                                    [](QCborMap &node) {
                                                        QCborArray points =
                                                            node.value(QStringLiteral("points")).toArray();
                                                        QCborMap newest = points.last().toMap();
                                                        newest.insert(QStringLiteral("value"), 999.0);
                                                        points[points.size() - 1] = newest;
                                                        node.insert(QStringLiteral("points"), points);
                                                    });
         }},
        {"a plot removed and drawn again",
         [](ChartRunner &runner, qint64 now) {
             runner.run(kPlot, connected({}), {}, false, now, QStringLiteral("p2"));
             runner.run(kPlot, valueInput(3.0), {}, false, now, QStringLiteral("p2"));
         }},
        {"a plot's pane and colour changed",
         [](ChartRunner &runner, qint64 now) {
             runner.run(kPlot, valueInput(4.0),
                        {{QStringLiteral("pane"), QStringLiteral("main")},
                         {QStringLiteral("color"), QStringLiteral("#FF010203")}},
                        false, now, QStringLiteral("p2"));
         }},
        {"the fill's band written by another node under its id",
         [](ChartRunner &runner, qint64) {
             BlueprintRuntimeChartScene::upsertNode(
                 runner.state,
                 {.kind = QStringLiteral("fill"),
                  .layerId = QStringLiteral("fill"),
                  .layerLabel = QStringLiteral("Fill"),
                  .layerZIndex = 18,
                  .nodeId = QStringLiteral("kept"),
                  .pane = QStringLiteral("main"),
                  .renderLayer = QStringLiteral("underlay")},
                 [](QCborMap &node) {
                     node.insert(QStringLiteral("points"),
                                 withEarlierFirstPoint(node.value(QStringLiteral("points")).toArray()));
                 });
         }},
        {"the fill's band edited in the document",
         [](ChartRunner &runner, qint64) {
             QCborMap scene = runner.state.value(BlueprintRuntimeChartScene::sceneKey()).toMap();
             QCborArray layers = scene.value(QStringLiteral("layers")).toArray();
             for (qsizetype l = 0; l < layers.size(); ++l) {
                 QCborMap layer = layers.at(l).toMap();
                 if (layer.value(QStringLiteral("id")).toString() != u"fill")
                     continue;
                 QCborArray nodes = layer.value(QStringLiteral("nodes")).toArray();
                 QCborMap node = nodes.first().toMap();
                 node.insert(QStringLiteral("points"),
                             withEarlierFirstPoint(node.value(QStringLiteral("points")).toArray()));
                 nodes[0] = node;
                 layer.insert(QStringLiteral("nodes"), nodes);
                 layers[l] = layer;
             }
             scene.insert(QStringLiteral("layers"), layers);
             runner.state.insert(BlueprintRuntimeChartScene::sceneKey(), scene);
         }},
        {"the plots' layer reordered",
         [](ChartRunner &runner, qint64) {
             QCborMap scene = runner.state.value(BlueprintRuntimeChartScene::sceneKey()).toMap();
             QCborArray layers = scene.value(QStringLiteral("layers")).toArray();
             layers = reversed(layers);
             for (qsizetype l = 0; l < layers.size(); ++l) {
                 QCborMap layer = layers.at(l).toMap();
                 QCborArray nodes = layer.value(QStringLiteral("nodes")).toArray();
                 nodes = reversed(nodes);
                 layer.insert(QStringLiteral("nodes"), nodes);
                 layers[l] = layer;
             }
             scene.insert(QStringLiteral("layers"), layers);
             runner.state.insert(BlueprintRuntimeChartScene::sceneKey(), scene);
             editNewestPoint(runner.state, QStringLiteral("p2"), 55.0);
         }},
    };
    for (const auto &c : changes) {
        SCOPED_TRACE(c.name);
        ChartRunner runner;
        runner.useBacktest(candles, 0);
        for (qint64 bar = 0; bar < 80; ++bar) {
            runner.atBar(bar);
            const qint64 now = candles.timeline.at(bar);
            runner.run(kPlot, valueInput(100.0 + bar), {}, false, now, QStringLiteral("p1"));
            runner.run(kPlot, valueInput(50.0 + bar), {}, false, now, QStringLiteral("p2"));
            if (bar == 40)
                c.change(runner, now);
            // A second pass in the bar replaces the plots' newest points, after the change too.
            if (bar == 40 || bar == 41)
                runner.run(kPlot, valueInput(60.0 + bar), {}, false, now, QStringLiteral("p1"));
            runner.run(QStringLiteral("chart.fill"), refs, {}, false, now, QStringLiteral("kept"));
            if (bar < 39)
                continue;
            const QString whole = QStringLiteral("whole%1").arg(bar);
            runner.run(QStringLiteral("chart.fill"), refs, {}, false, now, whole);
            const QCborArray kept = runner.list(QStringLiteral("fill"), "points", QStringLiteral("kept"));
            if (kept.isEmpty() || kept != runner.list(QStringLiteral("fill"), "points", whole)) {
                ADD_FAILURE() << "the kept band differs at bar " << bar;
                break;
            }
        }
    }
}

// A fill over plots reads their panes each bar, as the plots' latest draws left them.
TEST(BlueprintRuntimeChartFills, AFillTakesItsPlotsPanesAsTheyStandEachBar)
{
    useEnglishTexts();
    const BacktestCandles candles(40);
    const QString p1 = QStringLiteral("p1");
    const QString p2 = QStringLiteral("p2");
    const QString fillId = QStringLiteral("f");
    const QCborMap refs = connected({{QStringLiteral("plot1"), plotRef(p1)}, {QStringLiteral("plot2"), plotRef(p2)}});
    const struct {
        qint64 fromBar;
        const char *pane1;
        const char *pane2;
    } panes[] = {
        {0, "main", "main"},  {10, "main", "indicator:0"}, {15, "indicator:0", "indicator:0"},
        {22, "main", "main"}, {30, "indicator:1", "main"}, {35, "main", "main"},
    };
    ChartRunner runner;
    runner.useBacktest(candles, 0);
    for (qint64 bar = 0; bar < 40; ++bar) {
        runner.atBar(bar);
        const qint64 now = candles.timeline.at(bar);
        const auto step = std::find_if(std::rbegin(panes), std::rend(panes),
                                       [&](const auto &p) { return p.fromBar <= bar; });
        const QString pane1 = QLatin1String(step->pane1);
        const QString pane2 = QLatin1String(step->pane2);
        runner.run(kPlot, valueInput(100.0 + bar), {{QStringLiteral("pane"), pane1}}, false, now, p1);
        runner.run(kPlot, valueInput(50.0 + bar), {{QStringLiteral("pane"), pane2}}, false, now, p2);
        const QCborMap output = runner.run(QStringLiteral("chart.fill"), refs, {}, false, now, fillId);
        SCOPED_TRACE(bar);
        if (pane1 != pane2) {
            EXPECT_EQ(messageOf(output), u"Fill references must be in the same pane");
            EXPECT_FALSE(runner.layerIds().contains(QStringLiteral("fill")));
            continue;
        }
        EXPECT_EQ(messageOf(output), u"");
        const QCborMap fill = runner.node(QStringLiteral("fill"), fillId);
        EXPECT_EQ(fill.value(QStringLiteral("pane")).toString(), pane1);
        EXPECT_FALSE(fill.value(QStringLiteral("points")).toArray().isEmpty());
    }
}

TEST(BlueprintRuntimeChartFills, EachFailureRemovesTheFill)
{
    useEnglishTexts();
    ChartRunner runner;
    runner.run(kPlot, valueInput(1.0), {}, false, 1'000'000, QStringLiteral("p1"));
    runner.run(kPlot, valueInput(2.0), {{QStringLiteral("pane"), QStringLiteral("indicator:0")}}, false, 1'000'000,
               QStringLiteral("p2"));
    runner.run(kPlot, valueInput(3.0), {}, false, 9'000'000, QStringLiteral("p3"));
    runner.run(QStringLiteral("chart.hline"), {}, {}, false, 1'000'000, QStringLiteral("h1"));
    const QCborMap good = connected({{QStringLiteral("plot1"), plotRef(QStringLiteral("p1"))},
                                     {QStringLiteral("plot2"), plotRef(QStringLiteral("p1"))}});
    const struct {
        QCborMap inputs;
        const char *message;
    } cases[] = {
        {connected({{QStringLiteral("plot1"), plotRef(QStringLiteral("p1"))}}),
         "Fill is not connected to two plot refs"},
        {connected({{QStringLiteral("plot1"), plotRef(QStringLiteral("p1"))},
                    {QStringLiteral("plot2"), plotRef(QStringLiteral("zz"))}}),
         "Fill could not find the referenced plot"},
        {connected({{QStringLiteral("plot1"), hlineRef(QStringLiteral("p1"))},
                    {QStringLiteral("plot2"), plotRef(QStringLiteral("p1"))}}),
         "Fill could not find the referenced plot"},
        {connected({{QStringLiteral("plot1"), plotRef(QStringLiteral("p2"))},
                    {QStringLiteral("plot2"), plotRef(QStringLiteral("p1"))}}),
         "Fill references must be in the same pane"},
        {connected({{QStringLiteral("plot1"), plotRef(QStringLiteral("p1"))},
                    {QStringLiteral("plot2"), hlineRef(QStringLiteral("h1"))}}),
         "Fill only supports Plot-Plot or HLine-HLine refs, mixed refs are not allowed"},
        {connected({{QStringLiteral("plot1"), plotRef(QStringLiteral("p1"))},
                    {QStringLiteral("plot2"), plotRef(QStringLiteral("p3"))}}),
         "Fill referenced no valid segments/ranges"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        runner.run(QStringLiteral("chart.fill"), good, {}, false, 1'000'000, QStringLiteral("f"));
        ASSERT_EQ(runner.list(QStringLiteral("fill"), "points", QStringLiteral("f")).size(), 1);
        EXPECT_EQ(messageOf(
                      runner.run(QStringLiteral("chart.fill"), c.inputs, {}, false, 1'000'000, QStringLiteral("f"))),
                  QLatin1String(c.message));
        EXPECT_FALSE(runner.layerIds().contains(QStringLiteral("fill")));
    }
}

TEST(BlueprintRuntimeChartColors, BarColourBackgroundAndColourNodes)
{
    useEnglishTexts();
    const BacktestCandles candles(20);
    ChartRunner runner;
    runner.useBacktest(candles, 10);
    const QString barColor = QStringLiteral("chart.bar_color");
    EXPECT_TRUE(
        runner.run(barColor, {}, {{QStringLiteral("bodyColor"), QStringLiteral("#FF000000")}}, false).isEmpty());
    EXPECT_EQ(messageOf(runner.run(barColor, {}, {}, true)), u"Bar Color single color is not configured");
    EXPECT_EQ(messageOf(runner.run(barColor, {}, {{QStringLiteral("colorMode"), QStringLiteral("trend")}}, true)),
              u"Bar Color up/down colors are not configured");
    EXPECT_TRUE(runner.layerIds().isEmpty());
    runner.run(barColor, {}, {{QStringLiteral("wickColor"), QStringLiteral(" #FF112233 ")}}, true);
    runner.run(barColor, {}, {{QStringLiteral("colorMode"), QStringLiteral("theme")}}, true);
    runner.run(barColor, {}, {{QStringLiteral("colorMode"), QStringLiteral("theme")}}, true);
    const QCborArray points = runner.list(QStringLiteral("barColor"), "points");
    ASSERT_EQ(points.size(), 3);
    EXPECT_EQ(points.at(0).toMap().value(QStringLiteral("style")).toMap(),
              (QCborMap{{QStringLiteral("colorMode"), QStringLiteral("single")},
                        {QStringLiteral("wickColor"), QStringLiteral("#FF112233")}}));
    EXPECT_EQ(points.at(2).toMap().value(QStringLiteral("style")).toMap(),
              (QCborMap{{QStringLiteral("colorMode"), QStringLiteral("theme")}}));
    EXPECT_EQ(anchorValue(points.at(2).toMap().value(QStringLiteral("anchor"))), candles.timeline.at(10));

    // Per-bar background: one span per bar, a second firing in a bar replaces it.
    const QString background = QStringLiteral("chart.background");
    for (qint64 bar = 1; bar <= 5; ++bar) {
        runner.atBar(bar);
        runner.run(background, {}, {}, true);
    }
    runner.run(background, {}, {{QStringLiteral("color"), QStringLiteral("#FFFF0000")}}, true);
    QCborArray spans = runner.list(QStringLiteral("background"), "spans");
    ASSERT_EQ(spans.size(), 5);
    EXPECT_EQ(spans.last().toMap().value(QStringLiteral("color")).toString(), u"#FFFF0000");
    EXPECT_EQ(anchorValue(spans.last().toMap().value(QStringLiteral("start"))), candles.timeline.at(5));

    runner.atBar(15);
    runner.run(background, {}, {{QStringLiteral("startBarsAgo"), 10}, {QStringLiteral("endBarsAgo"), 3}}, true);
    spans = runner.list(QStringLiteral("background"), "spans");
    ASSERT_EQ(spans.size(), 1);
    EXPECT_EQ(anchorValue(spans.first().toMap().value(QStringLiteral("start"))), candles.timeline.at(5));
    EXPECT_EQ(anchorValue(spans.first().toMap().value(QStringLiteral("end"))), candles.timeline.at(12));

    EXPECT_EQ(runner.run(QStringLiteral("chart.color"), {}, {{QStringLiteral("color"), QStringLiteral("   ")}}),
              (QCborMap{{QStringLiteral("color"), QStringLiteral("#FF38BDF8")}}));
}

// Connectedness is kept per list of ports: each call must get the answer
// for its own list, however the lists come and go.
TEST(BlueprintRuntimeChartPlots, ConnectedPortsAreReadFromEachCallsOwnList)
{
    using BlueprintRuntimeChartNodes::isConnected;
    const auto inputsWith = [](const QCborValue &ports) {
        return QCborMap{{QStringLiteral("value"), 1}, {QStringLiteral("__connectedPorts"), ports}};
    };
    const QCborMap both = inputsWith(QCborArray{QStringLiteral("value"), QStringLiteral("color")});
    const QCborMap one = inputsWith(QCborArray{QStringLiteral("value")});
    const QCborMap portsFirst{{QStringLiteral("__connectedPorts"), QCborArray{QStringLiteral("color")}},
                              {QStringLiteral("value"), 1}};
    const struct {
        QCborMap inputs;
        const char *port;
        bool connected;
    } cases[] = {
        {both, "color", true},           {one, "color", false},
        {both, "color", true},           {one, "value", true},
        {both, "value", true},           {inputsWith(QCborArray()), "value", false},
        {inputsWith(7), "value", false}, {QCborMap(), "value", false},
        {portsFirst, "color", true},     {portsFirst, "value", false},
        {one, "color", false},           {both, "other", false},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto &c : cases)
            EXPECT_EQ(isConnected(c.inputs, QLatin1String(c.port)), c.connected) << c.port;
        // More lists than are kept, each asked about its own port and another.
        QList<QCborMap> many;
        for (int i = 0; i < 150; ++i)
            many.append(inputsWith(QCborArray{QStringLiteral("p%1").arg(i)}));
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < 150; ++i) {
                EXPECT_TRUE(isConnected(many.at(i), QStringLiteral("p%1").arg(i))) << i;
                EXPECT_FALSE(isConnected(many.at(i), QStringLiteral("p%1").arg(i + 1))) << i;
            }
        }
    }
}

// A fill keeps its band's newest point while both plots hold its values:
// a plot that rewrites its newest point after the fill ran (a second pass
// in the bar with another value, or with the same one) must still give the
// band built whole on the next bar, however often the fill runs per bar.
TEST(BlueprintRuntimeChartFills, TheBandsNewestPointFollowsAPlotRewrittenAfterTheFill)
{
    const BacktestCandles candles(120);
    ChartRunner runner;
    runner.useBacktest(candles, 0);
    const QCborMap refs = connected({{QStringLiteral("plot1"), plotRef(QStringLiteral("p1"))},
                                     {QStringLiteral("plot2"), plotRef(QStringLiteral("p2"))}});
    for (qint64 bar = 0; bar < 120; ++bar) {
        SCOPED_TRACE(bar);
        runner.atBar(bar);
        const qint64 now = candles.timeline.at(bar);
        runner.run(kPlot, valueInput(100.0 + bar), {}, false, now, QStringLiteral("p1"));
        runner.run(kPlot, valueInput(50.0 + bar), {}, false, now, QStringLiteral("p2"));
        runner.run(QStringLiteral("chart.fill"), refs, {}, false, now, QStringLiteral("kept"));
        if (bar % 3 == 0) // the fill again on the same bar, nothing changed
            runner.run(QStringLiteral("chart.fill"), refs, {}, false, now, QStringLiteral("kept"));
        const QString whole = QStringLiteral("whole%1").arg(bar);
        runner.run(QStringLiteral("chart.fill"), refs, {}, false, now, whole);
        const QCborArray kept = runner.list(QStringLiteral("fill"), "points", QStringLiteral("kept"));
        ASSERT_EQ(kept.size(), bar + 1);
        EXPECT_TRUE(BlueprintRuntimeValues::sameBits(QCborValue(kept),
                                                     QCborValue(runner.list(QStringLiteral("fill"), "points", whole))));
        BlueprintRuntimeChartScene::removeNode(runner.state, QStringLiteral("fill"), whole);
        // After the fill, with no fill after them in this bar:
        if (bar % 4 == 1) // p1's newest point rewritten with another value
            runner.run(kPlot, valueInput(-3.0 * bar), {}, false, now, QStringLiteral("p1"));
        if (bar % 5 == 2) // the same for p2, with a NaN now and then
            runner.run(kPlot, valueInput(bar % 10 == 2 ? std::nan("") : 7.5 * bar), {}, false, now,
                       QStringLiteral("p2"));
        if (bar % 6 == 3) // p2 written again with the value it holds
            runner.run(kPlot, valueInput(50.0 + bar), {}, false, now, QStringLiteral("p2"));
    }
}

// Plots, fills, tables and plot chars of a plan read their ports where the
// sources left them (a plot takes a published number in a backtest, a table
// shows a published number or boolean, or an indicator's number under
// "value", as its value would show); under the debug trace they get the
// inputs map. Both must draw the same scene bar by bar, with a colour from a
// port or not, a plot fed a list as well as an indicator, and a table showing
// each value as one text or, labels on top, as a column of a list's values,
// and a plot whose value is not connected drawing nothing.
TEST(BlueprintRuntimeChartPlan, NodesReadByPortDrawTheSceneTheirInputsMapsDraw)
{
    useEnglishTexts();
    const auto link = [](BlueprintFlowKind kind, const char *from, const char *fromPort, const char *to,
                         const char *port) {
        return BlueprintConnection(QLatin1String(from) + u'>' + QLatin1String(to) + u'.' + QLatin1String(port),
                                   QLatin1String(from), QLatin1String(fromPort), QLatin1String(to), QLatin1String(port),
                                   kind);
    };
    const auto data = [&](const char *from, const char *fromPort, const char *to, const char *port) {
        return link(BlueprintFlowKind::data, from, fromPort, to, port);
    };
    const BacktestCandles candles(90);
    BlueprintRuntimeService service({.catalog = nullptr,
                                     .trading = std::make_shared<BlueprintRuntimeSimulatedTrading>(),
                                     .chart = std::make_shared<BlueprintRuntimeChartNodeBuilder>()});
    for (const bool colorFed : {false, true}) {
        SCOPED_TRACE(colorFed);
        const QList<BlueprintNodeInstance> nodes{
            planNode("n_bar", "event.on_bar_close", {{QStringLiteral("timeframe"), QStringLiteral("5m")}}),
            planNode("n_ohlcv", "market.get_ohlcv", {{QStringLiteral("limit"), 30}}),
            planNode("n_ema", "indicator.ema", {{QStringLiteral("period"), 5}}),
            planNode("n_color", "chart.color", {{QStringLiteral("color"), QStringLiteral("#FF123456")}}),
            planNode("n_p1", "chart.plots", {{QStringLiteral("color"), QStringLiteral("#FF22C55E")}}),
            planNode("n_p2", "chart.plots", {{QStringLiteral("zIndex"), 3}}),
            planNode("n_fill", "chart.fill", {{QStringLiteral("color"), QStringLiteral("#1422C55E")}}),
            planNode("n_table", "chart.tables",
                     {{QStringLiteral("itemCount"), 4}, {QStringLiteral("label1"), QStringLiteral("EMA")}}),
            planNode("n_above", "logic.compare", {{QStringLiteral("operator"), QStringLiteral(">=")}}),
            planNode("n_double", "math.expression", {{QStringLiteral("expression"), QStringLiteral("a * 2")}}),
            planNode("n_top", "chart.tables",
                     {{QStringLiteral("itemCount"), 3},
                      {QStringLiteral("labelPosition"), QStringLiteral("top")},
                      {QStringLiteral("columnCount"), 3}}),
            planNode("n_mark", "chart.plotchar", {{QStringLiteral("char"), QStringLiteral("B")}}),
            // Fed nothing: it draws nothing.
            planNode("n_unfed", "chart.plots"),
        };
        QList<BlueprintConnection> connections{
            data("n_ohlcv", "close", "n_ema", "series"),
            data("n_ema", "value", "n_p1", "value"),
            data("n_ohlcv", "close", "n_p2", "value"),
            data("n_p1", "plotRef", "n_fill", "plot1"),
            data("n_p2", "plotRef", "n_fill", "plot2"),
            data("n_ema", "value", "n_table", "value1"),
            data("n_ohlcv", "close", "n_table", "value2"),
            data("n_ema", "value", "n_above", "left"),
            data("n_ohlcv", "close", "n_above", "right"),
            data("n_ema", "value", "n_double", "a"),
            data("n_above", "result", "n_table", "value3"),
            data("n_double", "value", "n_table", "value4"),
            data("n_ema", "value", "n_top", "value1"),
            data("n_ohlcv", "close", "n_top", "value2"),
            data("n_above", "result", "n_top", "value3"),
            data("n_above", "result", "n_mark", "series"),
            link(BlueprintFlowKind::event, "n_bar", "out", "n_table", "eventIn"),
            link(BlueprintFlowKind::event, "n_bar", "out", "n_top", "eventIn"),
        };
        if (colorFed) {
            connections.append(data("n_color", "color", "n_p2", "color"));
            connections.append(data("n_color", "color", "n_fill", "color"));
        }
        const CompiledBlueprintPtr plan = uncompiledPlan(
            BlueprintDocument(QStringLiteral("bp_chart_ports"), QStringLiteral("chart ports"), QStringLiteral("1.0.0"),
                              1, nodes, connections, {}));
        BlueprintRuntimeState byPort = BlueprintRuntimeState::fromJson(candles.runtimeSeed());
        BlueprintRuntimeState byMap = byPort;
        for (qint64 bar = 0; bar < 90; ++bar) {
            SCOPED_TRACE(bar);
            for (const bool trace : {false, true}) {
                BlueprintRuntimeState &state = trace ? byMap : byPort;
                state.insert(QStringLiteral("backtest.index"), bar);
                state = testing_support::runTask(
                            service.executeOnce(plan, trace, QStringLiteral("backtest"), std::move(state),
                                                {.nowMs = candles.timeline.at(bar), .chartWatching = true}))
                            .nextRuntimeState;
            }
            ASSERT_TRUE(BlueprintRuntimeValues::sameBits(byPort.value(BlueprintRuntimeChartScene::sceneKey()),
                                                         byMap.value(BlueprintRuntimeChartScene::sceneKey())));
        }
        const QCborArray layers =
            byPort.value(BlueprintRuntimeChartScene::sceneKey()).toMap().value(QStringLiteral("layers")).toArray();
        QStringList ids;
        for (const QCborValue &layer : layers)
            ids.append(layer.toMap().value(QStringLiteral("id")).toString());
        EXPECT_EQ(ids, QStringList({QStringLiteral("plots"), QStringLiteral("fill"), QStringLiteral("tables")}));
        const QCborMap fill = BlueprintRuntimeChartScene::findNode(byPort, QStringLiteral("fill"),
                                                                   QStringLiteral("n_fill"))
                                  .value_or(QCborMap());
        EXPECT_EQ(fill.value(QStringLiteral("points")).toArray().size(), 90);
        // The comparison's boolean shows as one: its row reads "true" or "false", not a number.
        const QCborArray rows = BlueprintRuntimeChartScene::findNode(byPort, QStringLiteral("tables"),
                                                                     QStringLiteral("n_table"))
                                    .value_or(QCborMap())
                                    .value(QStringLiteral("rows"))
                                    .toArray();
        ASSERT_EQ(rows.size(), 4);
        const QString shown = rows.at(2)
                                  .toMap()
                                  .value(QStringLiteral("cells"))
                                  .toArray()
                                  .last()
                                  .toMap()
                                  .value(QStringLiteral("text"))
                                  .toString();
        EXPECT_TRUE(shown == u"true" || shown == u"false") << shown.toStdString();
        EXPECT_EQ(fill.value(QStringLiteral("color")).toString(),
                  colorFed ? QStringLiteral("#FF123456") : QStringLiteral("#1422C55E"));
    }
}

// A plan's plots and fill keep their held writes through their preparations
// while the state's caches stand: a service ticking two states in turn, each
// holding its writes beside its scene and drawing other bars, draws each the
// scene a service of its own draws for it, held writes flushed or not.
TEST(BlueprintRuntimeChartPlan, WritesHeldThroughThePlanAreThoseOfTheStateTicked)
{
    const QList<BlueprintNodeInstance> nodes{
        planNode("n_ohlcv", "market.get_ohlcv", {{QStringLiteral("limit"), 30}}),
        planNode("n_ema", "indicator.ema", {{QStringLiteral("period"), 5}}),
        planNode("n_p1", "chart.plots", {{QStringLiteral("color"), QStringLiteral("#FF22C55E")}}),
        planNode("n_p2", "chart.plots"),
        planNode("n_fill", "chart.fill", {{QStringLiteral("color"), QStringLiteral("#1422C55E")}}),
    };
    const QList<BlueprintConnection> connections{
        dataConnection("n_ohlcv", "close", "n_ema", "series"), dataConnection("n_ema", "value", "n_p1", "value"),
        dataConnection("n_ohlcv", "close", "n_p2", "value"),   dataConnection("n_p1", "plotRef", "n_fill", "plot1"),
        dataConnection("n_p2", "plotRef", "n_fill", "plot2"),
    };
    const CompiledBlueprintPtr plan = uncompiledPlan(
        BlueprintDocument(QStringLiteral("bp_held_plan"), QStringLiteral("held plan"), QStringLiteral("1.0.0"), 1,
                          nodes, connections, {}));
    const BacktestCandles candles(120);
    const auto makeService = [] {
        return std::make_unique<BlueprintRuntimeService>(
            BlueprintRuntimeService::Options{.catalog = nullptr,
                                             .trading = std::make_shared<BlueprintRuntimeSimulatedTrading>(),
                                             .chart = std::make_shared<BlueprintRuntimeChartNodeBuilder>()});
    };
    const auto seeded = [&] {
        BlueprintRuntimeState state = BlueprintRuntimeState::fromJson(candles.runtimeSeed());
        BlueprintRuntimeChartScene::allowHeldWrites(state);
        return state;
    };
    const auto tick = [&](BlueprintRuntimeService &service, BlueprintRuntimeState &state, qint64 bar) {
        state.insert(QStringLiteral("backtest.index"), bar);
        state = testing_support::runTask(
                    service.executeOnce(plan, false, QStringLiteral("backtest"), std::move(state),
                                        {.nowMs = candles.timeline.at(bar), .chartWatching = true}))
                    .nextRuntimeState;
    };
    // The scene with the held writes in, as a progress message reads it.
    const auto scene = [](BlueprintRuntimeState &state) {
        BlueprintRuntimeChartScene::flushHeldWrites(state);
        return state.value(BlueprintRuntimeChartScene::sceneKey());
    };
    // The second state draws the bars from the 40th on, the first from the
    // start, each some bars in a row (holding their points) in turn.
    constexpr qint64 kLater = 40;
    constexpr qint64 kRow = 7;
    const auto shared = makeService();
    const auto firstAlone = makeService();
    const auto secondAlone = makeService();
    BlueprintRuntimeState first = seeded(), second = seeded(), firstRef = seeded(), secondRef = seeded();
    for (qint64 from = 0; from < 77; from += kRow) {
        SCOPED_TRACE(from);
        for (qint64 bar = from; bar < from + kRow; ++bar) {
            tick(*shared, first, bar);
            tick(*firstAlone, firstRef, bar);
        }
        for (qint64 bar = from; bar < from + kRow; ++bar) {
            tick(*shared, second, bar + kLater);
            tick(*secondAlone, secondRef, bar + kLater);
        }
        if (from % (3 * kRow) == 2 * kRow) {
            ASSERT_TRUE(BlueprintRuntimeValues::sameBits(scene(first), scene(firstRef)));
            ASSERT_TRUE(BlueprintRuntimeValues::sameBits(scene(second), scene(secondRef)));
        }
    }
    ASSERT_TRUE(BlueprintRuntimeValues::sameBits(scene(first), scene(firstRef)));
    ASSERT_TRUE(BlueprintRuntimeValues::sameBits(scene(second), scene(secondRef)));
    const QCborMap fill = BlueprintRuntimeChartScene::findNode(second, QStringLiteral("fill"), QStringLiteral("n_fill"))
                              .value_or(QCborMap());
    EXPECT_EQ(fill.value(QStringLiteral("points")).toArray().size(), 77);
}

// The builder remembers each node's evaluator by its id: a node of the same
// id (the very same string) but another type must get its own type's.
TEST(BlueprintRuntimeChartBuilder, ANodeIdGivenAnotherTypeGetsThatTypesEvaluator)
{
    ChartRunner runner;
    const QString id = QStringLiteral("n_same");
    const QCborMap colorParams{{QStringLiteral("color"), QStringLiteral("#FF112233")}};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(runner.run(QStringLiteral("chart.color"), {}, colorParams, false, 1'700'000'000'000, id)
                      .value(QStringLiteral("color")),
                  QCborValue(QStringLiteral("#FF112233")));
        // A table off its event draws nothing and says nothing.
        EXPECT_TRUE(runner.run(QStringLiteral("chart.tables"), {}, {}, false, 1'700'000'000'000, id).isEmpty());
        EXPECT_EQ(runner.run(QStringLiteral("chart.unknown"), {}, {}, false, 1'700'000'000'000, id),
                  QCborMap({{QStringLiteral("_visualUpdated"), false}}));
    }
}

// Bar after bar a plan asks for its nodes in the same order, more of them
// than the builder may remember: each still gets its own type's evaluator.
TEST(BlueprintRuntimeChartBuilder, ManyNodesInTurnEachGetTheirOwnTypesEvaluator)
{
    ChartRunner runner;
    const QCborMap colorParams{{QStringLiteral("color"), QStringLiteral("#FF112233")}};
    QStringList ids;
    for (int n = 0; n < 150; ++n)
        ids.append(QStringLiteral("n_%1").arg(n));
    for (int round = 0; round < 3; ++round) {
        for (int n = 0; n < ids.size(); ++n) {
            SCOPED_TRACE(ids.at(n).toStdString());
            // A node's type changes from the second round on for every third node.
            const bool color = (n % 3 == 0) == (round == 0);
            const QCborMap output = runner.run(color ? QStringLiteral("chart.color") : QStringLiteral("chart.tables"),
                                               {}, colorParams, false, 1'700'000'000'000, ids.at(n));
            EXPECT_EQ(output.value(QStringLiteral("color")),
                      color ? QCborValue(QStringLiteral("#FF112233")) : QCborValue());
        }
    }
}

// A ring holding fewer entries than it has room for finds each of them
// whichever was found last, and one full finds each it still holds, the
// oldest written over by a new one.
TEST(BlueprintRuntimeChartRecentRing, EachKeptEntryIsFoundWhicheverWasFoundLast)
{
    BlueprintRuntimeChartScene::RecentRing<int, 8> ring;
    const auto find = [&ring](int wanted) -> const int * {
        return ring.find([wanted](const int &entry) { return entry == wanted; });
    };
    EXPECT_EQ(find(0), nullptr);
    for (const int kept : {1, 2, 3})
        ring.replaceOldest() = kept;
    for (const int last : {1, 2, 3}) {
        for (const int wanted : {1, 2, 3}) {
            SCOPED_TRACE(std::to_string(last) + " then " + std::to_string(wanted));
            ASSERT_NE(find(last), nullptr);
            const int *found = find(wanted);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(*found, wanted);
        }
        // Entries never made are not walked: a default entry matches nothing asked.
        EXPECT_EQ(find(0), nullptr);
    }
    for (int kept = 4; kept <= 11; ++kept)
        ring.replaceOldest() = kept;
    for (const int gone : {1, 2, 3})
        EXPECT_EQ(find(gone), nullptr) << gone;
    for (int kept = 4; kept <= 11; ++kept) {
        ASSERT_NE(find(kept), nullptr) << kept;
        EXPECT_NE(find(15 - kept), nullptr) << kept;
    }
}

TEST(BlueprintRuntimeChartTexts, ATemplateTextKeptFromBarToBarReadsInTheCurrentLanguage)
{
    // The nodes keep what their parameters make while the parameters stay
    // the same map; a language switch between two bars still shows.
    useEnglishTexts();
    ChartRunner runner;
    const QCborMap textParams{{QStringLiteral("textFallback"), QStringLiteral("Mean")}};
    const QCborMap hlineParams{{QStringLiteral("title"), QStringLiteral("Upper")}, {QStringLiteral("price"), 1.0}};
    const auto shown = [&] {
        const QString text = runner
                                 .run(QStringLiteral("chart.text"), valueInput(2.5), textParams, false,
                                      1'700'000'000'000, QStringLiteral("t1"))
                                 .value(QStringLiteral("text"))
                                 .toString();
        runner.run(QStringLiteral("chart.hline"), {}, hlineParams, false, 1'700'000'000'000, QStringLiteral("h1"));
        return QStringList{
            text, runner.node(QStringLiteral("hline"), QStringLiteral("h1")).value(QStringLiteral("title")).toString()};
    };
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("Mean 2.5"), QStringLiteral("Upper")}));
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    const QStringList chinese = shown();
    useEnglishTexts();
    EXPECT_EQ(chinese, (QStringList{QStringLiteral("均值 2.5"), QStringLiteral("上轨")}));
    EXPECT_EQ(shown(), (QStringList{QStringLiteral("Mean 2.5"), QStringLiteral("Upper")}));
}
