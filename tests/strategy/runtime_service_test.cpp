#include "core/i18n/translation.h"
#include "strategy/indicators/blueprint_indicator_utils.h"
#include "strategy/runtime/blueprint_runtime_events.h"
#include "strategy/runtime/blueprint_runtime_simulated_trading.h"
#include "strategy/runtime/blueprint_runtime_values.h"
#include "tests/strategy/runtime_test_support.h"
#include "tests/support/task_runner.h"

#include <QCborArray>

using testing_support::runTask;

namespace {

const qint64 barTime = 1'700'000'040'000; // a minute boundary

BlueprintRuntimeExecuteResult tick(RuntimeHarness &harness, const CompiledBlueprintPtr &plan, const QString &mode,
                                   const BlueprintRuntimeState &state, qint64 nowMs = barTime, bool trace = false)
{
    return runTask(harness.service.executeOnce(plan, trace, mode, state, {.nowMs = nowMs}));
}

QStringList messages(const BlueprintRuntimeExecuteResult &result)
{
    QStringList list;
    for (const BlueprintRuntimeDiagnostic &diagnostic : result.diagnostics)
        list.append(diagnostic.level + u' ' + diagnostic.message);
    return list;
}

// The standard evaluator with conditions that give their "out" param, so a
// test sets which branch fires.
BlueprintRuntimeNodeEvaluator evaluatorWithParamConditions()
{
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    evaluator.add({QStringLiteral("bool.expression")}, [](const BlueprintRuntimeNodeCall &call) {
        return QCborMap{{QStringLiteral("result"), call.param("out")}};
    });
    return evaluator;
}

BlueprintRuntimeState backtestState(qint64 index)
{
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("backtest.index"), index);
    state.insert(QStringLiteral("context.symbol"), QStringLiteral("ETHUSDT"));
    return state;
}

TEST(BlueprintRuntimeTick, FixtureStrategyRunsOneBacktestTick)
{
    RuntimeHarness harness;
    const CompiledBlueprintPtr plan = compileFixture(QStringLiteral("valid_strategy"));
    const BlueprintRuntimeState state = backtestState(5);
    const BlueprintRuntimeState before = state;
    const BlueprintRuntimeExecuteResult result = tick(harness, plan, QStringLiteral("backtest"), state);

    EXPECT_EQ(state, before); // the caller's state is untouched
    EXPECT_EQ(result.timeMs, barTime);
    EXPECT_EQ(result.barIndex, 5);
    EXPECT_EQ(result.trigger, QStringLiteral("OnBar"));
    ASSERT_EQ(result.orderIntents.size(), 1);
    EXPECT_EQ(result.orderIntents.first().status, QStringLiteral("FILLED_MARKET"));
    // An unconnected symbol reads the running symbol, never a fixed one.
    EXPECT_EQ(result.orderIntents.first().symbol, QStringLiteral("ETHUSDT"));
    EXPECT_EQ(result.estimatedPnlDelta, 2.5);
    EXPECT_EQ(messages(result),
              (QStringList{QStringLiteral("INFO matched"),
                           QStringLiteral("INFO Backtest mode: market orders fill at the execution bar open, limit "
                                          "orders fill when touched within the bar range.")}));
    EXPECT_EQ(harness.trading->snapshotCalls, 0); // no network in backtests
    EXPECT_EQ(harness.trading->simulatedMatchCalls, 1);

    const BlueprintRuntimeState &next = result.nextRuntimeState;
    EXPECT_EQ(next.value(QStringLiteral("context.blueprintId")), QCborValue(QStringLiteral("bp_valid_strategy")));
    EXPECT_EQ(next.value(QStringLiteral("context.runtimeMode")), QCborValue(QStringLiteral("backtest")));
    EXPECT_EQ(next.value(QStringLiteral("context.marketType")), QCborValue(QStringLiteral("futures")));
    EXPECT_EQ(next.value(QStringLiteral("event.queue.order_update")).toArray().size(), 1);
    EXPECT_EQ(next.value(QStringLiteral("event.queue.position_update")).toArray().size(), 1);

    // The next tick in the same minute fires nothing and notes the fill rule no more.
    const BlueprintRuntimeExecuteResult again = tick(harness, plan, QStringLiteral("backtest"), next, barTime + 30'000);
    EXPECT_EQ(again.trigger, QStringLiteral("NoTrigger"));
    EXPECT_TRUE(again.orderIntents.isEmpty());
    EXPECT_TRUE(again.diagnostics.isEmpty());
    // Nested lists of the earlier state stay as they were.
    EXPECT_EQ(next.value(QStringLiteral("event.queue.order_update")).toArray().size(), 1);
}

TEST(BlueprintRuntimeTick, ContextValuesChangedBetweenTicksAreWrittenBack)
{
    // A tick leaves a context value alone while the state holds the one it
    // writes; one changed (or removed) since the last tick is written again.
    struct Case {
        const char *key;
        QCborValue expected;
    };
    const std::vector<Case> cases{{"context.blueprintId", QStringLiteral("bp_valid_strategy")},
                                  {"context.runtimeMode", QStringLiteral("backtest")},
                                  {"context.marketType", QStringLiteral("futures")}};
    RuntimeHarness harness;
    const CompiledBlueprintPtr plan = compileFixture(QStringLiteral("valid_strategy"));
    BlueprintRuntimeState state = tick(harness, plan, QStringLiteral("backtest"), backtestState(5)).nextRuntimeState;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        ASSERT_EQ(state.value(key), c.expected);
        state.insert(key, QStringLiteral("changed"));
        state = tick(harness, plan, QStringLiteral("backtest"), state).nextRuntimeState;
        EXPECT_EQ(state.value(key), c.expected);
        state.remove(key);
        state = tick(harness, plan, QStringLiteral("backtest"), state).nextRuntimeState;
        EXPECT_EQ(state.value(key), c.expected);
        // Read back from JSON, an equal value stays as it is.
        state = BlueprintRuntimeState::fromJson(state.toJson());
        state = tick(harness, plan, QStringLiteral("backtest"), state).nextRuntimeState;
        EXPECT_EQ(state.value(key), c.expected);
    }
    // A paper tick of the same plan writes its own mode, and a backtest tick after it the backtest's again.
    state = tick(harness, plan, QStringLiteral("paper"), state).nextRuntimeState;
    EXPECT_EQ(state.value(QStringLiteral("context.runtimeMode")), QCborValue(QStringLiteral("paper")));
    state = tick(harness, plan, QStringLiteral("backtest"), state).nextRuntimeState;
    EXPECT_EQ(state.value(QStringLiteral("context.runtimeMode")), QCborValue(QStringLiteral("backtest")));
}

TEST(BlueprintRuntimeTick, PaperAndLiveTicksLoadMarketDataAndMatch)
{
    RuntimeHarness harness;
    harness.trading->snapshot.lastPrices.insert(QStringLiteral("BTCUSDT"), 100.0);
    harness.trading->snapshot.closes.insert(QStringLiteral("BTCUSDT|1m|200"), {1.0, 2.0});
    harness.trading->snapshot.account.insert(QStringLiteral("position"),
                                             jsonMap(R"({"symbol":"BTCUSDT","positionAmt":2,"entryPrice":90})"));
    const CompiledBlueprintPtr plan = compileFixture(QStringLiteral("valid_strategy"));
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("context.symbol"), QStringLiteral("btc-usdt-swap"));

    const BlueprintRuntimeExecuteResult paper = tick(harness, plan, QStringLiteral("paper"), state);
    EXPECT_EQ(harness.trading->lastSymbols, QStringList{QStringLiteral("BTCUSDT")});
    ASSERT_EQ(harness.trading->lastRequests.size(), 1);
    EXPECT_EQ(harness.trading->lastRequests.value(QStringLiteral("1m")), QList<int>{200});
    EXPECT_EQ(messages(paper).mid(0, 2),
              (QStringList{QStringLiteral("INFO Market snapshot loaded: symbol=1, kline=1"),
                           QStringLiteral("INFO Account snapshot attached to runtime context")}));
    EXPECT_EQ(paper.orderIntents.first().status, QStringLiteral("FILLED_MARKET"));
    EXPECT_FALSE(paper.nextRuntimeState.contains(QStringLiteral("live.position.snapshot")));

    const BlueprintRuntimeExecuteResult live = tick(harness, plan, QStringLiteral("live"), state);
    EXPECT_EQ(harness.trading->liveMatchCalls, 1);
    EXPECT_EQ(live.orderIntents.first().status, QStringLiteral("LIVE_ACCEPTED"));
    EXPECT_EQ(live.estimatedPnlDelta, 0.0);
    // The exchange's position reached the state and the position queue, then
    // the accepted order queued its own position event.
    const QCborArray positions = live.nextRuntimeState.value(BlueprintRuntimeEvents::positionQueueKey).toArray();
    ASSERT_EQ(positions.size(), 2);
    EXPECT_EQ(positions.at(0).toMap().value(QStringLiteral("side")), QCborValue(QStringLiteral("long")));
    EXPECT_EQ(positions.at(1).toMap().value(QStringLiteral("side")), QCborValue(QStringLiteral("LONG")));
    EXPECT_FALSE(live.nextRuntimeState.contains(QStringLiteral("runtime.backtest.matcherInfoLogged")));
}

TEST(BlueprintRuntimeTick, MissingEntryGraphGivesTheErrorResult)
{
    RuntimeHarness harness;
    auto plan = std::make_shared<CompiledBlueprint>(*compileFixture(QStringLiteral("valid_strategy")));
    plan->entryGraphId = QStringLiteral("graph_other");
    const BlueprintRuntimeState state = backtestState(3);
    const BlueprintRuntimeExecuteResult result = tick(harness, plan, QStringLiteral("backtest"), state);
    EXPECT_EQ(result.barIndex, -1);
    EXPECT_EQ(result.trigger, QStringLiteral("NoTrigger"));
    EXPECT_EQ(messages(result), QStringList{QStringLiteral("ERROR Main graph runtime context is missing")});
    EXPECT_EQ(result.nextRuntimeState, state);
    EXPECT_EQ(result.estimatedWinRate, 0.0);
}

