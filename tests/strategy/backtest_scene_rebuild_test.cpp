// The chart scene a backtest builds bar by bar, reusing what it kept of the
// bars before (node positions, write journal, band memos, kept lists), is the
// scene built from the state alone, and so is every progress payload.
#include "strategy/backtest/blueprint_backtest_replay_compaction.h"
#include "strategy/backtest/blueprint_backtest_running_stats.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/model/blueprint_runtime_state_names.h"
#include "strategy/runtime/blueprint_runtime_service.h"
#include "strategy/runtime/blueprint_runtime_simulated_trading.h"
#include "strategy/scene/blueprint_runtime_chart_node_builder.h"
#include "strategy/templates/blueprint_template_library.h"

#include "tests/strategy/backtest_candles.h"
#include "tests/strategy/runtime_test_support.h"
#include "tests/support/task_runner.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using BlueprintBacktestReplayCompaction::ChartSceneProgressTracker;
using testing_support::runTask;

namespace {

const QString kSceneKey = QStringLiteral("chart.visual.scene");

// One run's state, its progress tracker and what a receiver of its payloads holds.
struct WatchedRun {
    BlueprintRuntimeState state;
    ChartSceneProgressTracker tracker;
    BlueprintRuntimeState received;

    std::optional<QCborMap> sendProgress()
    {
        const std::optional<QCborMap> payload = tracker.buildPayload(state);
        BlueprintRunDriver::mergeReplayState(
            received, BlueprintBacktestReplayCompaction::buildReplayProgressRuntimeState(state, payload));
        return payload;
    }
};

// The document with every plot drawn in another colour on another pane (a
// fill over two plots follows their pane), levels, boxes and shapes in
// other colours and every table's labels on top.
BlueprintDocument edited(const BlueprintDocument &document)
{
    struct Edit {
        QStringView schemaId;
        QString key;
        QString value;
    };
    const Edit edits[] = {
        {u"chart.plots", QStringLiteral("color"), QStringLiteral("#FFAA3355")},
        {u"chart.plots", QStringLiteral("pane"), QStringLiteral("indicator:0")},
        {u"chart.levels", QStringLiteral("color"), QStringLiteral("#FF3355AA")},
        {u"chart.box", QStringLiteral("borderColor"), QStringLiteral("#FF55AA33")},
        {u"chart.shapes", QStringLiteral("color"), QStringLiteral("#FFAA5533")},
        {u"chart.tables", QStringLiteral("labelPosition"), QStringLiteral("top")},
    };
    BlueprintDocument result = document;
    for (const Edit &edit : edits)
        result = withNodeParam(result, edit.schemaId, edit.key, edit.value);
    return result;
}

void rewriteSceneElsewhere(BlueprintRuntimeState &state)
{
    QCborMap scene = state.value(kSceneKey).toMap();
    const QCborArray layers = scene.value(QStringLiteral("layers")).toArray();
    QCborArray rewritten;
    for (qsizetype l = layers.size() - 1; l >= 0; --l) {
        QCborMap layer = layers.at(l).toMap();
        QCborArray nodes = layer.value(QStringLiteral("nodes")).toArray();
        if (layer.value(QStringLiteral("id")).toString() == u"plots") {
            for (qsizetype n = 0; n < nodes.size(); ++n) {
                QCborMap node = nodes.at(n).toMap();
                QCborArray points = node.value(QStringLiteral("points")).toArray();
                if (points.isEmpty())
                    continue;
                QCborMap newest = points.last().toMap();
                newest.insert(QStringLiteral("value"), newest.value(QStringLiteral("value")).toDouble() + 1.5);
                points[points.size() - 1] = newest;
                node.insert(QStringLiteral("points"), points);
                nodes[n] = node;
            }
            if (nodes.size() > 1)
                nodes.removeLast();
        }
        layer.insert(QStringLiteral("nodes"), nodes);
        rewritten.append(layer);
    }
    scene.insert(QStringLiteral("layers"), rewritten);
    state.insert(kSceneKey, scene);
}

// What happens before a bar: the bar to replay, and a change of the run.
struct Step {
    qint64 bar;
    std::function<void(WatchedRun &)> change = {};
    bool editedPlan = false;
};

std::vector<Step> script()
{
    std::vector<Step> steps;
    const auto bars = [&steps](qint64 from, qint64 to, bool editedPlan = false) {
        for (qint64 bar = from; bar < to; ++bar)
            steps.push_back({bar, {}, editedPlan});
    };
    bars(0, 100);
    // Someone else rewrites the scene: its layers in reverse order, every
    // plot's newest value changed and the last plot gone. What the chart
    // nodes kept of their plots (positions, trails, band memos) is stale.
    steps.push_back({100, [](WatchedRun &run) { rewriteSceneElsewhere(run.state); }});
    bars(101, 160);
    // A jump back: the plots draw earlier bars again, the fills build anew.
    bars(120, 180);
    // Another interval in the state.
    steps.push_back({180, [](WatchedRun &run) {
                         run.state.insert(QStringLiteral("context.interval"), QStringLiteral("5m"));
                         run.state.insert(QStringLiteral("backtest.interval"), QStringLiteral("5m"));
                     }});
    bars(181, 200);
    // For one bar the replay names a symbol without candles: the drawings fall back to the tick time.
    steps.push_back({200, [](WatchedRun &run) {
                         run.state.insert(QStringLiteral("backtest.primarySymbol"), QStringLiteral("BTC-USDT-SWAP"));
                     }});
    steps.push_back({201, [](WatchedRun &run) { run.state.remove(QStringLiteral("backtest.primarySymbol")); }});
    bars(202, 240);
    // A chart that starts watching now: its tracker sends the whole scene first.
    steps.push_back({240, [](WatchedRun &run) {
                         run.tracker = ChartSceneProgressTracker();
                         run.received = BlueprintRuntimeState();
                     }});
    // A node edit: the same state goes on under the edited plan.
    bars(241, 330, true);
    return steps;
}

} // namespace

