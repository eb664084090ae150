#include "tests/strategy/runtime_chart_support.h"

#include <QDateTime>

#include <cmath>
#include <random>

using namespace BlueprintRuntimeChartScene;

namespace {

NodeRecipe recipe(const QString &kind, const QString &layerId, const QString &nodeId, qint64 layerZ = 20,
                  const QString &label = QStringLiteral("Plots"))
{
    return {.kind = kind,
            .layerId = layerId,
            .layerLabel = label,
            .layerZIndex = layerZ,
            .nodeId = nodeId,
            .pane = QStringLiteral("main"),
            .renderLayer = QStringLiteral("overlay")};
}

void appendPoint(BlueprintRuntimeState &state, const NodeRecipe &nodeRecipe, double value)
{
    upsertNode(state, nodeRecipe, [&](QCborMap &node) {
        QCborArray points = liftList(node, QStringLiteral("points"));
        points.append(value);
        node.insert(QStringLiteral("points"), points);
    });
}

QCborArray layersOf(const BlueprintRuntimeState &state)
{
    return state.value(sceneKey()).toMap().value(QStringLiteral("layers")).toArray();
}

} // namespace

TEST(BlueprintRuntimeChartScene, NodesKeepTheirListsUntilAnotherKindTakesTheId)
{
    BlueprintRuntimeState state;
    appendPoint(state, recipe(QStringLiteral("plot"), QStringLiteral("plots"), QStringLiteral("a")), 1.0);
    appendPoint(state, recipe(QStringLiteral("plot"), QStringLiteral("plots"), QStringLiteral("b")), 5.0);
    appendPoint(state, recipe(QStringLiteral("plot"), QStringLiteral("plots"), QStringLiteral("a")), 2.0);
    EXPECT_EQ(findNode(state, QStringLiteral("plots"), QStringLiteral("a"))->value(QStringLiteral("points")).toArray(),
              (QCborArray{1.0, 2.0}));

    appendPoint(state, recipe(QStringLiteral("fill"), QStringLiteral("plots"), QStringLiteral("a")), 9.0);
    const QCborMap reset = *findNode(state, QStringLiteral("plots"), QStringLiteral("a"));
    EXPECT_EQ(reset.value(QStringLiteral("kind")).toString(), u"fill");
    EXPECT_EQ(reset.value(QStringLiteral("points")).toArray(), QCborArray{9.0});
    // The node keeps its place in the layer.
    const QCborArray nodes = layersOf(state).at(0).toMap().value(QStringLiteral("nodes")).toArray();
    EXPECT_EQ(nodes.at(0).toMap().value(QStringLiteral("id")).toString(), u"a");
    EXPECT_EQ(reset.keys().first().toString(), u"id");
}

TEST(BlueprintRuntimeChartScene, LayersFollowTheirLastWriterAndVanishWhenEmpty)
{
    BlueprintRuntimeState state;
    appendPoint(state,
                recipe(QStringLiteral("plot"), QStringLiteral("shared"), QStringLiteral("a"), 20,
                       QStringLiteral("Plots")),
                1);
    appendPoint(state,
                recipe(QStringLiteral("line"), QStringLiteral("other"), QStringLiteral("x"), 40,
                       QStringLiteral("Line")),
                1);
    appendPoint(state,
                recipe(QStringLiteral("textShape"), QStringLiteral("shared"), QStringLiteral("b"), 50,
                       QStringLiteral("PlotChar")),
                1);
    QCborMap shared = layersOf(state).at(0).toMap();
    EXPECT_EQ(shared.value(QStringLiteral("label")).toString(), u"PlotChar");
    EXPECT_EQ(shared.value(QStringLiteral("zIndex")).toInteger(), 50);

    removeNode(state, QStringLiteral("shared"), QStringLiteral("a"));
    removeNode(state, QStringLiteral("shared"), QStringLiteral("b"));
    ASSERT_EQ(layersOf(state).size(), 1);
    EXPECT_EQ(layersOf(state).at(0).toMap().value(QStringLiteral("id")).toString(), u"other");

    appendPoint(state, recipe(QStringLiteral("plot"), QStringLiteral("shared"), QStringLiteral("a")), 3);
    ASSERT_EQ(layersOf(state).size(), 2);
    shared = layersOf(state).at(1).toMap();
    EXPECT_EQ(shared.value(QStringLiteral("id")).toString(), u"shared");
    EXPECT_TRUE(shared.value(QStringLiteral("visible")).toBool());
    // Removing what is not there changes nothing.
    const BlueprintRuntimeState before = state;
    removeNode(state, QStringLiteral("missing"), QStringLiteral("a"));
    removeNode(state, QStringLiteral("shared"), QStringLiteral("missing"));
    EXPECT_EQ(state, before);
}

TEST(BlueprintRuntimeChartScene, ScenesFromOutsideAreNormalisedAndFoundAgain)
{
    // A stored scene with junk entries, and then one replaced behind the index's back.
    const QCborMap stored{{QStringLiteral("layers"),
                           QCborArray{7,
                                      QCborMap{{QStringLiteral("id"), QStringLiteral("plots")},
                                               {QStringLiteral("nodes"),
                                                QCborArray{QStringLiteral("junk"),
                                                           QCborMap{{QStringLiteral("id"), QStringLiteral("a")},
                                                                    {QStringLiteral("kind"), QStringLiteral("plot")},
                                                                    {QStringLiteral("points"), QCborArray{1.0}}}}}}}},
                          {QStringLiteral("extra"), true}};
    BlueprintRuntimeState state = BlueprintRuntimeState::fromJson({{sceneKey(), stored}});
    appendPoint(state, recipe(QStringLiteral("plot"), QStringLiteral("plots"), QStringLiteral("a")), 2.0);
    EXPECT_EQ(findNode(state, QStringLiteral("plots"), QStringLiteral("a"))->value(QStringLiteral("points")).toArray(),
              (QCborArray{1.0, 2.0}));
    EXPECT_EQ(layersOf(state).size(), 1);
    EXPECT_TRUE(state.value(sceneKey()).toMap().value(QStringLiteral("extra")).toBool());

    // The index still points at position 0; the new document has "a" second.
    QCborMap replaced = state.value(sceneKey()).toMap();
    QCborArray layers = replaced.value(QStringLiteral("layers")).toArray();
    QCborMap layer = layers.at(0).toMap();
    QCborArray nodes = layer.value(QStringLiteral("nodes")).toArray();
    nodes.prepend(
        QCborMap{{QStringLiteral("id"), QStringLiteral("z")}, {QStringLiteral("kind"), QStringLiteral("plot")}});
    layer.insert(QStringLiteral("nodes"), nodes);
    layers[0] = layer;
    replaced.insert(QStringLiteral("layers"), layers);
    state.insert(sceneKey(), replaced);
    appendPoint(state, recipe(QStringLiteral("plot"), QStringLiteral("plots"), QStringLiteral("a")), 3.0);
    EXPECT_EQ(findNode(state, QStringLiteral("plots"), QStringLiteral("a"))->value(QStringLiteral("points")).toArray(),
              (QCborArray{1.0, 2.0, 3.0}));
    EXPECT_FALSE(findNode(state, QStringLiteral("plots"), QStringLiteral("z"))->contains(QStringLiteral("points")));

    // A scene that is no map starts over.
    state.insert(sceneKey(), QStringLiteral("broken"));
    appendPoint(state, recipe(QStringLiteral("plot"), QStringLiteral("plots"), QStringLiteral("a")), 4.0);
    EXPECT_EQ(findNode(state, QStringLiteral("plots"), QStringLiteral("a"))->value(QStringLiteral("points")).toArray(),
              QCborArray{4.0});
}

