#include "chart/src/visuals/lumtra_visual_scene.h"
#include "chart/src/visuals/runtime_scene_converter.h"
#include "strategy/backtest/blueprint_backtest_replay.h"
#include "strategy/editor/blueprint_run_driver.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/scene/blueprint_runtime_chart_scene.h"
#include "strategy/templates/blueprint_template_library.h"

#include "tests/strategy/backtest_candles.h"
#include "tests/strategy/runtime_test_support.h"
#include "tests/support/task_runner.h"

#include <QCryptographicHash>

using testing_support::runTask;

namespace {

KLineList barsOf(const BacktestCandles &candles)
{
    KLineList bars;
    for (qsizetype i = 0; i < candles.timeline.size(); ++i) {
        bars.append({candles.opens.at(i).toDouble(), candles.highs.at(i).toDouble(), candles.lows.at(i).toDouble(),
                     candles.closes.at(i).toDouble(), 1.0, candles.timeline.at(i)});
    }
    return bars;
}

QString sceneHash(const QCborMap &scene)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(BlueprintJson::encode(scene), QCryptographicHash::Sha256).toHex().left(16));
}

// A replay of every bar of the candles under the plan.
BlueprintBacktestReplayRequest wholeRun(const CompiledBlueprint &plan, const BacktestCandles &candles)
{
    BlueprintBacktestReplayRequest request;
    request.compiled = plan;
    request.runtimeSeed = candles.runtimeSeed();
    request.timeline = candles.timeline;
    request.replayBars = candles.timeline.size();
    return request;
}

} // namespace

// Each built-in template replayed with the real scene builder: the final
// scene is what the chart's converter accepts, and stays byte-stable.
TEST(BlueprintBacktestReplayScene, EachBuiltInLeavesAChartReadyScene)
{
    useEnglishTexts();
    const BacktestCandles candles(600);
    const KLineList bars = barsOf(candles);
    const QHash<QString, QString> expectedHashes = {
        {QStringLiteral("tpl_demo_grid_trading"), QStringLiteral("f024abbccbaf24ad")},
        {QStringLiteral("tpl_simple_trend_trading"), QStringLiteral("ebe883023d5454dc")},
        {QStringLiteral("tpl_demo_martingale"), QStringLiteral("afdf9fcc9f1a1189")},
        {QStringLiteral("tpl_range_oscillation_trading"), QStringLiteral("0f2cba2cb26ebc53")},
        {QStringLiteral("tpl_breakout_trading"), QStringLiteral("2306503b5692bb21")},
    };
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        SCOPED_TRACE(builtIn.id.toStdString());
        BlueprintBacktestReplayRequest request = wholeRun(*compileBlueprint(builtIn.build()), candles);
        const BlueprintBacktestReplayResponse response = runTask(BlueprintBacktestReplay::run(request));
        const QCborMap scene = response.finalRuntimeState.value(QStringLiteral("chart.visual.scene")).toMap();
        QStringList layers;
        for (const QCborValue &layer : scene.value(QStringLiteral("layers")).toArray())
            layers.append(layer.toMap().value(QStringLiteral("id")).toString());
        ASSERT_FALSE(layers.isEmpty());

        const SceneBuildResult converted = BackTestChartVisualSceneBuilder::build(scene.toVariantMap(), bars);
        ASSERT_TRUE(converted.ok()) << converted.error.toStdString();
        EXPECT_FALSE(converted.scene->layers.isEmpty());
        EXPECT_TRUE(layers.contains(QStringLiteral("plots")));
        EXPECT_TRUE(layers.contains(QStringLiteral("tables")));
        EXPECT_TRUE(layers.contains(QStringLiteral("orderPlots")));
        EXPECT_EQ(sceneHash(scene), expectedHashes.value(builtIn.id));
    }
}