TEST(BlueprintRuntimeTick, ExecutionOnlyForceRefreshAndWinRate)
{
    RuntimeHarness harness;
    const CompiledBlueprintPtr plan = compileFixture(QStringLiteral("valid_strategy"));
    struct Case {
        QCborValue onlyExecution;
        QCborValue forceRefresh;
        double wins;
        double losses;
        qsizetype intents;
        double winRate;
    };
    const Case cases[] = {
        {true, false, 0, 0, 0, 0.0},
        {false, true, 3, 1, 1, 75.0},
        {QCborValue(QCborValue::Undefined), QCborValue(QCborValue::Undefined), 1, 0, 1, 100.0},
    };
    for (const Case &c : cases) {
        BlueprintRuntimeState state = backtestState(0);
        if (!c.onlyExecution.isUndefined())
            state.insert(QStringLiteral("chart.visual.onlyExecution"), c.onlyExecution);
        if (!c.forceRefresh.isUndefined())
            state.insert(QStringLiteral("chart.visual.forceRefresh"), c.forceRefresh);
        state.insert(QStringLiteral("stats.winTrades"), c.wins);
        state.insert(QStringLiteral("stats.lossTrades"), c.losses);
        state.insert(QStringLiteral("stats.maxDrawdownPct"), 12.5);
        const BlueprintRuntimeExecuteResult result = tick(harness, plan, QStringLiteral("backtest"), state);
        EXPECT_EQ(result.orderIntents.size(), c.intents);
        EXPECT_EQ(result.estimatedWinRate, c.winRate);
        EXPECT_EQ(result.estimatedDrawdown, 12.5);
        EXPECT_FALSE(result.nextRuntimeState.contains(QStringLiteral("chart.visual.onlyExecution")));
        // A false force flag stays untouched; a true one is used up.
        EXPECT_EQ(result.nextRuntimeState.value(QStringLiteral("chart.visual.forceRefresh")).isFalse(),
                  c.forceRefresh.isFalse());
        EXPECT_FALSE(result.nextRuntimeState.value(QStringLiteral("chart.visual.forceRefresh")).isTrue());
    }
}

BlueprintDocument eventDrivenChartDocument()
{
    const QList<BlueprintNodeInstance> nodes{
        BlueprintNodeInstance(QStringLiteral("n_bar"), QStringLiteral("event.on_bar"), {}),
        BlueprintNodeInstance(QStringLiteral("n_bg"), QStringLiteral("chart.background"), {}),
        BlueprintNodeInstance(QStringLiteral("n_tables"), QStringLiteral("chart.tables"), {}),
    };
    const QList<BlueprintConnection> connections{
        BlueprintConnection(QStringLiteral("e_1"), QStringLiteral("n_bar"), QStringLiteral("out"),
                            QStringLiteral("n_bg"), QStringLiteral("eventIn"), BlueprintFlowKind::event),
    };
    return BlueprintDocument(QStringLiteral("bp_chart"), QStringLiteral("chart"), QStringLiteral("1.0.0"), 1, nodes,
                             connections, {});
}

TEST(BlueprintRuntimeTick, EventDrivenChartNodesAreSuppressedInThePrepass)
{
    RuntimeHarness harness;
    const CompiledBlueprintPtr plan = uncompiledPlan(eventDrivenChartDocument());
    for (const QCborValue &previous : {QCborValue(QCborValue::Undefined), QCborValue(false)}) {
        harness.chart->calls.clear();
        BlueprintRuntimeState state;
        if (!previous.isUndefined())
            state.insert(QStringLiteral("_chart.visual.suppressSideEffects"), previous);
        state.insert(QStringLiteral("chart.visual.forceRefresh"), true);
        const BlueprintRuntimeExecuteResult result = tick(harness, plan, QStringLiteral("backtest"), state, barTime,
                                                          true);
        // Prepass: the event-driven background suppressed, the table not;
        // event flow: the background again, flag restored; forced refresh: the table.
        ASSERT_EQ(harness.chart->calls.size(), 4);
        EXPECT_EQ(harness.chart->calls.at(0).nodeId, QStringLiteral("n_bg"));
        EXPECT_EQ(harness.chart->calls.at(0).suppression, QCborValue(true));
        EXPECT_EQ(harness.chart->calls.at(1).nodeId, QStringLiteral("n_tables"));
        EXPECT_EQ(harness.chart->calls.at(1).suppression, previous);
        EXPECT_EQ(harness.chart->calls.at(2).nodeId, QStringLiteral("n_bg"));
        EXPECT_TRUE(harness.chart->calls.at(2).eventActive);
        EXPECT_EQ(harness.chart->calls.at(3).nodeId, QStringLiteral("n_tables"));
        EXPECT_TRUE(harness.chart->calls.at(3).eventActive);
        EXPECT_EQ(result.nextRuntimeState.value(QStringLiteral("_chart.visual.suppressSideEffects")), previous);

        QStringList phases;
        for (const BlueprintRuntimeNodeTrace &trace : result.nodeTraces)
            phases.append(trace.nodeId + u':' + trace.phase);
        EXPECT_EQ(phases,
                  (QStringList{QStringLiteral("n_bar:data_prepass"), QStringLiteral("n_bg:data_prepass"),
                               QStringLiteral("n_tables:data_prepass"), QStringLiteral("n_bar:event_flow"),
                               QStringLiteral("n_bg:event_flow"), QStringLiteral("n_tables:chart_force_refresh")}));
        EXPECT_TRUE(result.nodeTraces.at(4).sideEffectTriggered);
    }
}

TEST(BlueprintRuntimeTick, EventCyclesStopAfter280Visits)
{
    RuntimeHarness harness;
    int visits = 0;
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    evaluator.add({QStringLiteral("logic.gate"), QStringLiteral("logic.once_per_bar")},
                  [&visits](const BlueprintRuntimeNodeCall &call) {
                      if (call.eventActive)
                          ++visits;
                      return QCborMap{{QStringLiteral("eventOut"), true}};
                  });
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart, .evaluator = evaluator});
    const QList<BlueprintNodeInstance> nodes{
        BlueprintNodeInstance(QStringLiteral("n_bar"), QStringLiteral("event.on_bar"), {}),
        BlueprintNodeInstance(QStringLiteral("n_a"), QStringLiteral("logic.gate"), {}),
        BlueprintNodeInstance(QStringLiteral("n_b"), QStringLiteral("logic.once_per_bar"), {}),
    };
    const auto edge = [](const char *from, const char *to) {
        return BlueprintConnection(QLatin1String(from) + u'>' + QLatin1String(to), QLatin1String(from),
                                   QStringLiteral("eventOut"), QLatin1String(to), QStringLiteral("eventIn"),
                                   BlueprintFlowKind::event);
    };
    const QList<BlueprintConnection> connections{BlueprintConnection(QStringLiteral("e0"), QStringLiteral("n_bar"),
                                                                     QStringLiteral("out"), QStringLiteral("n_a"),
                                                                     QStringLiteral("eventIn"),
                                                                     BlueprintFlowKind::event),
                                                 edge("n_a", "n_b"), edge("n_b", "n_a")};
    const CompiledBlueprintPtr plan = uncompiledPlan(QStringLiteral("cycle"), nodes, connections);
    const BlueprintRuntimeExecuteResult result = runTask(
        service.executeOnce(plan, false, QStringLiteral("backtest"), {}, {.nowMs = barTime}));
    EXPECT_EQ(result.trigger, QStringLiteral("OnBar"));
    EXPECT_EQ(visits, 279); // 280 visits, the source's included
}