TEST(BlueprintRuntimeChartScene, EditsLeaveACopiedStateAlone)
{
    BlueprintRuntimeState state;
    appendPoint(state, recipe(QStringLiteral("plot"), QStringLiteral("plots"), QStringLiteral("a")), 1.0);
    const BlueprintRuntimeState copy = state;
    appendPoint(state, recipe(QStringLiteral("plot"), QStringLiteral("plots"), QStringLiteral("a")), 2.0);
    EXPECT_EQ(findNode(copy, QStringLiteral("plots"), QStringLiteral("a"))->value(QStringLiteral("points")).toArray(),
              QCborArray{1.0});
}

TEST(BlueprintRuntimeChartScene, CommonFieldsFollowTheRecipeWhateverElseWroteTheScene)
{
    const auto field = [](const BlueprintRuntimeState &state, const char *key) {
        return findNode(state, QStringLiteral("plots"), QStringLiteral("a"))->value(QLatin1String(key)).toString();
    };
    const auto layerLabel = [](const BlueprintRuntimeState &state) {
        return layersOf(state).at(0).toMap().value(QStringLiteral("label")).toString();
    };
    const NodeRecipe plot = recipe(QStringLiteral("plot"), QStringLiteral("plots"), QStringLiteral("a"));
    BlueprintRuntimeState state;
    appendPoint(state, plot, 1.0);
    appendPoint(state, plot, 2.0);

    // The pane and the layer's label changed outside the scene's edits.
    QCborMap scene = state.value(sceneKey()).toMap();
    QCborArray layers = scene.value(QStringLiteral("layers")).toArray();
    QCborMap layer = layers.at(0).toMap();
    QCborArray nodes = layer.value(QStringLiteral("nodes")).toArray();
    QCborMap node = nodes.at(0).toMap();
    node.insert(QStringLiteral("pane"), QStringLiteral("lower"));
    nodes[0] = node;
    layer.insert(QStringLiteral("nodes"), nodes);
    layer.insert(QStringLiteral("label"), QStringLiteral("Renamed"));
    layers[0] = layer;
    scene.insert(QStringLiteral("layers"), layers);
    state.insert(sceneKey(), scene);
    appendPoint(state, plot, 3.0);
    EXPECT_EQ(field(state, "pane"), u"main");
    EXPECT_EQ(layerLabel(state), u"Plots");

    // A copy drawn into with another pane, then the original with that pane:
    // the original's node gets it although the copy's node already had it.
    BlueprintRuntimeState copy = state;
    NodeRecipe lower = plot;
    lower.pane = QStringLiteral("lower");
    appendPoint(copy, lower, 4.0);
    appendPoint(state, lower, 4.0);
    EXPECT_EQ(field(copy, "pane"), u"lower");
    EXPECT_EQ(field(state, "pane"), u"lower");

    // A changed recipe reaches the node and the layer.
    NodeRecipe moved = lower;
    moved.pane = QStringLiteral("main");
    moved.renderLayer = QStringLiteral("underlay");
    moved.layerLabel = QStringLiteral("Lines");
    appendPoint(state, moved, 5.0);
    EXPECT_EQ(field(state, "pane"), u"main");
    EXPECT_EQ(field(state, "layer"), u"underlay");
    EXPECT_EQ(layerLabel(state), u"Lines");
}

TEST(BlueprintRuntimeChartScene, ListHeadsAreCutToTheCap)
{
    QCborArray list{1, 2, 3};
    trimListHead(list, 3);
    EXPECT_EQ(list, (QCborArray{1, 2, 3}));
    list.append(4);
    trimListHead(list, 3);
    EXPECT_EQ(list, (QCborArray{2, 3, 4}));
}

TEST(BlueprintRuntimeChartScene, BarsAgoResolveAgainstTheTimelines)
{
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("backtest.interval"), QStringLiteral("15m"));
    EXPECT_EQ(timestampForBarsAgo(2, 10'000'000, state), 10'000'000 - 1'800'000);
    state.insert(QStringLiteral("backtest.interval"), QStringLiteral("1M"));
    EXPECT_EQ(timestampForBarsAgo(1, 10'000'000'000, state), 10'000'000'000 - 30LL * 86'400'000);

    state.insert(QStringLiteral("context.symbol"), QStringLiteral("eth-usdt"));
    state.insert(QStringLiteral("context.interval"), QStringLiteral("1M"));
    // Month candles live under "1M", never under the minute's "1m".
    state.insert(QStringLiteral("market.ohlcv.ETHUSDT.1m"), QCborMap{{QStringLiteral("time"), QCborArray{1, 2}}});
    state.insert(QStringLiteral("market.ohlcv.ETHUSDT.1M"),
                 QCborMap{{QStringLiteral("time"), QCborArray{100, -5, 200, 300}}});
    EXPECT_EQ(timestampForBarsAgo(0, 0, state), 300);
    EXPECT_EQ(timestampForBarsAgo(5, 0, state), 100);
    EXPECT_EQ(timestampForBarsAgo(-3, 0, state), 300);

    // The replay's bars win over the candles.
    BlueprintRuntimeState backtest;
    backtest.insert(QStringLiteral("context.symbol"), QStringLiteral("ETHUSDT"));
    backtest.insert(QStringLiteral("market.ohlcv.ETHUSDT.1m"), QCborMap{{QStringLiteral("time"), QCborArray{1, 2}}});
    backtest.insert(QStringLiteral("backtest.time.ETHUSDT"), QCborArray{1000, 2000, 3000});
    backtest.insert(QStringLiteral("backtest.index"), 1);
    EXPECT_EQ(timestampForBarsAgo(2, 0, backtest), 1000);
    EXPECT_EQ(timestampForBarsAgo(-1, 0, backtest), 3000);
    EXPECT_EQ(anchorForBarsAgo(0, 0, backtest), (QCborMap{{QStringLiteral("type"), QStringLiteral("time")},
                                                          {QStringLiteral("value"), 2000},
                                                          {QStringLiteral("snap"), QStringLiteral("nearest")}}));
    EXPECT_EQ(anchorValue(anchorForTimestamp(-5)), 0);
}