TEST(BacktestSceneRebuild, TheSceneAndEveryPayloadAreThoseBuiltFromTheStateAlone)
{
    useEnglishTexts();
    const BacktestCandles candles(400);
    BlueprintRuntimeService service({.catalog = nullptr,
                                     .trading = std::make_shared<BlueprintRuntimeSimulatedTrading>(),
                                     .chart = std::make_shared<BlueprintRuntimeChartNodeBuilder>()});
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        SCOPED_TRACE(builtIn.id.toStdString());
        const CompiledBlueprintPtr plan = compileBlueprint(builtIn.build());
        const CompiledBlueprintPtr editedPlan = compileBlueprint(edited(builtIn.build()));
        WatchedRun kept{.state = BlueprintRuntimeState::fromJson(candles.runtimeSeed())};
        // Its state goes through JSON before every bar: nothing kept beside the values survives.
        WatchedRun rebuilt{.state = kept.state};
        const auto tick = [&](WatchedRun &run, const Step &step) {
            run.state.insert(BlueprintRuntimeStateNames::backtestIndex, step.bar);
            BlueprintRuntimeExecuteResult result = runTask(
                service.executeOnce(step.editedPlan ? editedPlan : plan, false, QStringLiteral("backtest"),
                                    std::move(run.state),
                                    {.nowMs = candles.timeline.at(step.bar), .chartWatching = true}));
            run.state = std::move(result.nextRuntimeState);
            BlueprintBacktestRunningStats::updateRealtimeBacktestStats(run.state);
        };
        qsizetype position = 0;
        for (const Step &step : script()) {
            SCOPED_TRACE("step " + std::to_string(position++) + ", bar " + std::to_string(step.bar));
            for (WatchedRun *run : {&kept, &rebuilt}) {
                if (step.change)
                    step.change(*run);
            }
            rebuilt.state = BlueprintRuntimeState::fromJson(rebuilt.state.toJson());
            tick(kept, step);
            tick(rebuilt, step);
            ASSERT_EQ(kept.state.value(kSceneKey), rebuilt.state.value(kSceneKey));
            const std::optional<QCborMap> sent = kept.sendProgress();
            const std::optional<QCborMap> sentRebuilt = rebuilt.sendProgress();
            ASSERT_EQ(kept.received.value(kSceneKey), rebuilt.received.value(kSceneKey));
            ASSERT_EQ(sent, sentRebuilt);
        }
        EXPECT_EQ(kept.received.value(kSceneKey),
                  BlueprintBacktestReplayCompaction::compactChartSceneForProgress(kept.state.value(kSceneKey).toMap()));
    }
}