// A condition only an edge trigger reads is worked out on the bars its event
// fires, one only the entry behind the edge reads on the bar the edge rises,
// one a state write reads on every bar; the debug window sees each always.
TEST(BlueprintRuntimeTick, PureNodesRunOnlyWhenSomethingReadsThem)
{
    RuntimeHarness harness;
    QHash<QString, int> evaluations;
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    evaluator.add({QStringLiteral("bool.expression")}, [&evaluations](const BlueprintRuntimeNodeCall &call) {
        ++evaluations[call.node.id()];
        return QCborMap{{QStringLiteral("result"), true}};
    });
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart, .evaluator = evaluator});
    const QList<BlueprintNodeInstance> nodes{
        BlueprintNodeInstance(QStringLiteral("n_close"), QStringLiteral("event.on_bar_close"), {}, {},
                              {{QStringLiteral("timeframe"), QStringLiteral("5m")}}),
        BlueprintNodeInstance(QStringLiteral("n_entry_cond"), QStringLiteral("bool.expression"), {}),
        BlueprintNodeInstance(QStringLiteral("n_edge"), QStringLiteral("logic.edge_trigger"), {}),
        BlueprintNodeInstance(QStringLiteral("n_when_cond"), QStringLiteral("bool.expression"), {}),
        BlueprintNodeInstance(QStringLiteral("n_entry"), QStringLiteral("strategy.entry"), {}),
        BlueprintNodeInstance(QStringLiteral("n_exit_cond"), QStringLiteral("bool.expression"), {}),
        BlueprintNodeInstance(QStringLiteral("n_set"), QStringLiteral("state.var_set"), {}, {},
                              {{QStringLiteral("key"), QStringLiteral("exit")}}),
    };
    const QList<BlueprintConnection>
        connections{BlueprintConnection(QStringLiteral("e0"), QStringLiteral("n_close"), QStringLiteral("out"),
                                        QStringLiteral("n_edge"), QStringLiteral("eventIn"), BlueprintFlowKind::event),
                    BlueprintConnection(QStringLiteral("d0"), QStringLiteral("n_entry_cond"), QStringLiteral("result"),
                                        QStringLiteral("n_edge"), QStringLiteral("condition"), BlueprintFlowKind::data),
                    BlueprintConnection(QStringLiteral("e1"), QStringLiteral("n_edge"), QStringLiteral("eventOut"),
                                        QStringLiteral("n_entry"), QStringLiteral("eventIn"), BlueprintFlowKind::event),
                    BlueprintConnection(QStringLiteral("d2"), QStringLiteral("n_when_cond"), QStringLiteral("result"),
                                        QStringLiteral("n_entry"), QStringLiteral("when"), BlueprintFlowKind::data),
                    BlueprintConnection(QStringLiteral("d1"), QStringLiteral("n_exit_cond"), QStringLiteral("result"),
                                        QStringLiteral("n_set"), QStringLiteral("value"), BlueprintFlowKind::data)};
    const CompiledBlueprintPtr plan = uncompiledPlan(QStringLiteral("lazy"), nodes, connections);
    for (const bool trace : {false, true}) {
        evaluations.clear();
        BlueprintRuntimeState state;
        constexpr int bars = 12;
        int fired = 0;
        for (int bar = 0; bar < bars; ++bar) {
            const BlueprintRuntimeExecuteResult result = runTask(
                service.executeOnce(plan, trace, QStringLiteral("backtest"), state, {.nowMs = barTime + bar * 60'000}));
            state = result.nextRuntimeState;
            if (result.trigger != u"NoTrigger") {
                ++fired;
                EXPECT_EQ(state.value(QStringLiteral("edge.n_edge")), QCborValue(true));
            }
            EXPECT_EQ(state.value(QStringLiteral("var.exit")), QCborValue(true));
        }
        ASSERT_GT(fired, 1);
        ASSERT_LT(fired, bars);
        EXPECT_EQ(evaluations.value(QStringLiteral("n_entry_cond")), trace ? bars : fired) << trace;
        EXPECT_EQ(evaluations.value(QStringLiteral("n_when_cond")), trace ? bars : 1) << trace;
        EXPECT_EQ(evaluations.value(QStringLiteral("n_exit_cond")), bars) << trace;
    }
}

// Ticks that share a scratch see only their own outputs: the condition a
// firing strategy node read is absent on the later bars its branch does not
// fire (the condition is not run then), and the ticks give what ticks
// without a scratch give.
TEST(BlueprintRuntimeTick, TicksSharingAScratchSeeNoOutputOfAnEarlierTick)
{
    RuntimeHarness harness;
    const QCborValue fresh(QStringLiteral("made this bar"));
    QList<QCborValue> firedWhens, unfiredWhens;
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    evaluator.add({QStringLiteral("bool.expression")}, [&fresh](const BlueprintRuntimeNodeCall &call) {
        return QCborMap{{QStringLiteral("result"), call.node.id() == u"n_edge_cond" ? QCborValue(true) : fresh}};
    });
    evaluator.add({QStringLiteral("strategy.entry")}, [&](const BlueprintRuntimeNodeCall &call) {
        (call.eventActive ? firedWhens : unfiredWhens).append(call.inputs.value(QStringLiteral("when")));
        return QCborMap{{QStringLiteral("eventOut"), call.eventActive}};
    });
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart, .evaluator = evaluator});
    const QList<BlueprintNodeInstance> nodes{
        BlueprintNodeInstance(QStringLiteral("n_close"), QStringLiteral("event.on_bar_close"), {}, {},
                              {{QStringLiteral("timeframe"), QStringLiteral("5m")}}),
        BlueprintNodeInstance(QStringLiteral("n_edge_cond"), QStringLiteral("bool.expression"), {}),
        BlueprintNodeInstance(QStringLiteral("n_edge"), QStringLiteral("logic.edge_trigger"), {}),
        BlueprintNodeInstance(QStringLiteral("n_when_cond"), QStringLiteral("bool.expression"), {}),
        BlueprintNodeInstance(QStringLiteral("n_entry"), QStringLiteral("strategy.entry"), {}),
    };
    const QList<BlueprintConnection>
        connections{BlueprintConnection(QStringLiteral("e0"), QStringLiteral("n_close"), QStringLiteral("out"),
                                        QStringLiteral("n_edge"), QStringLiteral("eventIn"), BlueprintFlowKind::event),
                    BlueprintConnection(QStringLiteral("d0"), QStringLiteral("n_edge_cond"), QStringLiteral("result"),
                                        QStringLiteral("n_edge"), QStringLiteral("condition"), BlueprintFlowKind::data),
                    BlueprintConnection(QStringLiteral("e1"), QStringLiteral("n_edge"), QStringLiteral("eventOut"),
                                        QStringLiteral("n_entry"), QStringLiteral("eventIn"), BlueprintFlowKind::event),
                    BlueprintConnection(QStringLiteral("d1"), QStringLiteral("n_when_cond"), QStringLiteral("result"),
                                        QStringLiteral("n_entry"), QStringLiteral("when"), BlueprintFlowKind::data)};
    const CompiledBlueprintPtr plan = uncompiledPlan(
        BlueprintDocument(QStringLiteral("bp_scratch"), QStringLiteral("scratch"), QStringLiteral("1.0.0"), 1, nodes,
                          connections, {}));
    const auto replay = [&](BlueprintRuntimeTickScratch *scratch) {
        firedWhens.clear();
        unfiredWhens.clear();
        QList<BlueprintRuntimeState> states;
        BlueprintRuntimeState state;
        for (int bar = 0; bar < 16; ++bar) {
            state = runTask(service.executeOnce(plan, false, QStringLiteral("backtest"), state,
                                                {.nowMs = barTime + bar * 60'000, .scratch = scratch}))
                        .nextRuntimeState;
            states.append(state);
        }
        return states;
    };
    BlueprintRuntimeTickScratch scratch;
    const QList<BlueprintRuntimeState> shared = replay(&scratch);
    ASSERT_EQ(firedWhens, QList<QCborValue>{fresh});
    // The prepass's evaluation (the visits without an event after the edge
    // find its outputs kept in the slot).
    ASSERT_FALSE(unfiredWhens.isEmpty());
    for (const QCborValue &when : unfiredWhens)
        EXPECT_NE(when, fresh);
    EXPECT_EQ(shared, replay(nullptr));
}

// A branch or chart node's outputs without an event stay in the shared
// scratch from one tick to the next, for its own plan, texts and chart
// watching only: a tick of another plan with the same slots, one after the
// language changed and one with a chart watching or not see what their own
// evaluation gives, never what an earlier tick kept.
TEST(BlueprintRuntimeTick, OutputsKeptBetweenTicksFollowThePlanTheTextsAndTheChartWatching)
{
    RuntimeHarness harness;
    int gateRuns = 0;
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    evaluator.add({QStringLiteral("logic.gate"), QStringLiteral("chart.tables")},
                  [&gateRuns](const BlueprintRuntimeNodeCall &) {
                      return QCborMap{{QStringLiteral("value"), double(++gateRuns)}};
                  });
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart, .evaluator = evaluator});
    const auto plan = [](const char *id, const char *type) {
        const QList<BlueprintNodeInstance> nodes{
            BlueprintNodeInstance(QStringLiteral("n_gate"), QLatin1String(type), {}),
            BlueprintNodeInstance(QStringLiteral("n_set"), QStringLiteral("state.var_set"), {}, {},
                                  {{QStringLiteral("key"), QStringLiteral("seen")}}),
        };
        const QList<BlueprintConnection> connections{
            BlueprintConnection(QStringLiteral("d0"), QStringLiteral("n_gate"), QStringLiteral("value"),
                                QStringLiteral("n_set"), QStringLiteral("value"), BlueprintFlowKind::data)};
        return uncompiledPlan(BlueprintDocument(QLatin1String(id), QLatin1String(id), QStringLiteral("1.0.0"), 1, nodes,
                                                connections, {}));
    };
    const CompiledBlueprintPtr first = plan("bp_first", "logic.gate");
    const CompiledBlueprintPtr second = plan("bp_second", "logic.gate");
    BlueprintRuntimeTickScratch scratch;
    BlueprintRuntimeState state;
    int bar = 0;
    const auto seen = [&](const CompiledBlueprintPtr &compiled, bool chartWatching,
                          BlueprintRuntimeTickScratch *tickScratch) {
        state = runTask(service.executeOnce(compiled, false, QStringLiteral("backtest"), state,
                                            {.nowMs = barTime + bar++ * 60'000,
                                             .chartWatching = chartWatching,
                                             .scratch = tickScratch}))
                    .nextRuntimeState;
        return state.value(QStringLiteral("var.seen"));
    };
    // Each plan evaluates its gate once and hands those outputs out after.
    const struct {
        const CompiledBlueprintPtr &plan;
        double seen;
    } ticks[]{{first, 1.0}, {first, 1.0}, {first, 1.0}, {second, 2.0}, {second, 2.0}, {second, 2.0}, {first, 1.0}};
    for (const auto &tick : ticks)
        EXPECT_EQ(seen(tick.plan, true, &scratch), QCborValue(tick.seen)) << bar;
    // Other texts: the gate is evaluated anew.
    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(seen(first, true, &scratch), QCborValue(3.0)) << bar;
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    EXPECT_EQ(seen(first, true, &scratch), QCborValue(4.0));
    EXPECT_EQ(gateRuns, 4);

    // A chart table gives its outputs with a chart watching, none without.
    const CompiledBlueprintPtr table = plan("bp_table", "chart.tables");
    const bool watching[]{true, true, true, false, false, false, true, true, false, false};
    QList<QCborValue> shared, alone;
    for (const bool watches : watching)
        shared.append(seen(table, watches, &scratch));
    for (const bool watches : watching)
        alone.append(seen(table, watches, nullptr));
    EXPECT_EQ(shared, alone);
    EXPECT_NE(alone.at(2), alone.at(3));
    EXPECT_EQ(alone.at(2), alone.at(6));
}

// A node whose outputs depend on its inputs alone is evaluated again by the
// refresh after the event flow only where a source of it was written since
// it ran: on the bar the flow writes its source it sees the flow's value, on
// the next bar only that bar's values, never the earlier bar's.
TEST(BlueprintRuntimeTick, RefreshedNodesOfInputsAloneSeeOnlyThisBarsSources)
{
    RuntimeHarness harness;
    QList<QCborValue> seen;
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    evaluator.add({QStringLiteral("logic.gate")}, [](const BlueprintRuntimeNodeCall &call) {
        return QCborMap{{QStringLiteral("value"), call.eventActive ? 1.0 : 0.0},
                        {QStringLiteral("eventOut"), call.eventActive}};
    });
    evaluator.add({QStringLiteral("strategy.atr_stop_block")}, [&seen](const BlueprintRuntimeNodeCall &call) {
        seen.append(call.inputs.value(QStringLiteral("atr")));
        return QCborMap{{QStringLiteral("intent"), call.inputs.value(QStringLiteral("atr"))}};
    });
    evaluator.setInputsAlone({QStringLiteral("strategy.atr_stop_block")});
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart, .evaluator = evaluator});
    const QList<BlueprintNodeInstance> nodes{
        BlueprintNodeInstance(QStringLiteral("n_start"), QStringLiteral("event.on_start"), {}),
        BlueprintNodeInstance(QStringLiteral("n_gate"), QStringLiteral("logic.gate"), {}),
        BlueprintNodeInstance(QStringLiteral("n_stop"), QStringLiteral("strategy.atr_stop_block"), {}),
    };
    const QList<BlueprintConnection> connections{BlueprintConnection(QStringLiteral("e0"), QStringLiteral("n_start"),
                                                                     QStringLiteral("out"), QStringLiteral("n_gate"),
                                                                     QStringLiteral("eventIn"),
                                                                     BlueprintFlowKind::event),
                                                 BlueprintConnection(QStringLiteral("d0"), QStringLiteral("n_gate"),
                                                                     QStringLiteral("value"), QStringLiteral("n_stop"),
                                                                     QStringLiteral("atr"), BlueprintFlowKind::data)};
    const CompiledBlueprintPtr plan = uncompiledPlan(
        BlueprintDocument(QStringLiteral("bp_refresh"), QStringLiteral("refresh"), QStringLiteral("1.0.0"), 1, nodes,
                          connections, {}));
    const auto replay = [&](bool debugTrace) {
        seen.clear();
        BlueprintRuntimeTickScratch scratch;
        BlueprintRuntimeState state;
        for (int bar = 0; bar < 3; ++bar) {
            state = runTask(service.executeOnce(plan, debugTrace, QStringLiteral("backtest"), state,
                                                {.nowMs = barTime + bar * 60'000, .scratch = &scratch}))
                        .nextRuntimeState;
        }
        return seen;
    };
    // The start bar: the prepass, then the refresh after the flow wrote the
    // gate; later bars: the prepass alone.
    EXPECT_EQ(replay(false), (QList<QCborValue>{0.0, 1.0, 0.0, 0.0}));
    // The debug window sees every evaluation.
    EXPECT_EQ(replay(true), (QList<QCborValue>{0.0, 1.0, 0.0, 0.0, 0.0, 0.0}));
}

// A branch node without an event gives the same outputs whatever its
// condition, so the condition runs on the bars its event fires; strategy
// nodes read "when" by port and take every risk input (a multi port) when
// they fire: a rule that is not the last connected one still rejects.
TEST(BlueprintRuntimeTick, BranchConditionsWaitForTheirEventAndFiringStrategyNodesSeeEveryRiskInput)
{
    RuntimeHarness harness;
    QHash<QString, int> evaluations;
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    evaluator.add({QStringLiteral("bool.expression")}, [&evaluations](const BlueprintRuntimeNodeCall &call) {
        ++evaluations[call.node.id()];
        return QCborMap{{QStringLiteral("result"), call.param("out")}};
    });
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart, .evaluator = evaluator});
    const auto out = [](bool value) { return QCborMap{{QStringLiteral("out"), value}}; };
    const auto killSwitch = [](bool on) { return QCborMap{{QStringLiteral("enabled"), on}}; };
    const QList<BlueprintNodeInstance> nodes{
        planNode("n_close", "event.on_bar_close", {{QStringLiteral("timeframe"), QStringLiteral("5m")}}),
        planNode("n_cond", "bool.expression", out(true)),
        planNode("n_when", "bool.expression", out(true)),
        planNode("n_false", "bool.expression", out(false)),
        planNode("n_branch", "logic.if_else"),
        planNode("n_kill_on", "risk.kill_switch", killSwitch(true)),
        planNode("n_kill_off", "risk.kill_switch", killSwitch(false)),
        planNode("n_blocked", "strategy.entry"),
        planNode("n_free", "strategy.entry"),
        planNode("n_quiet", "strategy.entry"),
    };
    const auto link = [](const char *from, const char *fromPort, const char *to, const char *port,
                         BlueprintFlowKind kind = BlueprintFlowKind::data) {
        return BlueprintConnection(QLatin1String(from) + u'>' + QLatin1String(to) + u'.' + QLatin1String(port),
                                   QLatin1String(from), QLatin1String(fromPort), QLatin1String(to), QLatin1String(port),
                                   kind);
    };
    QList<BlueprintConnection> connections{
        link("n_close", "out", "n_branch", "eventIn", BlueprintFlowKind::event),
        link("n_cond", "result", "n_branch", "condition"),
        link("n_when", "result", "n_blocked", "when"),
        link("n_kill_on", "intent", "n_blocked", "riskInputs"),
        link("n_kill_off", "intent", "n_blocked", "riskInputs"),
        link("n_when", "result", "n_free", "when"),
        link("n_kill_off", "intent", "n_free", "riskInputs"),
        link("n_false", "result", "n_quiet", "when"),
        link("n_kill_off", "intent", "n_quiet", "riskInputs"),
    };
    for (const char *entry : {"n_blocked", "n_free", "n_quiet"})
        connections.append(link("n_branch", "trueOut", entry, "eventIn", BlueprintFlowKind::event));
    const CompiledBlueprintPtr plan = uncompiledPlan(
        BlueprintDocument(QStringLiteral("bp_branch"), QStringLiteral("branch"), QStringLiteral("1.0.0"), 1, nodes,
                          connections, {}));
    QList<QCborMap> states;
    for (const bool trace : {false, true}) {
        evaluations.clear();
        BlueprintRuntimeState state;
        constexpr int bars = 12;
        int fired = 0;
        for (int bar = 0; bar < bars; ++bar) {
            const BlueprintRuntimeExecuteResult result = runTask(
                service.executeOnce(plan, trace, QStringLiteral("backtest"), state, {.nowMs = barTime + bar * 60'000}));
            state = result.nextRuntimeState;
            QStringList sources;
            for (const BlueprintRuntimeOrderIntent &intent : result.orderIntents)
                sources.append(intent.sourceNodeId);
            if (result.trigger != u"NoTrigger") {
                ++fired;
                EXPECT_EQ(sources, QStringList{QStringLiteral("n_free")}) << trace << bar;
            } else {
                EXPECT_TRUE(sources.isEmpty()) << trace << bar;
            }
        }
        ASSERT_GT(fired, 1);
        ASSERT_LT(fired, bars);
        EXPECT_EQ(evaluations.value(QStringLiteral("n_cond")), trace ? bars : fired) << trace;
        states.append(state.toJson());
    }
    EXPECT_EQ(states.at(0), states.at(1));
}

// Nodes that read their inputs port by port read them where their sources
// left them unless the debug trace records the inputs maps: either way a
// port gets the last delivering connection's value, else its type default.
TEST(BlueprintRuntimeTick, PortReadingNodesSeeWhatTheInputsMapHolds)
{
    RuntimeHarness harness;
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    evaluator.add({QStringLiteral("bool.expression")}, [](const BlueprintRuntimeNodeCall &call) {
        const QCborValue value = call.param("out");
        return value.isUndefined() ? QCborMap() : QCborMap{{QStringLiteral("result"), value}};
    });
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart, .evaluator = evaluator});
    const auto source = [](const char *id, const QCborValue &out) {
        QCborMap params;
        if (!out.isUndefined())
            params.insert(QStringLiteral("out"), out);
        return BlueprintNodeInstance(QLatin1String(id), QStringLiteral("bool.expression"), {}, {}, params);
    };
    const QList<BlueprintNodeInstance> nodes{
        source("n_three", 3.0),
        source("n_five", 5.0),
        source("n_silent", QCborValue()),
        BlueprintNodeInstance(QStringLiteral("n_compare"), QStringLiteral("logic.compare"), {}, {},
                              {{QStringLiteral("operator"), QStringLiteral(">")},
                               {QStringLiteral("rightConst"), QStringLiteral("4")}}),
        BlueprintNodeInstance(QStringLiteral("n_cross"), QStringLiteral("logic.cross_over"), {}),
        BlueprintNodeInstance(QStringLiteral("n_set"), QStringLiteral("state.var_set"), {}, {},
                              {{QStringLiteral("key"), QStringLiteral("bigger")}}),
    };
    const auto data = [](const char *id, const char *from, const char *to, const char *port) {
        return BlueprintConnection(QLatin1String(id), QLatin1String(from), QStringLiteral("result"), QLatin1String(to),
                                   QLatin1String(port), BlueprintFlowKind::data);
    };
    // "left" takes two connections (the later, 5 > 4, wins); "b" is connected
    // to a source that gives no such port, so it reads its type default.
    const QList<BlueprintConnection> connections{
        data("d0", "n_three", "n_compare", "left"), data("d1", "n_five", "n_compare", "left"),
        data("d2", "n_compare", "n_set", "value"),  data("d3", "n_three", "n_cross", "a"),
        data("d4", "n_silent", "n_cross", "b"),
    };
    const CompiledBlueprintPtr plan = uncompiledPlan(QStringLiteral("ports"), nodes, connections);
    QList<BlueprintRuntimeState> states;
    for (const bool trace : {false, true}) {
        const BlueprintRuntimeExecuteResult result = runTask(
            service.executeOnce(plan, trace, QStringLiteral("backtest"), {}, {.nowMs = barTime}));
        const BlueprintRuntimeState &state = result.nextRuntimeState;
        EXPECT_EQ(state.value(QStringLiteral("var.bigger")), QCborValue(true)) << trace;
        EXPECT_EQ(state.value(QStringLiteral("prevA.n_cross")), QCborValue(3.0)) << trace;
        EXPECT_EQ(state.value(QStringLiteral("prevB.n_cross")), QCborValue(0.0)) << trace;
        states.append(state);
    }
    EXPECT_EQ(states.at(0).toJson(), states.at(1).toJson());
}

// The market and risk nodes read "symbol" and their other ports by port
// outside the debug trace: a connected symbol picks the market, an
// unconnected one the running symbol, and a risk descriptor carries the
// inputs map either way.
TEST(BlueprintRuntimeTick, MarketAndRiskNodesSeeWhatTheInputsMapHolds)
{
    RuntimeHarness harness;
    const BlueprintRuntimeNodeEvaluator evaluator = evaluatorWithParamConditions();
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart, .evaluator = evaluator});
    const auto keyed = [](const char *key) { return QCborMap{{QStringLiteral("key"), QLatin1String(key)}}; };
    const QList<BlueprintNodeInstance> nodes{
        planNode("n_symbol", "bool.expression", {{QStringLiteral("out"), QStringLiteral("eth-usdt")}}),
        planNode("n_atr", "bool.expression", {{QStringLiteral("out"), 4.0}}),
        planNode("n_eth_position", "market.position_state"),
        planNode("n_running_position", "market.position_state"),
        planNode("n_eth_candles", "market.get_ohlcv", {{QStringLiteral("limit"), 20}}),
        planNode("n_atr_stop", "strategy.atr_stop_block"),
        planNode("n_validation", "risk.order_validation"),
        planNode("n_set_eth", "state.var_set", keyed("eth")),
        planNode("n_set_running", "state.var_set", keyed("running")),
        planNode("n_set_atr_stop", "state.var_set", keyed("atrStop")),
        planNode("n_set_validation", "state.var_set", keyed("validation")),
    };
    const QList<BlueprintConnection> connections{
        dataConnection("n_symbol", "result", "n_eth_position", "symbol"),
        dataConnection("n_symbol", "result", "n_eth_candles", "symbol"),
        dataConnection("n_atr", "result", "n_atr_stop", "atr"),
        dataConnection("n_eth_position", "qty", "n_set_eth", "value"),
        dataConnection("n_running_position", "qty", "n_set_running", "value"),
        dataConnection("n_atr_stop", "intent", "n_set_atr_stop", "value"),
        dataConnection("n_validation", "intent", "n_set_validation", "value"),
    };
    const CompiledBlueprintPtr plan = uncompiledPlan(
        BlueprintDocument(QStringLiteral("bp_market_risk"), QStringLiteral("market risk"), QStringLiteral("1.0.0"), 1,
                          nodes, connections, {}));
    BlueprintRuntimeState start;
    start.insert(QStringLiteral("context.symbol"), QStringLiteral("BTCUSDT"));
    start.insert(QStringLiteral("position.ETHUSDT.qty"), 2.0);
    start.insert(QStringLiteral("position.BTCUSDT.qty"), -1.0);
    QList<BlueprintRuntimeState> states;
    for (const bool trace : {false, true}) {
        // Twice, so the risk nodes also hand out what they kept from the bar before.
        BlueprintRuntimeState state = start;
        for (int bar = 0; bar < 2; ++bar)
            state = runTask(service.executeOnce(plan, trace, QStringLiteral("backtest"), state,
                                                {.nowMs = barTime + bar * 60'000}))
                        .nextRuntimeState;
        EXPECT_EQ(state.value(QStringLiteral("var.eth")), QCborValue(2.0)) << trace;
        EXPECT_EQ(state.value(QStringLiteral("var.running")), QCborValue(-1.0)) << trace;
        const QStringList keys = state.keys();
        EXPECT_TRUE(std::any_of(keys.cbegin(), keys.cend(), [](const QString &key) {
            return key.startsWith(u"market.ohlcv.ETHUSDT.");
        })) << trace;
        const QCborMap atrStop = state.value(QStringLiteral("var.atrStop")).toMap();
        EXPECT_EQ(atrStop.value(QStringLiteral("riskSchemaId")), QCborValue(QStringLiteral("strategy.atr_stop_block")))
            << trace;
        EXPECT_EQ(atrStop.value(QStringLiteral("inputs")), QCborValue(QCborMap{{QStringLiteral("atr"), 4.0}})) << trace;
        EXPECT_EQ(state.value(QStringLiteral("var.validation")).toMap().value(QStringLiteral("inputs")),
                  QCborValue(QCborMap()))
            << trace;
        states.append(state);
    }
    EXPECT_EQ(states.at(0).toJson(), states.at(1).toJson());
}

// An indicator's series lists reach every reader that may take them (a state
// write, another indicator, a watching chart outside a backtest, the debug
// trace); readers that take numbers alone, a backtest's plot among them, get
// the same numbers either way.
TEST(BlueprintRuntimeTick, IndicatorSeriesReachEveryListReader)
{
    RuntimeHarness harness;
    const QCborMap period5{{QStringLiteral("period"), 5}};
    const QList<BlueprintNodeInstance> nodes{
        planNode("n_ohlcv", "market.get_ohlcv", {{QStringLiteral("limit"), 20}}),
        planNode("n_ema_numbers", "indicator.ema", period5),
        planNode("n_ema_kept", "indicator.ema", period5),
        planNode("n_cross", "logic.cross_over"),
        planNode("n_cond", "bool.expression", {{QStringLiteral("expression"), QStringLiteral("a > 0")}}),
        planNode("n_plot", "chart.plots"),
        planNode("n_sma", "indicator.sma", {{QStringLiteral("period"), 3}}),
        planNode("n_set_ema", "state.var_set", {{QStringLiteral("key"), QStringLiteral("ema")}}),
        planNode("n_set_sma", "state.var_set", {{QStringLiteral("key"), QStringLiteral("sma")}}),
        planNode("n_set_cond", "state.var_set", {{QStringLiteral("key"), QStringLiteral("cond")}}),
    };
    const QList<BlueprintConnection> connections{
        dataConnection("n_ohlcv", "close", "n_ema_numbers", "series"),
        dataConnection("n_ohlcv", "close", "n_ema_kept", "series"),
        dataConnection("n_ema_numbers", "value", "n_cross", "a"),
        dataConnection("n_ema_numbers", "value", "n_cond", "a"),
        dataConnection("n_ema_numbers", "value", "n_plot", "value"),
        dataConnection("n_cond", "result", "n_set_cond", "value"),
        dataConnection("n_ema_kept", "value", "n_set_ema", "value"),
        dataConnection("n_ema_kept", "value", "n_sma", "series"),
        dataConnection("n_sma", "value", "n_set_sma", "value"),
    };
    const CompiledBlueprintPtr plan = uncompiledPlan(QStringLiteral("lists"), nodes, connections);
    // Without bars the candle node gives the synthetic closes of the symbol.
    const QList<double> closes = BlueprintRuntimeValues::mockSeries(20, barTime, QStringLiteral("BTCUSDT"));
    const QList<double> ema = BlueprintIndicatorUtils::emaSeries(closes, 5);
    const double sma = BlueprintIndicatorUtils::smaSeries(ema, 3).last();
    for (const bool trace : {false, true}) {
        for (const bool chartWatching : {false, true}) {
            harness.chart->calls.clear();
            const BlueprintRuntimeExecuteResult result = runTask(
                harness.service.executeOnce(plan, trace, QStringLiteral("backtest"), {},
                                            {.nowMs = barTime, .chartWatching = chartWatching}));
            const BlueprintRuntimeState &state = result.nextRuntimeState;
            const QCborMap kept = state.value(QStringLiteral("var.ema")).toMap();
            EXPECT_EQ(kept.value(QStringLiteral("value")), QCborValue(ema.last())) << trace << chartWatching;
            EXPECT_EQ(kept.value(QStringLiteral("series")), QCborValue(BlueprintRuntimeValues::toCborArray(ema)))
                << trace << chartWatching;
            EXPECT_EQ(state.value(QStringLiteral("var.sma")).toMap().value(QStringLiteral("value")), QCborValue(sma))
                << trace << chartWatching;
            EXPECT_EQ(state.value(QStringLiteral("prevA.n_cross")), QCborValue(ema.last())) << trace << chartWatching;
            EXPECT_EQ(state.value(QStringLiteral("var.cond")), QCborValue(true)) << trace << chartWatching;
            if (trace) {
                for (const BlueprintRuntimeNodeTrace &nodeTrace : result.nodeTraces) {
                    if (nodeTrace.nodeId == u"n_ema_numbers")
                        EXPECT_EQ(
                            nodeTrace.outputs.value(QStringLiteral("value")).toMap().value(QStringLiteral("series")),
                            QCborValue(BlueprintRuntimeValues::toCborArray(ema)))
                            << chartWatching;
                }
            }
            ASSERT_EQ(harness.chart->calls.size(), chartWatching ? 1 : 0) << trace;
            if (chartWatching) {
                // A backtest's plot draws the newest value alone: it gets the series under the debug trace only.
                const QCborMap plotted = harness.chart->calls.first().inputs.value(QStringLiteral("value")).toMap();
                EXPECT_EQ(plotted.value(QStringLiteral("value")), QCborValue(ema.last())) << trace;
                EXPECT_EQ(plotted.value(QStringLiteral("series")),
                          trace ? QCborValue(BlueprintRuntimeValues::toCborArray(ema)) : QCborValue())
                    << trace;
            }
        }
    }
    // A live plot draws the whole series: it gets the list the state write keeps.
    harness.chart->calls.clear();
    const BlueprintRuntimeExecuteResult live = runTask(
        harness.service.executeOnce(plan, false, QStringLiteral("live"), {}, {.nowMs = barTime}));
    ASSERT_EQ(harness.chart->calls.size(), 1);
    const QCborValue liveSeries =
        live.nextRuntimeState.value(QStringLiteral("var.ema")).toMap().value(QStringLiteral("series"));
    EXPECT_FALSE(liveSeries.toArray().isEmpty());
    EXPECT_EQ(
        harness.chart->calls.first().inputs.value(QStringLiteral("value")).toMap().value(QStringLiteral("series")),
        liveSeries);
}

// A numeric expression over an indicator takes its newest number in a
// backtest; elsewhere it makes its per-bar series out of the indicator's list,
// which must therefore still reach it there.
TEST(BlueprintRuntimeTick, NumericExpressionsGetIndicatorListsOutsideBacktests)
{
    BlueprintRuntimeService service({.catalog = nullptr,
                                     .trading = std::make_shared<BlueprintRuntimeSimulatedTrading>(),
                                     .chart = std::make_shared<FakeChartSceneBuilder>()});
    const QList<BlueprintNodeInstance> nodes{
        planNode("n_ohlcv", "market.get_ohlcv", {{QStringLiteral("limit"), 20}}),
        planNode("n_ema", "indicator.ema", {{QStringLiteral("period"), 5}}),
        planNode("n_doubled", "math.expression", {{QStringLiteral("expression"), QStringLiteral("a * 2")}}),
        planNode("n_set", "state.var_set", {{QStringLiteral("key"), QStringLiteral("doubled")}}),
    };
    const QList<BlueprintConnection> connections{dataConnection("n_ohlcv", "close", "n_ema", "series"),
                                                 dataConnection("n_ema", "value", "n_doubled", "a"),
                                                 dataConnection("n_doubled", "value", "n_set", "value")};
    const CompiledBlueprintPtr plan = uncompiledPlan(
        BlueprintDocument(QStringLiteral("bp_expression_lists"), QStringLiteral("expression lists"),
                          QStringLiteral("1.0.0"), 1, nodes, connections, {}));
    const QList<double> ema =
        BlueprintIndicatorUtils::emaSeries(BlueprintRuntimeValues::mockSeries(20, barTime, QStringLiteral("BTCUSDT")),
                                           5);
    QCborArray doubled;
    for (const double value : ema)
        doubled.append(value * 2);
    for (const bool trace : {false, true}) {
        const auto doubledIn = [&](const QString &mode) {
            return runTask(service.executeOnce(plan, trace, mode, {}, {.nowMs = barTime}))
                .nextRuntimeState.value(QStringLiteral("var.doubled"));
        };
        EXPECT_EQ(doubledIn(QStringLiteral("backtest")), QCborValue(ema.last() * 2)) << trace;
        const QCborMap paper = doubledIn(QStringLiteral("paper")).toMap();
        EXPECT_EQ(paper.value(QStringLiteral("series")), QCborValue(doubled)) << trace;
        EXPECT_EQ(paper.value(QStringLiteral("value")), QCborValue(ema.last() * 2)) << trace;
    }
}

TEST(BlueprintRuntimeTick, PreparedContextsAreCachedPerPlanObject)
{
    RuntimeHarness harness;
    const BlueprintDocument document = loadBlueprintFixture(QStringLiteral("valid_strategy"));
    const CompiledBlueprintPtr first = compileBlueprint(document);
    const BlueprintRuntimePreparedContextPtr prepared = harness.service.resolvePreparedContext(first);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(harness.service.resolvePreparedContext(first), prepared);
    EXPECT_EQ(harness.trading->backtestContextCalls, 1);
    const QString firstKey = harness.service.preparedContexts().keys().first();
    EXPECT_EQ(firstKey, QStringLiteral("0|bp_valid_strategy|%1|graph_main|1").arg(document.updatedAtMs()));

    QList<CompiledBlueprintPtr> others;
    for (int i = 0; i < 8; ++i) {
        others.append(std::make_shared<CompiledBlueprint>(*first)); // equal but distinct objects
        harness.service.resolvePreparedContext(others.last());
    }
    EXPECT_EQ(harness.trading->backtestContextCalls, 9);
    // Asking again, in any order, builds nothing while the plans stay cached.
    harness.service.resolvePreparedContext(others.first());
    harness.service.resolvePreparedContext(others.last());
    EXPECT_EQ(harness.trading->backtestContextCalls, 9);
    EXPECT_EQ(harness.service.preparedContexts().keys().size(), 8);
    EXPECT_FALSE(harness.service.preparedContexts().keys().contains(firstKey));
    harness.service.resolvePreparedContext(first); // rebuilt under the same key
    EXPECT_EQ(harness.trading->backtestContextCalls, 10);
    EXPECT_EQ(harness.service.preparedContexts().keys().last(), firstKey);
}

TEST(BlueprintRuntimePreparation, GraphContextsRequestsAndSymbols)
{
    RuntimeHarness harness;
    // The plan keeps the old wiring as written; the runtime rewrites it again.
    const CompiledBlueprintPtr plan = uncompiledPlan(loadBlueprintFixture(QStringLiteral("legacy_order_risk_chain")));
    const BlueprintRuntimePreparedContextPtr prepared = harness.service.resolvePreparedContext(plan);
    const BlueprintRuntimeGraphContext *graph = prepared->entryGraph();
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->eventSourceIds, QStringList{QStringLiteral("n_bar")});
    EXPECT_EQ(graph->orderedNodeIds.size(), 4);
    // The old order→risk wiring reaches the order node as risk inputs.
    QStringList incoming;
    for (const BlueprintConnection &connection : graph->incomingData(QStringLiteral("n_order")))
        incoming.append(connection.fromNodeId() + u'.' + connection.fromPortKey() + u'>' + connection.toPortKey());
    EXPECT_EQ(incoming, (QStringList{QStringLiteral("n_risk_a.intent>riskInputs"),
                                     QStringLiteral("n_risk_b.intent>riskInputs")}));

    QList<BlueprintNodeInstance> nodes;
    const std::pair<QCborValue, QCborValue> params[] = {
        {QStringLiteral("50"), QStringLiteral("RUNTIME")}, {50.9, QStringLiteral("")},   {true, QStringLiteral("4h")},
        {QStringLiteral("abc"), QStringLiteral("1M")},     {5000, QStringLiteral("1m")},
    };
    for (const auto &[limit, timeframe] : params) {
        nodes.append(
            BlueprintNodeInstance(QStringLiteral("n%1").arg(nodes.size()), QStringLiteral("market.get_ohlcv"), {}, {},
                                  {{QStringLiteral("limit"), limit}, {QStringLiteral("timeframe"), timeframe}}));
    }
    const BlueprintDocument
        document(QStringLiteral("d"), QStringLiteral("d"), QStringLiteral("1.0.0"), 1, nodes, {},
                 jsonMap(R"({"execution":{"symbol":"eth-usdt"},"defaultSymbols":["btc-usdt-swap","ETHUSDT",""]})"));
    const BlueprintRuntimeOhlcvRequests requests =
        BlueprintRuntimePreparation::collectDocumentOhlcvRequests(QStringLiteral("15m"), document);
    EXPECT_EQ(requests.keys(),
              (QStringList{QStringLiteral("15m"), QStringLiteral("4h"), QStringLiteral("1M"), QStringLiteral("1m")}));
    EXPECT_EQ(requests.value(QStringLiteral("15m")), (QList<int>{50}));
    EXPECT_EQ(requests.value(QStringLiteral("4h")), (QList<int>{20}));
    EXPECT_EQ(requests.value(QStringLiteral("1M")), (QList<int>{200}));
    EXPECT_EQ(requests.value(QStringLiteral("1m")), (QList<int>{1500}));

    const QStringList statics = BlueprintRuntimePreparation::collectDocumentStaticSymbols(document);
    EXPECT_EQ(statics, (QStringList{QStringLiteral("ETHUSDT"), QStringLiteral("BTCUSDT")}));
    BlueprintRuntimeState mounted;
    mounted.insert(QStringLiteral("context.mountId"), QStringLiteral("m1"));
    mounted.insert(QStringLiteral("context.symbol"), QStringLiteral("btc-usdt-swap"));
    EXPECT_EQ(BlueprintRuntimePreparation::collectRuntimeSymbolsFromBase(statics, mounted),
              QStringList{QStringLiteral("BTCUSDT")});
    EXPECT_EQ(BlueprintRuntimePreparation::collectRuntimeSymbolsFromBase({}, {}),
              QStringList{QStringLiteral("BTCUSDT")});
    BlueprintRuntimeState unmounted;
    unmounted.insert(QStringLiteral("context.symbol"), QStringLiteral("solusdt"));
    EXPECT_EQ(BlueprintRuntimePreparation::collectRuntimeSymbolsFromBase(statics, unmounted),
              (QStringList{QStringLiteral("ETHUSDT"), QStringLiteral("BTCUSDT"), QStringLiteral("SOLUSDT")}));
}

} // namespace