// A node's message is its own key's in the language shown now, whichever
// message was handed out before it and however often the same one was.
TEST(BlueprintRuntimeChartScene, AMessageIsItsKeysInTheLanguageShown)
{
    useEnglishTexts();
    const auto message = [](const char *key) {
        return passthroughMessage(key).value(QStringLiteral("_message")).toString();
    };
    const char *const conditionFalse = "blueprint_runtime_chart_plot_char_condition_false";
    const char *const missingShape = "blueprint_runtime_chart_plot_char_missing_shape";
    EXPECT_EQ(message(conditionFalse), QStringLiteral("PlotChar condition is false"));
    EXPECT_EQ(message(conditionFalse), QStringLiteral("PlotChar condition is false"));
    EXPECT_EQ(message(missingShape), QStringLiteral("PlotChar is missing shape input"));
    EXPECT_EQ(message(conditionFalse), QStringLiteral("PlotChar condition is false"));
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    const QString chinese = message(conditionFalse);
    useEnglishTexts();
    EXPECT_EQ(chinese, QStringLiteral("PlotChar 条件为 false"));
    EXPECT_EQ(message(conditionFalse), QStringLiteral("PlotChar condition is false"));
}

// A replay's bar clock is read many times a bar: each read answers the bar
// its own state is at, when the bar moves on, in a copy that moves apart, and
// in another run's state read in turns on the same thread.
TEST(BlueprintRuntimeChartScene, EveryReadOfTheBarClockAnswersItsOwnStatesBar)
{
    BlueprintRuntimeState run;
    run.insert(QStringLiteral("backtest.primarySymbol"), QStringLiteral("ETHUSDT"));
    run.insert(QStringLiteral("backtest.time.ETHUSDT"), QCborArray{1000, 2000, 3000, 4000});
    run.insert(QStringLiteral("backtest.index"), 1);
    EXPECT_EQ(timestampForBarsAgo(0, 0, run), 2000);
    EXPECT_EQ(timestampsForBarsAgo(1, 0, 0, run), std::make_pair(qint64(1000), qint64(2000)));
    run.insert(QStringLiteral("backtest.index"), 2);
    EXPECT_EQ(timestampForBarsAgo(0, 0, run), 3000);
    // A bar beyond either end reads the end's time; one with no index the last bar's.
    run.insert(QStringLiteral("backtest.index"), 99);
    EXPECT_EQ(timestampForBarsAgo(0, 0, run), 4000);
    run.insert(QStringLiteral("backtest.index"), -4);
    EXPECT_EQ(timestampForBarsAgo(0, 0, run), 1000);
    run.remove(QStringLiteral("backtest.index"));
    EXPECT_EQ(timestampForBarsAgo(1, 0, run), 3000);
    run.insert(QStringLiteral("backtest.index"), 2);
    EXPECT_EQ(timestampForBarsAgo(0, 0, run), 3000);

    BlueprintRuntimeState copy = run;
    copy.insert(QStringLiteral("backtest.index"), 3);
    EXPECT_EQ(timestampForBarsAgo(0, 0, copy), 4000);
    EXPECT_EQ(timestampForBarsAgo(0, 0, run), 3000);
    EXPECT_EQ(timestampForBarsAgo(1, 0, copy), 3000);

    BlueprintRuntimeState other;
    other.insert(QStringLiteral("backtest.primarySymbol"), QStringLiteral("ETHUSDT"));
    other.insert(QStringLiteral("backtest.time.ETHUSDT"), QCborArray{10, 20, 30});
    other.insert(QStringLiteral("backtest.index"), 2);
    EXPECT_EQ(timestampForBarsAgo(0, 0, other), 30);
    EXPECT_EQ(timestampForBarsAgo(0, 0, run), 3000);
    // The symbol written anew names another timeline of the same state.
    run.insert(QStringLiteral("backtest.time.BTCUSDT"), QCborArray{7, 8, 9});
    run.insert(QStringLiteral("backtest.primarySymbol"), QStringLiteral("BTCUSDT"));
    EXPECT_EQ(timestampForBarsAgo(0, 0, run), 9);
    EXPECT_EQ(timestampForBarsAgo(0, 0, copy), 4000);
    // A timeline made again (the kept ones dropped) is read anew, the copy keeping its own.
    EXPECT_EQ(timestampForBarsAgo(0, 0, run), 9);
    run.insert(QStringLiteral("backtest.time.BTCUSDT"), QCborArray{70, 80, 90});
    run.removeCache(BlueprintRuntimeStateKey(QStringLiteral("runtime.backtest.timeline.BTCUSDT")));
    run.removeCache(BlueprintRuntimeStateKey(QStringLiteral("runtime.chart.replayTimeline")));
    EXPECT_EQ(timestampForBarsAgo(0, 0, run), 90);
    EXPECT_EQ(timestampForBarsAgo(1, 0, run), 80);
    EXPECT_EQ(timestampForBarsAgo(0, 0, copy), 4000);
}

// A cache's object kept for a reader answers each state's own in turns on
// one thread: a copy's, one set anew, one removed, another state's.
TEST(BlueprintRuntimeChartScene, AKeptCacheObjectIsEachStatesOwn)
{
    const BlueprintRuntimeStateKey key(QStringLiteral("runtime.test.kept"));
    KeptCacheObject<int> kept(key);
    BlueprintRuntimeState first;
    EXPECT_EQ(kept.in(first), nullptr);
    const auto one = std::make_shared<int>(1);
    first.setCache(key, one);
    EXPECT_EQ(kept.in(first), one.get());
    BlueprintRuntimeState copy = first;
    EXPECT_EQ(kept.in(copy), one.get());
    const auto two = std::make_shared<int>(2);
    first.setCache(key, two);
    EXPECT_EQ(kept.in(first), two.get());
    EXPECT_EQ(kept.in(copy), one.get());
    BlueprintRuntimeState other;
    other.setCache(BlueprintRuntimeStateKey(QStringLiteral("runtime.test.else")), std::make_shared<int>(3));
    EXPECT_EQ(kept.in(other), nullptr);
    first.removeCache(key);
    EXPECT_EQ(kept.in(first), nullptr);
    EXPECT_EQ(kept.in(copy), one.get());
}