// An order node fed an entry plot's reference carries the plot node's
// template into its intent, so the template is drawn where the order fills.
TEST(BlueprintBacktestReplayScene, OrderPlotsDrawAtTheFillsOfTheOrdersTheyFeed)
{
    useEnglishTexts();
    const BacktestCandles candles(20);
    const QList<BlueprintNodeInstance> nodes{
        BlueprintNodeInstance(QStringLiteral("n_close"), QStringLiteral("event.on_bar_close"), {}, {},
                              {{QStringLiteral("timeframe"), QStringLiteral("1m")}}),
        BlueprintNodeInstance(QStringLiteral("n_plot"), QStringLiteral("chart.entry_plot"), {}),
        BlueprintNodeInstance(QStringLiteral("n_buy"), QStringLiteral("order.place_market"), {}, {},
                              {{QStringLiteral("side"), QStringLiteral("buy")}}),
    };
    const QList<BlueprintConnection> connections{BlueprintConnection(QStringLiteral("e0"), QStringLiteral("n_close"),
                                                                     QStringLiteral("out"), QStringLiteral("n_buy"),
                                                                     QStringLiteral("eventIn"),
                                                                     BlueprintFlowKind::event),
                                                 BlueprintConnection(QStringLiteral("d0"), QStringLiteral("n_plot"),
                                                                     QStringLiteral("plotRef"), QStringLiteral("n_buy"),
                                                                     QStringLiteral("plot"), BlueprintFlowKind::data)};
    BlueprintBacktestReplayRequest request = wholeRun(*uncompiledPlan(QStringLiteral("plots"), nodes, connections),
                                                      candles);
    request.chartWatching = true;
    const BlueprintBacktestReplayResponse response = runTask(BlueprintBacktestReplay::run(request));
    ASSERT_FALSE(response.results.isEmpty());
    const BlueprintRuntimeState state = BlueprintRuntimeState::fromJson(response.finalRuntimeState);
    EXPECT_GT(BlueprintRuntimeChartScene::layerNodeCount(state, QStringLiteral("orderPlots")), 0);
}

namespace {

// Every progress message's state, its scene as the receiver holds it once
// the message is folded (a scene's plot points may travel as they are or as
// the scene's maps), and the final state of a replay with a chart watching.
QList<QCborMap> progressStates(BlueprintBacktestReplayRequest request)
{
    const QString sceneKey = QStringLiteral("chart.visual.scene");
    QList<QCborMap> states;
    BlueprintRuntimeState received;
    BlueprintBacktestReplay::Hooks hooks;
    hooks.onProgress = [&](BlueprintBacktestReplayProgress progress) -> QCoro::Task<> {
        BlueprintRunDriver::mergeReplayProgress(received, progress);
        QCborMap state = progress.runtimeStateDelta;
        state.remove(sceneKey);
        state.remove(QStringLiteral("chart.visual.scene.patch"));
        state.insert(sceneKey, received.value(sceneKey));
        states.append(state);
        co_return;
    };
    states.append(runTask(BlueprintBacktestReplay::run(std::move(request), hooks)).finalRuntimeState);
    return states;
}

// A replay sends, every `chunk` bars, what the one that runs every node in
// its place with its handler (the debug trace's way, whose plots' points are
// all written into the scene's maps before a message) sends.
void expectTheMessagesEveryNodeSends(BlueprintBacktestReplayRequest request, qint64 chunk)
{
    request.emitProgress = true;
    request.progressChunkBars = chunk;
    const QList<QCborMap> states = progressStates(request);
    request.enableDebugTrace = true;
    const QList<QCborMap> everyNode = progressStates(request);
    ASSERT_EQ(states.size(), everyNode.size());
    for (qsizetype i = 0; i < states.size(); ++i)
        ASSERT_EQ(states.at(i), everyNode.at(i)) << "message " << i;
}

// The document with every table's labels on top, where a table lists a series' newest values.
BlueprintDocument withTopLabelledTables(const BlueprintDocument &document)
{
    return withNodeParam(document, u"chart.tables", QStringLiteral("labelPosition"), QStringLiteral("top"));
}

} // namespace

// What each built-in template's replay sends while a chart watches, message by
// message, equals what a replay sends that evaluates every node in order with
// its whole output lists (the debug trace's way): the scene does not depend on
// which nodes a bar skips or which lists it leaves out. Also with tables that
// list their values' series.
TEST(BlueprintBacktestReplayScene, ProgressIsThatOfAReplayEvaluatingEveryNodeWithItsLists)
{
    useEnglishTexts();
    const BacktestCandles candles(400);
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        for (const bool topLabels : {false, true}) {
            SCOPED_TRACE(builtIn.id.toStdString() + (topLabels ? " with top labels" : ""));
            const BlueprintDocument document = builtIn.build();
            expectTheMessagesEveryNodeSends(wholeRun(*compileBlueprint(topLabels ? withTopLabelledTables(document)
                                                                                 : document),
                                                     candles),
                                            7);
        }
    }
}