// The last answer is handed out again only for the very plan object it was
// made for: a plan given after the last one is gone (an equal one, possibly
// at the same address) gets its own; the same object under another owner is
// looked up, and found.
TEST(BlueprintRuntimeTick, LastPreparedContextIsOnlyForItsOwnPlanObject)
{
    RuntimeHarness harness;
    const BlueprintDocument document = loadBlueprintFixture(QStringLiteral("valid_strategy"));
    CompiledBlueprintPtr plan = compileBlueprint(document);
    const CompiledBlueprint copy = *plan;
    const BlueprintRuntimePreparedContextPtr first = harness.service.resolvePreparedContext(plan);
    EXPECT_EQ(harness.service.resolvePreparedContext(plan), first);
    EXPECT_EQ(harness.trading->backtestContextCalls, 1);
    for (int round = 0; round < 3; ++round) {
        plan.reset();
        plan = std::make_shared<CompiledBlueprint>(copy);
        const BlueprintRuntimePreparedContextPtr again = harness.service.resolvePreparedContext(plan);
        EXPECT_NE(again, first) << round;
        EXPECT_EQ(harness.trading->backtestContextCalls, 2 + round) << round;
        EXPECT_EQ(harness.service.resolvePreparedContext(plan), again) << round;
    }
    const CompiledBlueprintPtr foreign(plan.get(), [](const CompiledBlueprint *) {});
    const BlueprintRuntimePreparedContextPtr owned = harness.service.resolvePreparedContext(plan);
    EXPECT_EQ(harness.service.resolvePreparedContext(foreign), owned);
    EXPECT_EQ(harness.service.resolvePreparedContext(plan), owned);
    EXPECT_EQ(harness.trading->backtestContextCalls, 4);
}