// The nearest bar of an ascending timeline, checked against the plain rule
// (the first entry of least distance) over gaps, repeated times and times
// outside the timeline.
TEST(BlueprintRuntimeChartScene, TheNearestBarOfATimelineFollowsThePlainRule)
{
    const auto plain = [](qint64 time, const QList<qint64> &timeline) {
        qsizetype best = -1;
        for (qsizetype i = 0; i < timeline.size(); ++i)
            if (best < 0 || std::abs(timeline.at(i) - time) < std::abs(timeline.at(best) - time))
                best = i;
        return best;
    };
    const QList<QList<qint64>> timelines{
        {},
        {60'000},
        {0, 60'000, 120'000, 180'000},
        {0, 60'000, 60'000, 60'000, 240'000, 300'000, 300'000, 900'000},
    };
    for (const QList<qint64> &timeline : timelines) {
        for (qint64 time = -90'000; time <= 1'000'000; time += 7'500) {
            SCOPED_TRACE(testing::Message() << "size " << timeline.size() << " time " << time);
            EXPECT_EQ(seriesIndexForTimestamp(time, timeline), plain(time, timeline));
        }
    }
}

TEST(BlueprintRuntimeChartScene, RangeTimestampsReadSecondsMillisecondsAndDates)
{
    const qint64 local = QDateTime::fromString(QStringLiteral("2024-01-02T03:04:05"), Qt::ISODate).toMSecsSinceEpoch();
    const struct {
        QCborValue value;
        std::optional<qint64> expected;
    } cases[] = {
        {qint64(1'700'000'000), 1'700'000'000'000},
        {qint64(1'700'000'000'123), 1'700'000'000'123},
        {1'700'000'000.9, 1'700'000'000'000},
        {QStringLiteral(" 1700000000 "), 1'700'000'000'000},
        {QStringLiteral("2024-01-02 03:04:05"), local},
        {QStringLiteral("2024-01-02"),
         QDateTime::fromString(QStringLiteral("2024-01-02T00:00:00"), Qt::ISODate).toMSecsSinceEpoch()},
        {QStringLiteral("abc"), std::nullopt},
        {qint64(0), std::nullopt},
        {qint64(-5), std::nullopt},
        {QStringLiteral("  "), std::nullopt},
        {QCborValue(), std::nullopt},
        {std::nan(""), std::nullopt},
        {1e300, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.toDiagnosticNotation().toStdString());
        EXPECT_EQ(rangeTimestamp(c.value), c.expected);
    }
}

TEST(BlueprintRuntimeChartScene, DisplayTextsAndCompactNumbers)
{
    const struct {
        QCborValue value;
        const char *expected;
    } texts[] = {
        {QCborArray{1, 2, 3}, "3"},
        {QCborMap{{QStringLiteral("value"), 5}}, "5"},
        {QCborMap{{QStringLiteral("foo"), 1}}, "--"},
        {QCborMap{{QStringLiteral("value"), QCborValue()}}, "--"},
        {QCborMap{{QStringLiteral("close"), QCborArray{1.5, 2.25}}}, "2.25"},
        {QCborMap{{QStringLiteral("ohlcv"), QCborMap{{QStringLiteral("close"), QCborArray{7}}}}}, "7"},
        {true, "true"},
        {QStringLiteral("  abc "), "abc"},
        {QCborValue(), "--"},
        {QStringLiteral(""), "--"},
        {QCborArray{}, "--"},
    };
    for (const auto &c : texts)
        EXPECT_EQ(displayText(c.value), QLatin1String(c.expected)) << c.value.toDiagnosticNotation().toStdString();

    const struct {
        double value;
        const char *expected;
    } numbers[] = {{2.5, "2.5"},     {3, "3"},          {1234.5678912, "1234.567891"},
                   {0.0000004, "0"}, {-0.0000004, "0"}, {-12.5, "-12.5"}};
    for (const auto &c : numbers)
        EXPECT_EQ(formatCompactNumber(c.value), QLatin1String(c.expected));
}

namespace {

// One edit of a scripted run: a point appended to a node (of the kind), the
// node removed, the layer cut to a cap, the nodes of a layer reversed from
// outside or moved to another pane from outside, the keys of the scene and of
// its layers put in another order from outside, a copy of the state kept, or
// the kept copy put back.
struct SceneEdit {
    enum Kind {
        append,
        remove,
        trim,
        reverseFromOutside,
        movePaneFromOutside,
        reorderKeysFromOutside,
        keep,
        jumpBack
    } kind;
    QString layer;
    QString node;
    QString nodeKind = QStringLiteral("plot");
    qsizetype cap = 0;
};

void applyEdit(BlueprintRuntimeState &state, BlueprintRuntimeState &kept, const SceneEdit &edit, double value)
{
    switch (edit.kind) {
    case SceneEdit::append:
        appendPoint(state, recipe(edit.nodeKind, edit.layer, edit.node), value);
        break;
    case SceneEdit::remove:
        removeNode(state, edit.layer, edit.node);
        break;
    case SceneEdit::trim: {
        // The trim names the nodes it dropped: those at the layer's head beyond the cap.
        QStringList head;
        for (const QCborValue &layer : state.value(sceneKey()).toMap().value(QStringLiteral("layers")).toArray()) {
            if (layer.toMap().value(QStringLiteral("id")).toString() != edit.layer)
                continue;
            const QCborArray nodes = layer.toMap().value(QStringLiteral("nodes")).toArray();
            for (qsizetype i = 0; i + edit.cap < nodes.size(); ++i)
                head.append(nodes.at(i).toMap().value(QStringLiteral("id")).toString());
        }
        EXPECT_EQ(trimLayerHead(state, edit.layer, edit.cap), head);
        break;
    }
    case SceneEdit::reverseFromOutside:
    case SceneEdit::movePaneFromOutside: {
        QCborMap scene = state.value(sceneKey()).toMap();
        QCborArray layers = scene.value(QStringLiteral("layers")).toArray();
        for (qsizetype i = 0; i < layers.size(); ++i) {
            QCborMap layer = layers.at(i).toMap();
            if (layer.value(QStringLiteral("id")).toString() != edit.layer)
                continue;
            const QCborArray nodes = layer.value(QStringLiteral("nodes")).toArray();
            QCborArray edited;
            for (qsizetype j = nodes.size() - 1; j >= 0; --j)
                edited.append(nodes.at(j));
            if (edit.kind == SceneEdit::movePaneFromOutside) {
                edited = nodes;
                for (qsizetype j = 0; j < edited.size(); ++j) {
                    QCborMap node = edited.at(j).toMap();
                    node.insert(QStringLiteral("pane"), QStringLiteral("elsewhere"));
                    edited[j] = node;
                }
            }
            layer.insert(QStringLiteral("nodes"), edited);
            layers[i] = layer;
        }
        scene.insert(QStringLiteral("layers"), layers);
        state.insert(sceneKey(), scene);
        break;
    }
    case SceneEdit::reorderKeysFromOutside: {
        // Each map's keys reversed, behind a key the scene did not have.
        const auto reversed = [](const QCborMap &map, QCborMap into) {
            for (auto it = map.constEnd(); it != map.constBegin();) {
                --it;
                into.insert(it.key(), it.value());
            }
            return into;
        };
        const QCborMap scene = state.value(sceneKey()).toMap();
        QCborArray layers;
        for (const QCborValue &layer : scene.value(QStringLiteral("layers")).toArray())
            layers.append(reversed(layer.toMap(), {}));
        QCborMap rewritten = reversed(scene, {{QStringLiteral("note"), QStringLiteral("outside")}});
        rewritten.insert(QStringLiteral("layers"), layers);
        state.insert(sceneKey(), rewritten);
        break;
    }
    case SceneEdit::keep:
        kept = state;
        break;
    case SceneEdit::jumpBack:
        state = kept;
        break;
    }
}

} // namespace

// The index kept beside the scene finds what a scan of the plain document
// finds: the same edits made on a state that keeps its index and on one read
// afresh from its JSON before every edit give the same scene after each.
TEST(BlueprintRuntimeChartScene, EditsThroughTheKeptIndexMatchThePlainDocument)
{
    const QString plots = QStringLiteral("plots");
    const QString marks = QStringLiteral("marks");
    using E = SceneEdit;
    const QList<std::pair<const char *, QList<SceneEdit>>> scripts{
        {"a node edited twice in a row",
         {{E::append, plots, "a"}, {E::append, plots, "a"}, {E::append, plots, "b"}, {E::append, plots, "a"}}},
        {"a node removed and added again",
         {{E::append, plots, "a"},
          {E::append, plots, "b"},
          {E::append, plots, "c"},
          {E::remove, plots, "a"},
          {E::append, plots, "c"},
          {E::append, plots, "a"},
          {E::append, plots, "b"},
          {E::remove, plots, "b"},
          {E::remove, plots, "c"},
          {E::remove, plots, "a"},
          {E::append, marks, "m"},
          {E::append, plots, "b"}}},
        {"another writer reorders the nodes between two edits",
         {{E::append, plots, "a"},
          {E::append, plots, "b"},
          {E::append, marks, "m"},
          {E::reverseFromOutside, plots, {}},
          {E::append, plots, "a"},
          {E::append, plots, "b"},
          {E::append, plots, "c"},
          {E::reverseFromOutside, plots, {}},
          {E::append, plots, "c"}}},
        {"another writer reorders one layer, then another layer is edited first",
         {{E::append, plots, "a"},
          {E::append, plots, "b"},
          {E::append, plots, "c"},
          {E::append, marks, "m"},
          {E::reverseFromOutside, plots, {}},
          {E::append, marks, "m"},
          {E::append, plots, "a"},
          {E::append, plots, "c"},
          {E::reverseFromOutside, plots, {}},
          {E::remove, marks, "m"},
          {E::append, plots, "b"}}},
        {"another writer moves the nodes to another pane, then a removal is the next edit",
         {{E::append, plots, "a"},
          {E::append, plots, "b"},
          {E::append, marks, "m"},
          {E::movePaneFromOutside, plots, {}},
          {E::remove, marks, "m"},
          {E::append, plots, "a"},
          {E::append, plots, "b"}}},
        {"another writer reorders the keys, then a layer is emptied and made again",
         {{E::append, plots, "a"},
          {E::append, marks, "m"},
          {E::reorderKeysFromOutside, {}, {}},
          {E::append, plots, "a"},
          {E::append, plots, "b"},
          {E::remove, plots, "a"},
          {E::remove, plots, "b"},
          {E::append, marks, "m"},
          {E::append, plots, "a"},
          {E::append, plots, "a"},
          {E::append, marks, "m"}}},
        {"a layer cut to its cap",
         {{E::append, marks, "1"},
          {E::append, marks, "2"},
          {E::append, marks, "3"},
          {E::trim, marks, {}, {}, 2},
          {E::append, marks, "3"},
          {E::append, marks, "2"},
          {E::append, marks, "1"},
          {E::trim, marks, {}, {}, 1},
          {E::append, marks, "1"}}},
        {"a jump back to a kept copy",
         {{E::append, plots, "a"},
          {E::append, plots, "b"},
          {E::keep, {}, {}},
          {E::remove, plots, "a"},
          {E::append, plots, "c"},
          {E::append, plots, "b"},
          {E::jumpBack, {}, {}},
          {E::append, plots, "a"},
          {E::append, plots, "c"},
          {E::jumpBack, {}, {}},
          {E::append, plots, "b"}}},
        {"another kind takes the id",
         {{E::append, plots, "a"}, {E::append, plots, "a", QStringLiteral("fill")}, {E::append, plots, "a"}}},
    };
    for (const auto &[name, edits] : scripts) {
        SCOPED_TRACE(name);
        BlueprintRuntimeState indexed, plain, indexedKept, plainKept;
        double value = 0;
        for (const SceneEdit &edit : edits) {
            ++value;
            applyEdit(indexed, indexedKept, edit, value);
            plain = BlueprintRuntimeState::fromJson(plain.toJson());
            applyEdit(plain, plainKept, edit, value);
            ASSERT_EQ(indexed.value(sceneKey()), plain.value(sceneKey())) << "after edit " << value;
            for (const QString &layer : {plots, marks})
                for (const char *node : {"a", "b", "c", "1", "2", "3", "m"})
                    EXPECT_EQ(findNode(indexed, layer, QLatin1String(node)),
                              findNode(plain, layer, QLatin1String(node)));
        }
    }
}

TEST(BlueprintRuntimeChartScene, MapKeysFindTheirKeyWhereverTheLastMapHadIt)
{
    const MapKey key{QLatin1StringView("points")};
    // One key read across maps of other shapes: its remembered position
    // points elsewhere, past the end, or at another key with a like value.
    const struct {
        QCborMap map;
        QCborValue expected;
    } cases[] = {
        {QCborMap{{QStringLiteral("id"), 1}, {QStringLiteral("points"), 2}}, 2},
        {QCborMap{{QStringLiteral("points"), 3}, {QStringLiteral("id"), 4}}, 3},
        {QCborMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}, {QStringLiteral("points"), 5}}, 5},
        {QCborMap{{QStringLiteral("a"), 1}}, QCborValue()},
        {QCborMap{}, QCborValue()},
        {QCborMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}, {QStringLiteral("pointsX"), 7}}, QCborValue()},
        {QCborMap{{QStringLiteral("a"), 1},
                  {QStringLiteral("b"), 2},
                  {QStringLiteral("c"), QStringLiteral("points")},
                  {QStringLiteral("points"), 8}},
         8},
        {QCborMap{{1, 2}, {QStringLiteral("points"), 9}}, 9},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(key.value(c.map), c.expected) << c.map.toJsonObject().keys().join(u',').toStdString();
        EXPECT_EQ(key.value(QCborValue(c.map)), c.expected);
        EXPECT_EQ(key.contains(c.map), !c.expected.isUndefined());
    }
    EXPECT_TRUE(key.value(QCborValue(QCborArray{1, 2})).isUndefined());

    // Writes and lifts through the key leave the map as those by text do.
    for (const auto &c : cases) {
        for (const QCborValue &written : {QCborValue(QCborArray{1}), QCborValue(8), QCborValue(9)}) {
            QCborMap byKey = c.map;
            QCborMap byText = c.map;
            put(byKey, key, written);
            put(byText, QStringLiteral("points"), written);
            EXPECT_EQ(byKey, byText);
            EXPECT_EQ(byKey.keys(), byText.keys());
            EXPECT_EQ(liftList(byKey, key), liftList(byText, QStringLiteral("points")));
            EXPECT_EQ(byKey, byText);
        }
    }
}

// Ids asked as the very strings an entry keeps, as copies, as equal texts
// made anew and as a string whose text data starts another's: every answer
// is the plain hash's, through removals, packing and clearing.
TEST(BlueprintRuntimeChartScene, IdTablesAnswerAsAPlainHashWhicheverStringAsks)
{
    static const char16_t raw[] = u"n1n10";
    const QString shortId = QString::fromRawData(reinterpret_cast<const QChar *>(raw), 2);
    const QString longId = QString::fromRawData(reinterpret_cast<const QChar *>(raw), 5);
    QStringList ids{shortId, longId, QStringLiteral("p"), QStringLiteral("q"), QString(), QStringLiteral("")};
    for (int i = 0; i < 80; ++i)
        ids.append(QStringLiteral("m%1").arg(i));
    // Each id also as an equal text in a string of its own.
    const qsizetype plain = ids.size();
    for (qsizetype i = 0; i < plain; ++i)
        ids.append(QString(ids.at(i).constData(), ids.at(i).size()));

    BlueprintRuntimeChartScene::IdTable<int> table;
    QHash<QString, int> expected;
    std::mt19937 random(7);
    for (int step = 0; step < 20000; ++step) {
        const QString &id = ids.at(qsizetype(random() % ids.size()));
        const unsigned op = random() % 100;
        if (op < 45) {
            table.insert(id, step);
            expected.insert(id, step);
        } else if (op < 80) {
            table.remove(id);
            expected.remove(id);
        } else if (op < 85) {
            EXPECT_EQ(table.take(id), expected.take(id));
        } else if (op < 86) {
            table.clear();
            expected.clear();
        } else {
            ++table[id];
            ++expected[id];
        }
        ASSERT_EQ(table.size(), expected.size()) << step;
        // Asked in the same order every time, as a plan's nodes are.
        for (const QString &asked : {id, shortId, longId, ids.at(step % plain), ids.at(plain + step % plain)}) {
            const int *found = table.find(asked);
            ASSERT_EQ(found != nullptr, expected.contains(asked)) << step << ' ' << asked.toStdString();
            if (found)
                ASSERT_EQ(*found, expected.value(asked)) << step << ' ' << asked.toStdString();
        }
    }
    qsizetype visited = 0;
    table.forEach([&](const QString &id, int value) {
        ++visited;
        EXPECT_EQ(expected.value(id, -1), value);
    });
    EXPECT_EQ(visited, expected.size());
}

TEST(BlueprintRuntimeChartScene, KeptSetupsFollowTheirParamsWhetherSharedCopiedOrChanged)
{
    BlueprintRuntimeState state;
    int made = 0;
    const auto setupFor = [&](const QCborMap &params) {
        return *keptNodeSetup<int>(
            state, QStringLiteral("n1"), params, [](const int &) { return true; },
            [&] { return ++made * 100 + params.value(QStringLiteral("a")).toInteger(); });
    };
    QCborMap params{{QStringLiteral("a"), 1}};
    EXPECT_EQ(setupFor(params), 101);
    EXPECT_EQ(setupFor(params), 101); // the very map again
    QCborMap equal{{QStringLiteral("a"), 1}};
    EXPECT_EQ(setupFor(equal), 101);       // an equal map of its own
    params.insert(QStringLiteral("a"), 2); // written in place: no longer the kept one
    EXPECT_EQ(setupFor(params), 202);
    QCborMap copy = params;
    copy.insert(QStringLiteral("a"), 3);
    EXPECT_EQ(setupFor(copy), 303);
    EXPECT_EQ(setupFor(params), 402);
    EXPECT_EQ(setupFor(QCborMap()), 500);
    EXPECT_EQ(setupFor(QCborMap()), 500);
    EXPECT_EQ(sharesData(params, params), true);
    EXPECT_EQ(sharesData(params, copy), false);
}

TEST(BlueprintRuntimeChartScene, TheKeptPrimarySymbolFollowsItsKeysMidRun)
{
    const QString backtest = QStringLiteral("backtest.primarySymbol");
    const QString context = QStringLiteral("context.symbol");
    BlueprintRuntimeState state;
    BlueprintRuntimeState copy;
    const struct {
        const char *key;
        QCborValue value;
        const char *symbol;
    } steps[] = {
        {"context.symbol", QStringLiteral("btc-usdt"), "BTCUSDT"},
        {"backtest.primarySymbol", QStringLiteral("eth-usdt-swap"), "ETHUSDT"},
        {"backtest.primarySymbol", QStringLiteral("eth-usdt-swap"), "ETHUSDT"},
        {"context.symbol", QStringLiteral("sol-usdt"), "ETHUSDT"},
        {"backtest.primarySymbol", QStringLiteral("  "), "SOLUSDT"},
        {"backtest.primarySymbol", QCborValue(), "SOLUSDT"},
        {"context.symbol", QCborValue(), ""},
        {"backtest.primarySymbol", QStringLiteral("xrpusdt"), "XRPUSDT"},
    };
    for (const auto &step : steps) {
        if (step.value.isUndefined())
            state.remove(QLatin1String(step.key));
        else
            state.insert(QLatin1String(step.key), step.value);
        EXPECT_EQ(primarySymbol(state), QLatin1String(step.symbol)) << step.key;
        EXPECT_EQ(primarySymbol(state), QLatin1String(step.symbol)) << step.key;
        // A copy shares the kept symbol until one of them writes the keys.
        copy = state;
        copy.insert(context, QStringLiteral("ada-usdt"));
        copy.remove(backtest);
        EXPECT_EQ(primarySymbol(copy), u"ADAUSDT");
        EXPECT_EQ(primarySymbol(state), QLatin1String(step.symbol)) << step.key;
        BlueprintRuntimeState reread = BlueprintRuntimeState::fromJson(state.toJson());
        EXPECT_EQ(primarySymbol(reread), QLatin1String(step.symbol));
    }
}

namespace {

// A plot's bar: the common fields of the recipe, then a point at the time.
void drawAt(BlueprintRuntimeState &state, const NodeRecipe &nodeRecipe, qint64 timeMs, double value)
{
    upsertNode(state, nodeRecipe, [&](QCborMap &node) {
        QCborArray points = liftList(node, QStringLiteral("points"));
        points.append(
            QCborMap{{QStringLiteral("anchor"), anchorForTimestamp(timeMs)}, {QStringLiteral("value"), value}});
        put(node, QStringLiteral("points"), points);
    });
}

} // namespace

// The common bar edits the node in place under the layers it stands in; whatever
// changed since the bar before (the recipe's fields, the layer's, another writer,
// a held copy) the scene equals the one the lifting path makes from a state read
// afresh from its JSON before every bar.
TEST(BlueprintRuntimeChartScene, InPlaceBarsMatchTheLiftedPathWhateverChangedSinceTheLastBar)
{
    const QString plots = QStringLiteral("plots");
    const QList<std::pair<QString, QCborValue>> lineFields{{QStringLiteral("style"), QStringLiteral("line")},
                                                           {QStringLiteral("color"), QStringLiteral("#f00")}};
    NodeRecipe base = recipe(QStringLiteral("plot"), plots, QStringLiteral("a"));
    base.fields = lineFields;
    const auto with = [&](const std::function<void(NodeRecipe &)> &change) {
        NodeRecipe changed = base;
        change(changed);
        return changed;
    };
    struct Step {
        const char *name;
        // Given the bar's time.
        std::function<void(BlueprintRuntimeState &, qint64)> run;
    };
    const auto bar = [&](const NodeRecipe &nodeRecipe) {
        return [nodeRecipe](BlueprintRuntimeState &state, qint64 timeMs) {
            drawAt(state, nodeRecipe, timeMs, double(timeMs) / 7.0);
        };
    };
    const std::vector<Step> steps = {
        {"a node before it", bar(with([](NodeRecipe &r) { r.nodeId = QStringLiteral("z"); }))},
        {"first bar", bar(base)},
        {"a second node", bar(with([](NodeRecipe &r) { r.nodeId = QStringLiteral("b"); }))},
        {"the same recipe", bar(base)},
        {"again", bar(base)},
        {"another label", bar(with([](NodeRecipe &r) { r.layerLabel = QStringLiteral("Lines"); }))},
        {"another layer order", bar(with([](NodeRecipe &r) { r.layerZIndex = 7; }))},
        {"the recipe back", bar(base)},
        {"another pane", bar(with([](NodeRecipe &r) { r.pane = QStringLiteral("indicator:0"); }))},
        {"hidden", bar(with([](NodeRecipe &r) { r.visible = false; }))},
        {"another render layer", bar(with([](NodeRecipe &r) { r.renderLayer = QStringLiteral("annotation"); }))},
        {"the recipe back once more", bar(base)},
        {"equal fields in another list", bar(with([&](NodeRecipe &r) {
             r.fields = {lineFields.begin(), lineFields.end()};
         }))},
        {"another colour", bar(with([](NodeRecipe &r) { r.fields[1].second = QStringLiteral("#0f0"); }))},
        {"the colour back", bar(base)},
        {"another kind takes the id", bar(with([](NodeRecipe &r) { r.kind = QStringLiteral("fill"); }))},
        {"the plot back", bar(base)},
        {"a bar in place before the removal", bar(base)},
        {"the node before it removed",
         [&](BlueprintRuntimeState &state, qint64) { removeNode(state, plots, QStringLiteral("z")); }},
        {"a bar after the removal", bar(base)},
        {"a node in another layer", bar(with([](NodeRecipe &r) {
             r.layerId = QStringLiteral("marks");
             r.nodeId = QStringLiteral("m");
         }))},
        {"a bar after it", bar(base)},
        {"another writer edits the node",
         [&](BlueprintRuntimeState &state, qint64) {
             QCborMap scene = state.value(sceneKey()).toMap();
             QCborArray layers = scene.value(QStringLiteral("layers")).toArray();
             QCborMap layer = layers.at(0).toMap();
             QCborArray nodes = layer.value(QStringLiteral("nodes")).toArray();
             QCborMap node = nodes.at(0).toMap();
             node.insert(QStringLiteral("color"), QStringLiteral("#123"));
             node.insert(QStringLiteral("points"), QCborArray{});
             nodes[0] = node;
             layer.insert(QStringLiteral("nodes"), nodes);
             layers[0] = layer;
             scene.insert(QStringLiteral("layers"), layers);
             state.insert(sceneKey(), scene);
         }},
        {"a bar after the outside edit", bar(base)},
        {"and one more", bar(base)},
    };
    BlueprintRuntimeState kept, plain;
    // Copies held after each bar keep the scene they were taken with.
    QList<std::pair<BlueprintRuntimeState, QCborValue>> held;
    qint64 timeMs = 1'700'000'000'000;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Most bars a minute on, a few drawing the same bar again.
        timeMs += qstrncmp(step.name, "again", 5) == 0 ? 0 : 60000;
        step.run(kept, timeMs);
        plain = BlueprintRuntimeState::fromJson(plain.toJson());
        step.run(plain, timeMs);
        ASSERT_EQ(kept.value(sceneKey()), plain.value(sceneKey()));
        for (const char *node : {"a", "b", "m", "z"})
            EXPECT_EQ(findNode(kept, plots, QLatin1String(node)), findNode(plain, plots, QLatin1String(node)));
        for (const auto &[copy, scene] : held)
            ASSERT_EQ(copy.value(sceneKey()), scene);
        held.append({kept, BlueprintRuntimeState::fromJson(kept.toJson()).value(sceneKey())});
    }
}

// Anchors of the latest times are handed out again: each equals the one made
// afresh, whichever times came between and whatever a holder did to its copy.
TEST(BlueprintRuntimeChartScene, KeptTimeAnchorsEqualFreshOnes)
{
    const auto fresh = [](qint64 time) {
        return QCborMap{{QStringLiteral("type"), QStringLiteral("time")},
                        {QStringLiteral("value"), std::max<qint64>(time, 0)},
                        {QStringLiteral("snap"), QStringLiteral("nearest")}};
    };
    std::mt19937 random(11);
    for (int step = 0; step < 400; ++step) {
        // Seven times over four kept places, and a negative one.
        const qint64 time = step % 50 == 0 ? -5 : qint64(random() % 7) * 60000;
        QCborMap anchor = anchorForTimestamp(time);
        ASSERT_EQ(anchor, fresh(time)) << step;
        ASSERT_EQ(anchor.keys(), fresh(time).keys()) << step;
        if (step % 3 == 0) {
            anchor.insert(QStringLiteral("value"), 1);
            anchor.insert(QStringLiteral("extra"), true);
        }
    }
}

// A table of a few ids asked by several strings of each id's text finds what a
// plain hash finds, through inserts, removals and clears.
TEST(BlueprintRuntimeChartScene, SmallIdTablesAnswerAsAPlainHashWhicheverOfSeveralStringsAsks)
{
    QList<QStringList> spellings;
    for (int i = 0; i < 6; ++i) {
        QStringList texts;
        const QString text = QStringLiteral("node%1").arg(i);
        for (int copy = 0; copy < 4; ++copy)
            texts.append(QString(text.constData(), text.size()));
        spellings.append(texts);
    }
    BlueprintRuntimeChartScene::IdTable<int> table;
    QHash<QString, int> expected;
    std::mt19937 random(3);
    for (int step = 0; step < 6000; ++step) {
        const QStringList &texts = spellings.at(qsizetype(random() % spellings.size()));
        const QString &id = texts.at(qsizetype(random() % texts.size()));
        const unsigned op = random() % 100;
        if (op < 50) {
            table.insert(id, step);
            expected.insert(id, step);
        } else if (op < 70) {
            table.remove(id);
            expected.remove(id);
        } else if (op < 72) {
            table.clear();
            expected.clear();
        } else {
            ++table[id];
            ++expected[id];
        }
        for (const QStringList &asked : spellings) {
            const QString &text = asked.at(step % asked.size());
            const int *found = table.find(text);
            ASSERT_EQ(found != nullptr, expected.contains(text)) << step;
            if (found)
                ASSERT_EQ(*found, expected.value(text)) << step;
            ASSERT_EQ(std::as_const(table).value(asked.at((step + 1) % asked.size()), -1), expected.value(text, -1))
                << step;
        }
    }
}

// The marks of a node's writes, asked through the places kept for the latest
// nodes, follow every write, removal and cut: a node written again after it
// was removed (or cut, or its layer emptied and made anew, or many others
// removed around it) has the mark of that write and counts as written since.
TEST(BlueprintRuntimeChartScene, WriteMarksFollowWritesAndRemovalsOfKeptPlaces)
{
    struct Op {
        enum Kind { write, remove, trim } kind;
        QString layer;
        QString node;
        qsizetype cap = 0;
    };
    const QString plots = QStringLiteral("plots");
    const QString marks = QStringLiteral("marks");
    std::vector<Op> ops;
    for (const char *id : {"a", "b", "a", "b"})
        ops.push_back({Op::write, plots, QLatin1String(id)});
    ops.push_back({Op::remove, plots, QStringLiteral("a")});
    ops.push_back({Op::write, plots, QStringLiteral("b")});
    ops.push_back({Op::write, plots, QStringLiteral("a")});
    ops.push_back({Op::write, plots, QStringLiteral("a")});
    ops.push_back({Op::remove, plots, QStringLiteral("a")});
    ops.push_back({Op::remove, plots, QStringLiteral("b")});
    ops.push_back({Op::write, plots, QStringLiteral("b")});
    ops.push_back({Op::write, plots, QStringLiteral("b")});
    // Enough marks that removing most of them packs the tables.
    for (int i = 0; i < 80; ++i)
        ops.push_back({Op::write, marks, QStringLiteral("m%1").arg(i)});
    ops.push_back({Op::write, marks, QStringLiteral("m79")});
    for (int i = 0; i < 60; ++i)
        ops.push_back({Op::remove, marks, QStringLiteral("m%1").arg(i * 79 % 80)});
    for (int i = 79; i >= 70; --i)
        ops.push_back({Op::write, marks, QStringLiteral("m%1").arg(i)});
    ops.push_back({Op::trim, marks, {}, 5});
    // Some of the nodes the cut dropped were among the latest written: those first.
    for (int i : {77, 76, 75, 79, 78, 74, 73, 72, 71, 70, 69, 68, 1, 2, 60})
        ops.push_back({Op::write, marks, QStringLiteral("m%1").arg(i)});
    ops.push_back({Op::write, plots, QStringLiteral("b")});

    BlueprintRuntimeState state;
    // What each node's mark should be; none once removed.
    QMap<std::pair<QString, QString>, SceneWriteMark> expected;
    for (qsizetype step = 0; step < qsizetype(ops.size()); ++step) {
        const Op &op = ops[size_t(step)];
        SCOPED_TRACE(step);
        const SceneWriteMark before = sceneWriteMark(state);
        std::optional<std::pair<QString, QString>> written;
        if (op.kind == Op::write) {
            // The ids as the plan holds them: the same strings every time they are written.
            static QHash<QString, QString> planIds;
            const QString &nodeId = planIds.contains(op.node) ? planIds[op.node] : (planIds[op.node] = op.node);
            const SceneWriteMark mark = upsertNode(state, recipe(QStringLiteral("plot"), op.layer, nodeId),
                                                   [&](QCborMap &node) { put(node, QStringLiteral("value"), step); });
            expected[{op.layer, op.node}] = mark;
            written = std::pair{op.layer, op.node};
        } else if (op.kind == Op::remove) {
            removeNode(state, op.layer, op.node);
            expected.remove({op.layer, op.node});
        } else {
            const QCborArray nodes = layersOf(state).at(1).toMap().value(QStringLiteral("nodes")).toArray();
            for (qsizetype i = 0; i + op.cap < nodes.size(); ++i)
                expected.remove({op.layer, nodes.at(i).toMap().value(QStringLiteral("id")).toString()});
            trimLayerHead(state, op.layer, op.cap);
        }
        for (const QString &layer : {plots, marks}) {
            for (int i = -2; i < 80; ++i) {
                const QString node = i == -2   ? QStringLiteral("a")
                                     : i == -1 ? QStringLiteral("b")
                                               : QStringLiteral("m%1").arg(i);
                const auto key = std::pair{layer, node};
                const std::optional<SceneWriteMark> mark = nodeWriteMark(state, layer, node);
                ASSERT_EQ(mark.has_value(), expected.contains(key)) << node.toStdString();
                if (mark)
                    ASSERT_EQ(*mark, expected.value(key)) << node.toStdString();
                if (written && *written == key)
                    ASSERT_TRUE(writtenSince(state, before, layer, node)) << node.toStdString();
                else if (op.kind == Op::write && before.epoch >= 0)
                    ASSERT_FALSE(writtenSince(state, before, layer, node)) << node.toStdString();
            }
        }
    }
}

// Tables kept from an earlier bar go back into a later scene by layer and
// id: a table of the same id in another layer, other kinds of node and
// layers without a kept table stay as the later scene has them.
TEST(BlueprintRuntimeChartScene, KeptTablesGoBackByLayerAndId)
{
    const auto node = [](const char *id, const char *kind, int value) {
        return QCborMap{{QStringLiteral("id"), QLatin1String(id)},
                        {QStringLiteral("kind"), QLatin1String(kind)},
                        {QStringLiteral("rows"), QCborArray{value}}};
    };
    const auto scene = [&](int value) {
        const QCborMap main{{QStringLiteral("id"), QStringLiteral("main")},
                            {QStringLiteral("nodes"), QCborArray{node("t", "table", value), node("p", "plot", value)}}};
        const QCborMap other{{QStringLiteral("id"), QStringLiteral("other")},
                             {QStringLiteral("nodes"), QCborArray{node("t", "table", value)}}};
        return QCborMap{{QStringLiteral("layers"), QCborArray{main, other}}};
    };
    const QCborMap earlier = scene(1);
    QCborArray kept = sceneTables(earlier);
    ASSERT_EQ(kept.size(), 2);
    kept.removeLast(); // only the main layer's table is kept
    const QCborMap later = scene(2);
    const QCborMap shown = withSceneTables(later, kept);
    const QCborArray layers = shown.value(QStringLiteral("layers")).toArray();
    const QCborArray mainNodes = layers.at(0).toMap().value(QStringLiteral("nodes")).toArray();
    EXPECT_EQ(mainNodes.at(0), QCborValue(node("t", "table", 1)));
    EXPECT_EQ(mainNodes.at(1), QCborValue(node("p", "plot", 2)));
    EXPECT_EQ(layers.at(1), later.value(QStringLiteral("layers")).toArray().at(1));
    EXPECT_EQ(later, scene(2)) << "the later scene was written to";
    EXPECT_EQ(withSceneTables(later, {}), later);
}

// The kept symbol against the symbol worked out afresh, after each batch of
// writes: the backtest's value decides alone while it names a symbol, so
// the context's writes between asks must not leak in, and a rewritten or
// blanked backtest value hands the choice back to the context.
TEST(BlueprintRuntimeChartScene, TheKeptPrimarySymbolMatchesAFreshOneAfterEachWrite)
{
    const struct {
        const char *backtest; // nullptr: left as it is; "": removed
        const char *context;
    } batches[] = {
        {"eth-usdt", nullptr},    {nullptr, "btc-usdt"}, {nullptr, "sol-usdt"}, {"eth-usdt", "ada-usdt"},
        {" ", nullptr},           {nullptr, "xrp-usdt"}, {"", nullptr},         {nullptr, ""},
        {"dot-usdt", "ltc-usdt"}, {"dot-usdt", nullptr}, {"", "ltc-usdt"},      {nullptr, "ltc-usdt"},
    };
    BlueprintRuntimeState state;
    const auto write = [&](const char *key, const char *text) {
        if (!text)
            return;
        if (*text == '\0')
            state.remove(QLatin1String(key));
        else
            state.insert(QLatin1String(key), QLatin1String(text));
    };
    for (const auto &batch : batches) {
        write("backtest.primarySymbol", batch.backtest);
        write("context.symbol", batch.context);
        const BlueprintRuntimeState &fresh = state;
        const QString expected = primarySymbol(fresh);
        EXPECT_EQ(primarySymbol(state), expected) << "batch " << (&batch - batches);
        EXPECT_EQ(primarySymbol(state), expected) << "batch " << (&batch - batches);
    }
}