// Plots and fills that take their bars' points as the bar before left them
// send what every node evaluated with its lists sends, also where plots share
// fills, a fill's plot changes from bar to bar (its ref picked by whether the
// close is above the fast EMA, in either of its ports: a ref read as the bar
// before read it must be the same ref) while nothing else writes the scene, a plot's
// bars run ahead of the others' and another's behind them (offsets: the
// anchors shared by the nodes flushed together are asked for at times the
// first did not hold, both before and after its own), bars write other nodes between
// them (markers, order plots, the table) and messages come every bar or seldom.
TEST(BlueprintBacktestReplayScene, PlotsAndFillsKeptFromBarToBarSendWhatEveryNodeSends)
{
    useEnglishTexts();
    const BacktestCandles candles(400);
    const BlueprintDocument trend =
        BlueprintTemplateLibrary::builtIn(QStringLiteral("tpl_simple_trend_trading"))->build();
    QList<BlueprintNodeInstance> nodes = trend.nodes();
    const auto add = [&nodes](const char *id, const char *schemaId, const QCborMap &params) {
        nodes.append(BlueprintNodeInstance(QLatin1String(id), QLatin1String(schemaId), {}, {}, params));
    };
    add("n_ahead_plot", "chart.plots",
        {{QStringLiteral("color"), QStringLiteral("#FF3B82F6")}, {QStringLiteral("offset"), 1}});
    add("n_behind_plot", "chart.plots",
        {{QStringLiteral("color"), QStringLiteral("#FFF59E0B")}, {QStringLiteral("offset"), -2}});
    add("n_close_plot", "chart.plots", {{QStringLiteral("color"), QStringLiteral("#FF94A3B8")}});
    add("n_crossed_fill", "chart.fill", {{QStringLiteral("color"), QStringLiteral("#14EF4444")}});
    add("n_picked_plot", "logic.select_value", {});
    add("n_switched_fill", "chart.fill", {{QStringLiteral("color"), QStringLiteral("#1410B981")}});
    add("n_picked_first_plot", "logic.select_value", {});
    add("n_first_switched_fill", "chart.fill", {{QStringLiteral("color"), QStringLiteral("#14A855F7")}});
    QList<BlueprintConnection> connections = trend.connections();
    const auto data = [&connections](const char *from, const char *fromPort, const char *to, const char *toPort) {
        connections.append(BlueprintConnection(QStringLiteral("d_%1").arg(connections.size()), QLatin1String(from),
                                               QLatin1String(fromPort), QLatin1String(to), QLatin1String(toPort),
                                               BlueprintFlowKind::data));
    };
    data("n_trend_ema_slow", "value", "n_ahead_plot", "value");
    data("n_trend_close_value", "value", "n_close_plot", "value");
    data("n_trend_ema_fast", "value", "n_behind_plot", "value");
    data("n_trend_plot_slow", "plotRef", "n_crossed_fill", "plot1");
    data("n_trend_plot_fast", "plotRef", "n_crossed_fill", "plot2");
    data("n_trend_long_reclaim", "result", "n_picked_plot", "condition");
    data("n_close_plot", "plotRef", "n_picked_plot", "trueValue");
    data("n_trend_plot_fast", "plotRef", "n_picked_plot", "falseValue");
    data("n_trend_plot_slow", "plotRef", "n_switched_fill", "plot1");
    data("n_picked_plot", "result", "n_switched_fill", "plot2");
    data("n_trend_short_reclaim", "result", "n_picked_first_plot", "condition");
    data("n_close_plot", "plotRef", "n_picked_first_plot", "trueValue");
    data("n_trend_plot_slow", "plotRef", "n_picked_first_plot", "falseValue");
    data("n_picked_first_plot", "result", "n_first_switched_fill", "plot1");
    data("n_trend_plot_fast", "plotRef", "n_first_switched_fill", "plot2");
    const CompiledBlueprintPtr plan = compileBlueprint(trend.copyWith({.nodes = nodes, .connections = connections}));
    ASSERT_TRUE(plan);
    {
        // Each of the four fills leaves a band.
        BlueprintBacktestReplayRequest request = wholeRun(*plan, candles);
        const QCborMap scene = runTask(BlueprintBacktestReplay::run(request))
                                   .finalRuntimeState.value(QStringLiteral("chart.visual.scene"))
                                   .toMap();
        QStringList banded;
        for (const QCborValue &layer : scene.value(QStringLiteral("layers")).toArray()) {
            if (layer.toMap().value(QStringLiteral("id")).toString() != u"fill")
                continue;
            for (const QCborValue &node : layer.toMap().value(QStringLiteral("nodes")).toArray()) {
                if (!node.toMap().value(QStringLiteral("points")).toArray().isEmpty())
                    banded.append(node.toMap().value(QStringLiteral("id")).toString());
            }
        }
        banded.sort();
        EXPECT_EQ(banded, (QStringList{QStringLiteral("n_crossed_fill"), QStringLiteral("n_first_switched_fill"),
                                       QStringLiteral("n_switched_fill"), QStringLiteral("n_trend_ema_fill")}));
    }
    for (const qint64 chunk : {1, 7, 150}) {
        SCOPED_TRACE(chunk);
        expectTheMessagesEveryNodeSends(wholeRun(*plan, candles), chunk);
    }
}