// A tick's win rate and drawdown follow the state they are read from tick
// after tick: counts and drawdown written (to a new or the same value),
// left alone, removed, or given by another state of the same plan.
TEST(BlueprintRuntimeTick, WinRateAndDrawdownFollowTheStateFromTickToTick)
{
    RuntimeHarness harness;
    const CompiledBlueprintPtr plan = compileFixture(QStringLiteral("valid_strategy"));
    const QString winsKey = QStringLiteral("stats.winTrades");
    const QString lossesKey = QStringLiteral("stats.lossTrades");
    const QString drawdownKey = QStringLiteral("stats.maxDrawdownPct");
    const QCborValue leave(QCborValue::Null);
    const QCborValue drop(QCborValue::Undefined);
    struct Step {
        QCborValue wins;
        QCborValue losses;
        QCborValue drawdown;
        bool freshState;
        double winRate;
        double drawdownPct;
    };
    const Step steps[] = {
        {3.0, 1.0, 12.5, false, 75.0, 12.5},           {leave, leave, leave, false, 75.0, 12.5},
        {3.0, leave, 12.5, false, 75.0, 12.5},         {leave, 3.0, 20.0, false, 50.0, 20.0},
        {drop, leave, drop, false, 0.0, 0.0},          {1.0, drop, leave, false, 100.0, 0.0},
        {leave, leave, 7.0, false, 100.0, 7.0},        {1.0, 3.0, leave, true, 25.0, 0.0},
        {qint64(2), qint64(2), 4.0, false, 50.0, 4.0},
    };
    BlueprintRuntimeState state = backtestState(0);
    qint64 index = 0;
    for (const Step &step : steps) {
        if (step.freshState)
            state = backtestState(index);
        const auto apply = [&state](const QString &key, const QCborValue &value) {
            if (value.isUndefined())
                state.remove(key);
            else if (!value.isNull())
                state.insert(key, value);
        };
        apply(winsKey, step.wins);
        apply(lossesKey, step.losses);
        apply(drawdownKey, step.drawdown);
        state.insert(QStringLiteral("backtest.index"), index);
        const BlueprintRuntimeExecuteResult result = tick(harness, plan, QStringLiteral("backtest"), state,
                                                          barTime + index * 60'000);
        EXPECT_EQ(result.barIndex, index) << index;
        EXPECT_EQ(result.estimatedWinRate, step.winRate) << index;
        EXPECT_EQ(result.estimatedDrawdown, step.drawdownPct) << index;
        state = result.nextRuntimeState;
        ++index;
    }
}

// The backtest fill rule is told once per state: again after the state's
// flag is cleared, written false or removed, never while it holds true.
TEST(BlueprintRuntimeTick, FillRuleIsToldWhileTheStateHasNotLoggedIt)
{
    RuntimeHarness harness;
    const CompiledBlueprintPtr plan = compileFixture(QStringLiteral("valid_strategy"));
    const QString loggedKey = QStringLiteral("runtime.backtest.matcherInfoLogged");
    const QString fillRule = QStringLiteral("INFO Backtest mode: market orders fill at the execution bar open, limit "
                                            "orders fill when touched within the bar range.");
    const QCborValue leave(QCborValue::Null);
    const QCborValue drop(QCborValue::Undefined);
    struct Step {
        QCborValue logged;
        bool freshState;
        bool told;
    };
    const Step steps[] = {
        {leave, false, true}, {leave, false, false}, {false, false, true}, {true, false, false},  {leave, false, false},
        {drop, false, true},  {leave, true, true},   {true, true, false},  {leave, false, false},
    };
    BlueprintRuntimeState state = backtestState(0);
    qint64 index = 0;
    for (const Step &step : steps) {
        if (step.freshState)
            state = backtestState(index);
        if (step.logged.isUndefined())
            state.remove(loggedKey);
        else if (!step.logged.isNull())
            state.insert(loggedKey, step.logged);
        const BlueprintRuntimeExecuteResult result = tick(harness, plan, QStringLiteral("backtest"), state);
        EXPECT_EQ(messages(result).contains(fillRule), step.told) << index;
        EXPECT_TRUE(result.nextRuntimeState.value(loggedKey).isTrue()) << index;
        state = result.nextRuntimeState;
        ++index;
    }
}

// A tick kept from bar to bar on one state (as a replay runs them) gives
// what a tick of its own gives each bar, whatever is written between bars
// to the keys a tick writes as its context or reads for its result: its
// context, market, fill rule flag, trade counts and drawdown, written to
// another value, to the same one, removed, or the state made anew; on a
// plan that orders every bar and on one that never orders.
TEST(BlueprintRuntimeTick, AKeptTickFollowsItsOwnKeysWrittenBetweenBars)
{
    RuntimeHarness harness;
    const std::pair<const char *, CompiledBlueprintPtr> plans[] = {
        {"ordering", compileFixture(QStringLiteral("valid_strategy"))},
        {"quiet", uncompiledPlan(QStringLiteral("quiet"),
                                 {planNode("n_yes", "bool.expression", {{QStringLiteral("out"), true}})}, {})},
    };
    const QString modeKey = QStringLiteral("context.runtimeMode");
    const QString blueprintKey = QStringLiteral("context.blueprintId");
    const QString marketKey = QStringLiteral("context.marketType");
    const QString loggedKey = QStringLiteral("runtime.backtest.matcherInfoLogged");
    const QString winsKey = QStringLiteral("stats.winTrades");
    const QString lossesKey = QStringLiteral("stats.lossTrades");
    const QString drawdownKey = QStringLiteral("stats.maxDrawdownPct");
    const QStringList ownKeys{modeKey, blueprintKey, marketKey, loggedKey, winsKey, lossesKey, drawdownKey};
    const QCborValue drop(QCborValue::Undefined);
    // The key written before the bar (none: the bar follows the last as it left the state).
    struct Step {
        QString key;
        QCborValue value;
        bool freshState = false;
    };
    const Step steps[] = {
        {},
        {},
        {modeKey, QStringLiteral("live")},
        {},
        {modeKey, drop},
        {blueprintKey, QStringLiteral("another")},
        {blueprintKey, QStringLiteral("another")},
        {marketKey, QStringLiteral("spot")},
        {},
        {marketKey, QStringLiteral("futures")},
        {loggedKey, false},
        {loggedKey, drop},
        {winsKey, 3.0},
        {},
        {lossesKey, 1.0},
        {lossesKey, 1.0},
        {winsKey, 1.0},
        {drawdownKey, 12.5},
        {},
        {drawdownKey, 20.0},
        {winsKey, drop},
        {drawdownKey, QStringLiteral("7")},
        {{}, {}, true},
        {},
        {modeKey, QStringLiteral("paper")},
    };
    for (const auto &[name, plan] : plans) {
        SCOPED_TRACE(name);
        BlueprintRuntimeState own = backtestState(0);
        BlueprintRuntimeState kept = backtestState(0);
        BlueprintRuntimeService::BacktestTicks ticks(harness.service, plan, false, kept);
        // Written over bar after bar, as the replay's is.
        BlueprintRuntimeExecuteResult keptResult;
        qint64 index = 0;
        for (const Step &step : steps) {
            for (BlueprintRuntimeState *state : {&own, &kept}) {
                if (step.freshState)
                    *state = backtestState(index);
                if (step.key.isEmpty()) {
                } else if (step.value.isUndefined()) {
                    state->remove(step.key);
                } else {
                    state->insert(step.key, step.value);
                }
                state->insert(QStringLiteral("backtest.index"), index);
            }
            const qint64 nowMs = barTime + index * 60'000;
            const BlueprintRuntimeExecuteResult ownResult = tick(harness, plan, QStringLiteral("backtest"), own, nowMs);
            own = ownResult.nextRuntimeState;
            ticks.run(nowMs, false, keptResult);
            EXPECT_EQ(keptResult.barIndex, ownResult.barIndex) << index;
            EXPECT_EQ(keptResult.estimatedWinRate, ownResult.estimatedWinRate) << index;
            EXPECT_EQ(keptResult.estimatedDrawdown, ownResult.estimatedDrawdown) << index;
            EXPECT_EQ(messages(keptResult), messages(ownResult)) << index;
            for (const QString &key : ownKeys)
                EXPECT_EQ(kept.value(key), own.value(key)) << index << ' ' << key.toStdString();
            ++index;
        }
    }
}

// A flow that reaches an entry twice on one bar, once through a branch that
// fires and once through one that does not: a visit without an event gives
// the outputs the prepass kept in the entry's slot only while nothing wrote
// the slot since, so whichever visit comes last decides the bar's orders, as
// in the debug window, which evaluates every visit. The ticks share a scratch
// (the kept outputs stay from bar to bar).
TEST(BlueprintRuntimeTick, FlowVisitsWithoutAnEventGiveWhatAnEvaluationGives)
{
    RuntimeHarness harness;
    const BlueprintRuntimeNodeEvaluator evaluator = evaluatorWithParamConditions();
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart, .evaluator = evaluator});
    const auto out = [](bool value) { return QCborMap{{QStringLiteral("out"), value}}; };
    const auto link = [](const char *from, const char *fromPort, const char *to, const char *port,
                         BlueprintFlowKind kind = BlueprintFlowKind::data) {
        return BlueprintConnection(QLatin1String(from) + u'>' + QLatin1String(to) + u'.' + QLatin1String(port),
                                   QLatin1String(from), QLatin1String(fromPort), QLatin1String(to), QLatin1String(port),
                                   kind);
    };
    const QList<BlueprintNodeInstance> nodes{
        planNode("n_close", "event.on_bar_close", {{QStringLiteral("timeframe"), QStringLiteral("5m")}}),
        planNode("n_yes", "bool.expression", out(true)),
        planNode("n_no", "bool.expression", out(false)),
        planNode("n_fires", "logic.if_else"),
        planNode("n_quiet", "logic.if_else"),
        planNode("n_entry", "strategy.entry"),
    };
    struct Case {
        bool firingFirst;
        // Bars on which the entry gives an order.
        bool orders;
    };
    for (const Case &c : {Case{true, false}, Case{false, true}}) {
        const char *first = c.firingFirst ? "n_fires" : "n_quiet";
        const char *second = c.firingFirst ? "n_quiet" : "n_fires";
        const QList<BlueprintConnection> connections{
            link("n_close", "out", first, "eventIn", BlueprintFlowKind::event),
            link("n_close", "out", second, "eventIn", BlueprintFlowKind::event),
            link("n_yes", "result", "n_fires", "condition"),
            link("n_no", "result", "n_quiet", "condition"),
            link("n_fires", "trueOut", "n_entry", "eventIn", BlueprintFlowKind::event),
            link("n_quiet", "trueOut", "n_entry", "eventIn", BlueprintFlowKind::event),
            link("n_yes", "result", "n_entry", "when"),
        };
        const CompiledBlueprintPtr plan = uncompiledPlan(
            BlueprintDocument(QStringLiteral("bp_twice"), QStringLiteral("twice"), QStringLiteral("1.0.0"), 1, nodes,
                              connections, {}));
        QList<QStringList> ordersByRun;
        QList<QCborMap> states;
        for (const bool trace : {false, true}) {
            BlueprintRuntimeTickScratch scratch;
            BlueprintRuntimeState state;
            QStringList orders;
            int fired = 0;
            for (int bar = 0; bar < 12; ++bar) {
                const BlueprintRuntimeExecuteResult result = runTask(
                    service.executeOnce(plan, trace, QStringLiteral("backtest"), state,
                                        {.nowMs = barTime + bar * 60'000, .scratch = &scratch}));
                state = result.nextRuntimeState;
                fired += result.trigger != u"NoTrigger" ? 1 : 0;
                for (const BlueprintRuntimeOrderIntent &intent : result.orderIntents)
                    orders.append(QString::number(bar) + u' ' + intent.sourceNodeId);
            }
            ASSERT_GT(fired, 1) << c.firingFirst;
            EXPECT_EQ(orders.size(), c.orders ? fired : 0) << c.firingFirst << trace;
            ordersByRun.append(orders);
            states.append(state.toJson());
        }
        EXPECT_EQ(ordersByRun.at(0), ordersByRun.at(1)) << c.firingFirst;
        EXPECT_EQ(states.at(0), states.at(1)) << c.firingFirst;
    }
}

// A backtest tick reads its own keys (the context values, the bar index, the
// counts behind the win rate, the drawdown, the one-tick flags) by their
// places among the state's keys, found again whenever the keys move: a run
// whose caller adds, removes and writes keys between bars gets, bar by bar,
// what ticks of a service made afresh for each bar give.
TEST(BlueprintRuntimeTick, OwnKeysReadByPlaceFollowTheStatesKeys)
{
    RuntimeHarness harness;
    const QList<BlueprintNodeInstance> nodes{
        BlueprintNodeInstance(QStringLiteral("n_close"), QStringLiteral("event.on_bar_close"), {}, {},
                              {{QStringLiteral("timeframe"), QStringLiteral("5m")}}),
        BlueprintNodeInstance(QStringLiteral("n_set"), QStringLiteral("state.var_set"), {}, {},
                              {{QStringLiteral("key"), QStringLiteral("seen")}}),
    };
    const CompiledBlueprintPtr plan = uncompiledPlan(QStringLiteral("places"), nodes, {});
    // What the caller does to the state before bar `bar`.
    const auto edit = [](BlueprintRuntimeState &state, int bar) {
        state.insert(QStringLiteral("backtest.index"), bar * 2);
        if (bar % 3 == 1)
            state.insert(QStringLiteral("user.extra.") + QString::number(bar), bar);
        if (bar % 3 == 2)
            state.remove(QStringLiteral("user.extra.") + QString::number(bar - 1));
        if (bar >= 3)
            state.insert(QStringLiteral("stats.lossTrades"), 1);
        state.insert(QStringLiteral("stats.winTrades"), bar);
        if (bar % 2 == 1)
            state.insert(QStringLiteral("stats.maxDrawdownPct"), bar * 0.5);
        if (bar == 8)
            state.remove(QStringLiteral("stats.maxDrawdownPct"));
        if (bar == 5)
            state.remove(QStringLiteral("context.blueprintId"));
        if (bar == 7)
            state.insert(QStringLiteral("context.marketType"), QStringLiteral("other"));
        if (bar == 6)
            state.insert(QStringLiteral("chart.visual.onlyExecution"), true);
        if (bar == 9)
            state.insert(QStringLiteral("chart.visual.forceRefresh"), true);
        if (bar == 10)
            state.remove(QStringLiteral("backtest.index"));
        // Both context values at once: the tick writes the first back before it reads the second.
        if (bar == 11) {
            state.remove(QStringLiteral("context.blueprintId"));
            state.remove(QStringLiteral("context.runtimeMode"));
        }
    };
    const auto run = [&](bool servicePerBar) {
        std::optional<BlueprintRuntimeService> service;
        BlueprintRuntimeTickScratch scratch;
        BlueprintRuntimeState state;
        QStringList bars;
        QList<QCborMap> states;
        for (int bar = 0; bar < 12; ++bar) {
            if (!service || servicePerBar)
                service.emplace(RuntimeHarness::options(harness.trading, harness.chart));
            edit(state, bar);
            const BlueprintRuntimeExecuteResult result = service->executeBacktestInPlace(
                plan, false, state, {.nowMs = barTime + bar * 60'000, .scratch = servicePerBar ? nullptr : &scratch});
            bars.append(QStringLiteral("%1 %2 %3 %4 %5")
                            .arg(result.barIndex)
                            .arg(result.estimatedWinRate)
                            .arg(result.estimatedDrawdown)
                            .arg(result.trigger)
                            .arg(result.diagnostics.size()));
            states.append(state.toJson());
        }
        return std::pair(bars, states);
    };
    const auto [keptBars, keptStates] = run(false);
    const auto [freshBars, freshStates] = run(true);
    EXPECT_EQ(keptBars, freshBars);
    EXPECT_EQ(keptStates, freshStates);
    ASSERT_EQ(keptBars.size(), 12);
    EXPECT_EQ(keptBars.at(4), QStringLiteral("8 80 1.5 NoTrigger 0"));
    EXPECT_EQ(keptBars.at(10), QStringLiteral("-1 90.9091 4.5 NoTrigger 0"));
    EXPECT_FALSE(keptStates.at(6).contains(QStringLiteral("chart.visual.onlyExecution")));
    EXPECT_FALSE(keptStates.at(9).contains(QStringLiteral("chart.visual.forceRefresh")));
    EXPECT_EQ(keptStates.at(5).value(QStringLiteral("context.blueprintId")), QCborValue(QStringLiteral("bp_places")));
    EXPECT_EQ(keptStates.at(11).value(QStringLiteral("context.blueprintId")), QCborValue(QStringLiteral("bp_places")));
    EXPECT_EQ(keptStates.at(11).value(QStringLiteral("context.runtimeMode")), QCborValue(QStringLiteral("backtest")));
    EXPECT_EQ(keptStates.at(7).value(QStringLiteral("context.marketType")),
              keptStates.at(6).value(QStringLiteral("context.marketType")));
}

// A backtest tick trades the market its state names at that tick (the
// plan's when it names none), bar after bar of one plan and one scratch:
// the state's market changed, removed, or another run's state in between.
// The tick writes the market it trades back into the state.
TEST(BlueprintRuntimeTick, BacktestMarketFollowsTheStateBarByBar)
{
    RuntimeHarness harness;
    harness.trading->context.marketType = OrderMarketType::spot; // the plan's market
    const CompiledBlueprintPtr plan = compileFixture(QStringLiteral("valid_strategy"));
    const QString key = QStringLiteral("context.marketType");
    struct Step {
        const char *what;
        bool freshState;
        std::optional<QString> written; // the market the caller writes before the tick; none: removed
        const char *traded;
    };
    const std::vector<Step> steps{
        {"none named: the plan's", true, std::nullopt, "spot"},
        {"futures named", false, QStringLiteral("futures"), "futures"},
        {"unchanged", false, QStringLiteral("futures"), "futures"},
        {"removed again", false, std::nullopt, "spot"},
        {"another run's state, futures", true, QStringLiteral("futures"), "futures"},
        {"another run's state, spot as typed", true, QStringLiteral(" SPOT"), "spot"},
        {"back to futures", false, QStringLiteral("futures"), "futures"},
    };
    BlueprintRuntimeTickScratch scratch;
    BlueprintRuntimeState state;
    qint64 bar = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        if (step.freshState)
            state = backtestState(bar);
        state.insert(QStringLiteral("backtest.index"), bar);
        if (!step.written)
            state.remove(key);
        else if (state.value(key) != QCborValue(*step.written))
            state.insert(key, *step.written);
        harness.service.executeBacktestInPlace(plan, false, state,
                                               {.nowMs = barTime + bar * 60'000, .scratch = &scratch});
        EXPECT_EQ(state.value(key), QCborValue(QLatin1String(step.traded)));
        ++bar;
    }
}

// A branch's flows out of its two ports, interleaved: each target gets the
// value of the port its own flow leaves from, whichever flow came before.
TEST(BlueprintRuntimeTick, FlowsOutOfInterleavedPortsPassTheirOwnPortsValue)
{
    RuntimeHarness harness;
    const BlueprintRuntimeNodeEvaluator evaluator = evaluatorWithParamConditions();
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart, .evaluator = evaluator});
    const auto link = [](const char *from, const char *fromPort, const char *to, const char *port,
                         BlueprintFlowKind kind = BlueprintFlowKind::data) {
        return BlueprintConnection(QLatin1String(from) + u'>' + QLatin1String(to) + u'.' + QLatin1String(port),
                                   QLatin1String(from), QLatin1String(fromPort), QLatin1String(to), QLatin1String(port),
                                   kind);
    };
    for (const bool condition : {true, false}) {
        const QList<BlueprintNodeInstance> nodes{
            planNode("n_close", "event.on_bar_close", {{QStringLiteral("timeframe"), QStringLiteral("5m")}}),
            planNode("n_cond", "bool.expression", {{QStringLiteral("out"), condition}}),
            planNode("n_when", "bool.expression", {{QStringLiteral("out"), true}}),
            planNode("n_branch", "logic.if_else"),
            planNode("n_true_a", "strategy.entry"),
            planNode("n_false_a", "strategy.entry"),
            planNode("n_false_b", "strategy.entry"),
            planNode("n_true_b", "strategy.entry"),
        };
        QList<BlueprintConnection> connections{
            link("n_close", "out", "n_branch", "eventIn", BlueprintFlowKind::event),
            link("n_cond", "result", "n_branch", "condition"),
            link("n_branch", "trueOut", "n_true_a", "eventIn", BlueprintFlowKind::event),
            link("n_branch", "falseOut", "n_false_a", "eventIn", BlueprintFlowKind::event),
            link("n_branch", "falseOut", "n_false_b", "eventIn", BlueprintFlowKind::event),
            link("n_branch", "trueOut", "n_true_b", "eventIn", BlueprintFlowKind::event),
        };
        for (const char *entry : {"n_true_a", "n_false_a", "n_false_b", "n_true_b"})
            connections.append(link("n_when", "result", entry, "when"));
        const CompiledBlueprintPtr plan = uncompiledPlan(
            BlueprintDocument(QStringLiteral("bp_ports"), QStringLiteral("ports"), QStringLiteral("1.0.0"), 1, nodes,
                              connections, {}));
        BlueprintRuntimeState state;
        bool fired = false;
        for (int bar = 0; bar < 6 && !fired; ++bar) {
            const BlueprintRuntimeExecuteResult result = runTask(
                service.executeOnce(plan, false, QStringLiteral("backtest"), state, {.nowMs = barTime + bar * 60'000}));
            state = result.nextRuntimeState;
            if (result.trigger == u"NoTrigger")
                continue;
            fired = true;
            QStringList sources;
            for (const BlueprintRuntimeOrderIntent &intent : result.orderIntents)
                sources.append(intent.sourceNodeId);
            sources.sort();
            EXPECT_EQ(sources, condition ? QStringList({QStringLiteral("n_true_a"), QStringLiteral("n_true_b")})
                                         : QStringList({QStringLiteral("n_false_a"), QStringLiteral("n_false_b")}))
                << condition;
        }
        EXPECT_TRUE(fired) << condition;
    }
}
