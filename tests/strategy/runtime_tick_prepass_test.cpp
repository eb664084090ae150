#include "tests/strategy/runtime_test_support.h"
#include "tests/support/task_runner.h"

using namespace Qt::StringLiterals;
using testing_support::runTask;

namespace {

const qint64 firstBar = 1'700'000'040'000; // a minute boundary

// Runs the minute bar `bar` from the first and moves `state` on to what it leaves.
BlueprintRuntimeExecuteResult runMinuteBar(BlueprintRuntimeService &service, const CompiledBlueprintPtr &plan,
                                           bool trace, BlueprintRuntimeState &state, int bar,
                                           BlueprintRuntimeTickScratch &scratch, bool chartWatching = false)
{
    BlueprintRuntimeExecuteResult result = service.executeBacktestOnce(plan, trace, state,
                                                                       {.nowMs = firstBar + bar * 60'000,
                                                                        .chartWatching = chartWatching,
                                                                        .scratch = &scratch});
    state = std::move(result.nextRuntimeState);
    return result;
}

// A node of `schema` with `params`, and a data connection between two ports.
BlueprintNodeInstance node(const char *id, const char *schema, QCborMap params = {})
{
    return BlueprintNodeInstance(QString::fromLatin1(id), QString::fromLatin1(schema), {}, {}, std::move(params));
}
BlueprintConnection data(const char *id, const char *from, const char *fromPort, const char *to, const char *toPort)
{
    return BlueprintConnection(QString::fromLatin1(id), QString::fromLatin1(from), QString::fromLatin1(fromPort),
                               QString::fromLatin1(to), QString::fromLatin1(toPort), BlueprintFlowKind::data);
}

struct PrepassRun {
    QList<QCborValue> written;
    int evaluations = 0;
};

// Bars of a plan where a variable takes a pure condition's result, the
// reader placed before or after the condition in the prepass order.
PrepassRun runBars(bool readerFirst, bool trace, bool chartWatching)
{
    RuntimeHarness harness;
    int evaluations = 0;
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    evaluator.add({QStringLiteral("bool.expression")}, [&evaluations](const BlueprintRuntimeNodeCall &) {
        ++evaluations;
        return QCborMap{{QStringLiteral("result"), true}};
    });
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart, .evaluator = evaluator});
    const BlueprintNodeInstance condition(QStringLiteral("n_cond"), QStringLiteral("bool.expression"), {});
    const BlueprintNodeInstance reader(QStringLiteral("n_set"), QStringLiteral("state.var_set"), {}, {},
                                       {{QStringLiteral("key"), QStringLiteral("seen")}});
    const QList<BlueprintNodeInstance> nodes = readerFirst ? QList{reader, condition} : QList{condition, reader};
    const QList<BlueprintConnection> connections{BlueprintConnection(QStringLiteral("d0"), QStringLiteral("n_cond"),
                                                                     QStringLiteral("result"), QStringLiteral("n_set"),
                                                                     QStringLiteral("value"), BlueprintFlowKind::data)};
    const CompiledBlueprintPtr plan = uncompiledPlan(QStringLiteral("order"), nodes, connections);
    BlueprintRuntimeTickScratch scratch;
    BlueprintRuntimeState state;
    PrepassRun run;
    for (int bar = 0; bar < 3; ++bar) {
        runMinuteBar(service, plan, trace, state, bar, scratch, chartWatching);
        run.written.append(state.value(QStringLiteral("var.seen")));
    }
    run.evaluations = evaluations;
    return run;
}

} // namespace

// A prepass that runs pure nodes on their first read gives what running
// every node in its place gives: a reader placed after its condition finds
// the condition's result, one placed before it finds no result yet, in
// either case bar after bar.
TEST(BlueprintRuntimeTickPrepass, DeferredNodesRunNoEarlierThanTheirPlace)
{
    for (const bool readerFirst : {false, true}) {
        for (const bool chartWatching : {false, true}) {
            const PrepassRun inPlace = runBars(readerFirst, true, chartWatching);
            const PrepassRun deferred = runBars(readerFirst, false, chartWatching);
            EXPECT_EQ(deferred.written, inPlace.written) << readerFirst << chartWatching;
            for (const QCborValue &written : deferred.written)
                EXPECT_EQ(written == QCborValue(true), !readerFirst) << readerFirst << chartWatching;
            // Read after it ran, the condition runs each bar; read before, never.
            EXPECT_EQ(deferred.evaluations, readerFirst ? 0 : 3) << readerFirst << chartWatching;
        }
    }
}

namespace {

// Per bar, whether the candle source publishes its closes as a series (or
// gives them in its outputs map only).
const QList<bool> publishedOnBar{true, true, false, true, false, false, true, true};

QList<double> closesOfBar(qsizetype bar)
{
    QList<double> closes;
    for (int i = 0; i < 40; ++i)
        closes.append(100.0 + double((i * 7 + bar * 3) % 11) + 0.25 * double(bar));
    return closes;
}

// The variable an EMA of the candles' closes writes, bar by bar; with
// `servicePerBar` every bar runs on a service of its own (a plan prepared anew).
QList<QCborValue> emaBars(bool servicePerBar)
{
    RuntimeHarness harness;
    qsizetype bar = 0;
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    evaluator.add({QStringLiteral("market.get_ohlcv")}, [&bar](const BlueprintRuntimeNodeCall &call) {
        const QList<double> closes = closesOfBar(bar);
        QCborArray list;
        for (const double close : closes)
            list.append(close);
        QCborMap outputs{{QStringLiteral("close"), list}};
        if (!publishedOnBar.at(bar) || !call.typedOutputs)
            return outputs;
        call.typedOutputs->setSeries(QStringLiteral("close"), std::make_shared<const QList<double>>(closes));
        call.typedOutputs->setLazyOutputs(std::make_shared<MadeOnRead>(outputs));
        return QCborMap();
    });
    const QList<BlueprintNodeInstance> nodes{
        BlueprintNodeInstance(QStringLiteral("n_ohlcv"), QStringLiteral("market.get_ohlcv"), {}),
        BlueprintNodeInstance(QStringLiteral("n_ema"), QStringLiteral("indicator.ema"), {}, {},
                              {{QStringLiteral("period"), 5}}),
        BlueprintNodeInstance(QStringLiteral("n_set"), QStringLiteral("state.var_set"), {}, {},
                              {{QStringLiteral("key"), QStringLiteral("ema")}}),
    };
    const QList<BlueprintConnection> connections{BlueprintConnection(QStringLiteral("d0"), QStringLiteral("n_ohlcv"),
                                                                     QStringLiteral("close"), QStringLiteral("n_ema"),
                                                                     QStringLiteral("series"), BlueprintFlowKind::data),
                                                 BlueprintConnection(QStringLiteral("d1"), QStringLiteral("n_ema"),
                                                                     QStringLiteral("value"), QStringLiteral("n_set"),
                                                                     QStringLiteral("value"), BlueprintFlowKind::data)};
    const CompiledBlueprintPtr plan = uncompiledPlan(QStringLiteral("ema"), nodes, connections);
    std::optional<BlueprintRuntimeService> service;
    BlueprintRuntimeTickScratch scratch;
    BlueprintRuntimeState state;
    QList<QCborValue> written;
    for (bar = 0; bar < publishedOnBar.size(); ++bar) {
        if (!service || servicePerBar)
            service.emplace(BlueprintRuntimeService::Options{.trading = harness.trading,
                                                             .chart = harness.chart,
                                                             .evaluator = evaluator});
        runMinuteBar(*service, plan, false, state, bar, scratch);
        written.append(state.value(QStringLiteral("var.ema")));
    }
    return written;
}

} // namespace

// An indicator's inputs map kept from bar to bar while its source publishes
// the series gives what a plan prepared anew each bar gives, also on the bars
// the source gives its series in its map only and on those after them.
TEST(BlueprintRuntimeTickPrepass, KeptIndicatorInputsFollowHowTheSourceGivesItsSeries)
{
    const QList<QCborValue> kept = emaBars(false);
    const QList<QCborValue> fresh = emaBars(true);
    ASSERT_EQ(kept.size(), publishedOnBar.size());
    EXPECT_EQ(kept, fresh);
    for (qsizetype bar = 0; bar < kept.size(); ++bar)
        EXPECT_TRUE(kept.at(bar).toMap().value(QStringLiteral("value")).isDouble()) << bar;
    EXPECT_NE(kept.at(2), kept.at(3));
}

namespace {

// The trading interval a node sees on each bar, the state's
// "backtest.interval" set before each (absent for a null); with
// `servicePerBar` every bar runs on a service of its own.
QStringList intervalsSeen(const QList<QCborValue> &intervals, bool servicePerBar)
{
    RuntimeHarness harness;
    QStringList seen;
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    evaluator.add({QStringLiteral("market.get_ohlcv")}, [&seen](const BlueprintRuntimeNodeCall &call) {
        seen.append(call.gateway.interval);
        return QCborMap();
    });
    const CompiledBlueprintPtr plan = uncompiledPlan(
        BlueprintDocument(QStringLiteral("bp_interval"), QStringLiteral("interval"), QStringLiteral("1.0.0"), 1,
                          {BlueprintNodeInstance(QStringLiteral("n_ohlcv"), QStringLiteral("market.get_ohlcv"), {})},
                          {}, {}));
    std::optional<BlueprintRuntimeService> service;
    BlueprintRuntimeTickScratch scratch;
    BlueprintRuntimeState state;
    for (qsizetype bar = 0; bar < intervals.size(); ++bar) {
        if (!service || servicePerBar)
            service.emplace(BlueprintRuntimeService::Options{.trading = harness.trading,
                                                             .chart = harness.chart,
                                                             .evaluator = evaluator});
        if (intervals.at(bar).isNull())
            state.remove(QStringLiteral("backtest.interval"));
        else
            state.insert(QStringLiteral("backtest.interval"), intervals.at(bar));
        // Every third bar the state comes back from its JSON form (every key written anew).
        if (bar % 3 == 2)
            state = BlueprintRuntimeState::fromJson(state.toJson());
        runMinuteBar(*service, plan, false, state, bar, scratch, true);
    }
    return seen;
}

} // namespace

// The interval text kept from bar to bar follows every write of the state's
// interval: a new value, the same value written again, the key removed and
// put back, a number in place of the text.
TEST(BlueprintRuntimeTickPrepass, KeptIntervalTextFollowsTheStatesInterval)
{
    const QList<QCborValue> intervals{QStringLiteral("15m"), QStringLiteral("15m"), QStringLiteral("1h"),
                                      QStringLiteral("1h"),  QCborValue(),          QStringLiteral("5m"),
                                      QCborValue(),          QStringLiteral("5m"),  QCborValue(60),
                                      QStringLiteral("1h")};
    const QStringList kept = intervalsSeen(intervals, false);
    EXPECT_EQ(kept, intervalsSeen(intervals, true));
    ASSERT_EQ(kept.size(), intervals.size());
    EXPECT_EQ(kept.at(0), QStringLiteral("15m"));
    EXPECT_EQ(kept.at(2), QStringLiteral("1h"));
    EXPECT_EQ(kept.at(5), QStringLiteral("5m"));
    EXPECT_EQ(kept.at(9), QStringLiteral("1h"));
    EXPECT_NE(kept.at(4), QStringLiteral("1h"));
}

namespace {

struct EdgeBars {
    QStringList triggers;
    QList<QCborValue> written;

    // Runs one bar of `plan` a minute apart from the first, keeping its trigger and the value it wrote.
    void run(BlueprintRuntimeService &service, const CompiledBlueprintPtr &plan, BlueprintRuntimeState &state, int bar,
             bool chartWatching, BlueprintRuntimeTickScratch &scratch)
    {
        const BlueprintRuntimeExecuteResult result = runMinuteBar(service, plan, false, state, bar, scratch,
                                                                  chartWatching);
        triggers.append(result.trigger);
        written.append(state.value(QStringLiteral("var.edge")));
    }
};

// A plan where a bar-close source every 5 minutes flows into an edge trigger
// whose output a variable takes in the prepass, with its nodes listed in
// `nodeOrder` (indices into close, edge, set, and a second edge and setter of
// their own): the slots the nodes take follow the listing.
CompiledBlueprintPtr edgePlanListed(const QList<int> &nodeOrder)
{
    const QList<BlueprintNodeInstance> listed{
        BlueprintNodeInstance(QStringLiteral("n_close"), QStringLiteral("event.on_bar_close"), {}, {},
                              {{QStringLiteral("timeframe"), QStringLiteral("5m")}}),
        BlueprintNodeInstance(QStringLiteral("n_edge"), QStringLiteral("logic.edge_trigger"), {}),
        BlueprintNodeInstance(QStringLiteral("n_set"), QStringLiteral("state.var_set"), {}, {},
                              {{QStringLiteral("key"), QStringLiteral("edge")}}),
        BlueprintNodeInstance(QStringLiteral("n_edge2"), QStringLiteral("logic.edge_trigger"), {}),
        BlueprintNodeInstance(QStringLiteral("n_set2"), QStringLiteral("state.var_set"), {}, {},
                              {{QStringLiteral("key"), QStringLiteral("edge2")}}),
    };
    QList<BlueprintNodeInstance> nodes;
    for (const int index : nodeOrder)
        nodes.append(listed.at(index));
    QList<BlueprintConnection> connections{BlueprintConnection(QStringLiteral("e0"), QStringLiteral("n_close"),
                                                               QStringLiteral("out"), QStringLiteral("n_edge"),
                                                               QStringLiteral("eventIn"), BlueprintFlowKind::event),
                                           BlueprintConnection(QStringLiteral("d0"), QStringLiteral("n_edge"),
                                                               QStringLiteral("eventOut"), QStringLiteral("n_set"),
                                                               QStringLiteral("value"), BlueprintFlowKind::data)};
    if (nodeOrder.contains(3))
        connections.append(BlueprintConnection(QStringLiteral("d1"), QStringLiteral("n_edge2"),
                                               QStringLiteral("eventOut"), QStringLiteral("n_set2"),
                                               QStringLiteral("value"), BlueprintFlowKind::data));
    return uncompiledPlan(QStringLiteral("edge"), nodes, connections);
}

// Bars of the edge plan in its own listing (the trigger's prepass outputs,
// the same every bar, stay in its slot from bar to bar until the flow
// evaluates it). The chart is watched on `watchedBars`, and the texts are set
// anew before bar 10; with `scratchPerBar` every bar runs in storage of its
// own, keeping nothing.
EdgeBars edgeBars(bool scratchPerBar, const QList<int> &watchedBars)
{
    RuntimeHarness harness;
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart});
    const CompiledBlueprintPtr plan = edgePlanListed({0, 1, 2});
    std::optional<BlueprintRuntimeTickScratch> scratch;
    BlueprintRuntimeState state;
    EdgeBars bars;
    for (int bar = 0; bar < 16; ++bar) {
        if (!scratch || scratchPerBar)
            scratch.emplace();
        if (bar == 10) {
            // A new texts revision, the same texts.
            Translation::setCurrentLocale(QStringLiteral("zh_CN"));
            Translation::setCurrentLocale(QStringLiteral("en_US"));
        }
        bars.run(service, plan, state, bar, watchedBars.contains(bar), *scratch);
    }
    return bars;
}

} // namespace

// The prepass leaves out the steps whose slots keep outputs from the bar
// before, worked out again whenever a slot stops or starts keeping them: the
// bar after the flow evaluated the trigger, and after the chart watching or
// the texts change, the trigger runs in the prepass again and its reader
// finds the same outputs as a prepass keeping nothing.
TEST(BlueprintRuntimeTickPrepass, LeftOutStepsFollowTheSlotsKeptFromBefore)
{
    const QList<QList<int>> watchings{{}, {6, 7, 11}};
    for (qsizetype run = 0; run < watchings.size(); ++run) {
        const EdgeBars kept = edgeBars(false, watchings.at(run));
        const EdgeBars fresh = edgeBars(true, watchings.at(run));
        EXPECT_EQ(kept.triggers, fresh.triggers) << run;
        EXPECT_EQ(kept.written, fresh.written) << run;
        ASSERT_EQ(kept.written.size(), 16);
        for (qsizetype bar = 0; bar < kept.written.size(); ++bar)
            EXPECT_EQ(kept.written.at(bar), QCborValue(false)) << bar << ' ' << run;
        // The source fires on some bars, and bars without an event follow them.
        EXPECT_GE(kept.triggers.count(QStringLiteral("NoTrigger")), 10) << run;
        EXPECT_LE(kept.triggers.count(QStringLiteral("NoTrigger")), 14) << run;
    }
}

namespace {

// What the state holds under `key` after each of `bars` one-minute ticks of
// `plan` (counted in `bar`, which the plan's handlers read), all in one
// storage or, with `scratchPerBar`, each in storage of its own.
QList<QCborValue> variableAfterEachBar(BlueprintRuntimeService &service, const CompiledBlueprintPtr &plan, qint64 &bar,
                                       qint64 bars, bool scratchPerBar, const QString &key)
{
    std::optional<BlueprintRuntimeTickScratch> scratch;
    BlueprintRuntimeState state;
    QList<QCborValue> written;
    for (bar = 0; bar < bars; ++bar) {
        if (!scratch || scratchPerBar)
            scratch.emplace();
        runMinuteBar(service, plan, false, state, bar, *scratch);
        written.append(state.value(key));
    }
    return written;
}

// The variable a formula writes each bar, reading a gate that publishes its
// value as a plain number when the flow runs it and gives a map of another
// number without an event (those outputs kept from bar to bar); with
// `scratchPerBar` no bar's storage reaches the next.
QList<QCborValue> gateFormulaBars(bool scratchPerBar)
{
    RuntimeHarness harness;
    qint64 bar = 0;
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    evaluator.add({QStringLiteral("logic.gate")}, [&bar](const BlueprintRuntimeNodeCall &call) {
        if (!call.eventActive || !call.typedOutputs)
            return QCborMap{{QStringLiteral("value"), -1.0}};
        call.typedOutputs->setNumber(QStringLiteral("value"), 100.0 + double(bar));
        call.typedOutputs->setOutputsAreScalars();
        return QCborMap();
    });
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart, .evaluator = evaluator});
    const QList<BlueprintNodeInstance> nodes{
        BlueprintNodeInstance(QStringLiteral("n_close"), QStringLiteral("event.on_bar_close"), {}, {},
                              {{QStringLiteral("timeframe"), QStringLiteral("5m")}}),
        BlueprintNodeInstance(QStringLiteral("n_gate"), QStringLiteral("logic.gate"), {}),
        BlueprintNodeInstance(QStringLiteral("n_number"), QStringLiteral("tool.number_expr"), {}, {},
                              {{QStringLiteral("expression"), QStringLiteral("a")},
                               {QStringLiteral("variableCount"), 1}}),
        BlueprintNodeInstance(QStringLiteral("n_set"), QStringLiteral("state.var_set"), {}, {},
                              {{QStringLiteral("key"), QStringLiteral("gate")}}),
    };
    const QList<BlueprintConnection>
        connections{BlueprintConnection(QStringLiteral("e0"), QStringLiteral("n_close"), QStringLiteral("out"),
                                        QStringLiteral("n_gate"), QStringLiteral("eventIn"), BlueprintFlowKind::event),
                    BlueprintConnection(QStringLiteral("d0"), QStringLiteral("n_gate"), QStringLiteral("value"),
                                        QStringLiteral("n_number"), QStringLiteral("a"), BlueprintFlowKind::data),
                    BlueprintConnection(QStringLiteral("d1"), QStringLiteral("n_number"), QStringLiteral("value"),
                                        QStringLiteral("n_set"), QStringLiteral("value"), BlueprintFlowKind::data)};
    const CompiledBlueprintPtr plan = uncompiledPlan(QStringLiteral("gate"), nodes, connections);
    return variableAfterEachBar(service, plan, bar, 16, scratchPerBar, QStringLiteral("var.gate"));
}

} // namespace

// A slot given outputs kept from an earlier bar carries nothing a node
// published there before: the bar after the flow ran the gate (publishing a
// plain number), the formula reads the gate's kept map, as it does when no
// bar's storage reaches the next.
TEST(BlueprintRuntimeTickPrepass, KeptOutputsCarryNoPortsPublishedOnAnEarlierBar)
{
    const QList<QCborValue> shared = gateFormulaBars(false);
    const QList<QCborValue> fresh = gateFormulaBars(true);
    EXPECT_EQ(shared, fresh);
    ASSERT_EQ(fresh.size(), 16);
    for (qsizetype bar = 0; bar < fresh.size(); ++bar)
        EXPECT_EQ(fresh.at(bar), QCborValue(-1.0)) << bar;
}

namespace {

// The variable a formula writes each bar, placed in the prepass before the
// node it reads (which publishes the bar's number as a plain value); with
// `scratchPerBar` no bar's storage reaches the next.
QList<QCborValue> readBeforeSourceBars(bool scratchPerBar)
{
    RuntimeHarness harness;
    qint64 bar = 0;
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    evaluator.add({QStringLiteral("state.var_get")}, [&bar](const BlueprintRuntimeNodeCall &call) {
        if (!call.typedOutputs)
            return QCborMap{{QStringLiteral("value"), double(bar)}};
        call.typedOutputs->setNumber(QStringLiteral("value"), double(bar));
        call.typedOutputs->setOutputsAreScalars();
        return QCborMap();
    });
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart, .evaluator = evaluator});
    const QList<BlueprintNodeInstance> nodes{
        BlueprintNodeInstance(QStringLiteral("n_number"), QStringLiteral("tool.number_expr"), {}, {},
                              {{QStringLiteral("expression"), QStringLiteral("a + 1")},
                               {QStringLiteral("variableCount"), 1}}),
        BlueprintNodeInstance(QStringLiteral("n_source"), QStringLiteral("state.var_get"), {}, {},
                              {{QStringLiteral("key"), QStringLiteral("source")}}),
        BlueprintNodeInstance(QStringLiteral("n_set"), QStringLiteral("state.var_set"), {}, {},
                              {{QStringLiteral("key"), QStringLiteral("read")}}),
    };
    const QList<BlueprintConnection> connections{BlueprintConnection(QStringLiteral("d0"), QStringLiteral("n_source"),
                                                                     QStringLiteral("value"),
                                                                     QStringLiteral("n_number"), QStringLiteral("a"),
                                                                     BlueprintFlowKind::data),
                                                 BlueprintConnection(QStringLiteral("d1"), QStringLiteral("n_number"),
                                                                     QStringLiteral("value"), QStringLiteral("n_set"),
                                                                     QStringLiteral("value"), BlueprintFlowKind::data)};
    const CompiledBlueprintPtr plan = uncompiledPlan(
        BlueprintDocument(QStringLiteral("bp_before"), QStringLiteral("before"), QStringLiteral("1.0.0"), 1, nodes,
                          connections, {}));
    return variableAfterEachBar(service, plan, bar, 6, scratchPerBar, QStringLiteral("var.read"));
}

} // namespace

// A slot written on an earlier bar holds nothing for a later one: a formula
// run before its source in the prepass finds no value there on any bar,
// with one storage for all bars as with one per bar.
TEST(BlueprintRuntimeTickPrepass, SlotsWrittenOnAnEarlierBarHoldNothingForTheNext)
{
    const QList<QCborValue> shared = readBeforeSourceBars(false);
    const QList<QCborValue> fresh = readBeforeSourceBars(true);
    EXPECT_EQ(shared, fresh);
    ASSERT_EQ(fresh.size(), 6);
    for (qsizetype bar = 1; bar < fresh.size(); ++bar)
        EXPECT_EQ(fresh.at(bar), fresh.at(0)) << bar;
}

namespace {

// Per bar, the message a risk node into which nothing leads gives and how
// often it was evaluated; the language changes on some bars. With `trace`
// every node is evaluated on every bar.
struct RiskBars {
    QList<QCborValue> messages;
    int evaluations = 0;
};

RiskBars riskMessageBars(bool trace)
{
    RuntimeHarness harness;
    int evaluations = 0;
    const BlueprintRuntimeNodeEvaluator standard = BlueprintRuntimeNodeEvaluator::standard();
    const BlueprintRuntimeNodeEvaluator::Dispatch dispatch = standard.resolve(QStringLiteral("risk.order_validation"));
    const BlueprintRuntimeNodeHandler handler = *dispatch.handler;
    BlueprintRuntimeNodeEvaluator evaluator = standard;
    evaluator.add(
        {QStringLiteral("risk.order_validation")},
        [handler, &evaluations](const BlueprintRuntimeNodeCall &call) {
            ++evaluations;
            return handler(call);
        },
        BlueprintRuntimeNodeEvaluator::InputUse::byPort,
        dispatch.preparer ? *dispatch.preparer : BlueprintRuntimeNodePreparer());
    evaluator.setInputsAlone({QStringLiteral("risk.order_validation")});
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart, .evaluator = evaluator});
    const QList<BlueprintNodeInstance> nodes{
        BlueprintNodeInstance(QStringLiteral("n_close"), QStringLiteral("event.on_bar_close"), {}, {},
                              {{QStringLiteral("timeframe"), QStringLiteral("3m")}}),
        BlueprintNodeInstance(QStringLiteral("n_risk"), QStringLiteral("risk.order_validation"), {}, {},
                              {{QStringLiteral("minQty"), 0.5}}),
        BlueprintNodeInstance(QStringLiteral("n_set"), QStringLiteral("state.var_set"), {}, {},
                              {{QStringLiteral("key"), QStringLiteral("risk")}}),
    };
    const QList<BlueprintConnection> connections{
        BlueprintConnection(QStringLiteral("d0"), QStringLiteral("n_risk"), QStringLiteral("_message"),
                            QStringLiteral("n_set"), QStringLiteral("value"), BlueprintFlowKind::data)};
    const CompiledBlueprintPtr plan = uncompiledPlan(QStringLiteral("risk"), nodes, connections);
    const QSet<int> chineseBars{4, 5, 6, 10};
    BlueprintRuntimeTickScratch scratch;
    BlueprintRuntimeState state;
    RiskBars bars;
    for (int bar = 0; bar < 12; ++bar) {
        Translation::setCurrentLocale(chineseBars.contains(bar) ? QStringLiteral("zh_CN") : QStringLiteral("en_US"));
        runMinuteBar(service, plan, trace, state, bar, scratch, bar == 8);
        bars.messages.append(state.value(QStringLiteral("var.risk")));
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    bars.evaluations = evaluations;
    return bars;
}

} // namespace

// A risk node into which no connection leads gives the same outputs bar
// after bar: they are kept, and follow the language and the chart watching
// as evaluating the node on every bar does.
TEST(BlueprintRuntimeTickPrepass, OutputsOfNodesFedByNothingFollowTheTexts)
{
    const RiskBars kept = riskMessageBars(false);
    const RiskBars evaluated = riskMessageBars(true);
    EXPECT_EQ(kept.messages, evaluated.messages);
    ASSERT_EQ(kept.messages.size(), 12);
    EXPECT_NE(kept.messages.at(4), kept.messages.at(3));
    EXPECT_EQ(kept.messages.at(4), kept.messages.at(10));
    EXPECT_EQ(kept.messages.at(0), kept.messages.at(11));
    EXPECT_LT(kept.evaluations, evaluated.evaluations);
}

namespace {

// Two bar closes, every 2 and every 3 minutes, each flowing into an edge
// trigger whose output a variable takes: the flow writes a trigger's kept
// slot on each of its closes and the next bar keeps it again, so the slots
// kept from before take turns between four sets, each coming back. Per bar,
// the trigger and what the variables hold; with `scratchPerBar` every bar
// runs in storage of its own, keeping nothing.
EdgeBars keptSetTurnBars(bool scratchPerBar)
{
    RuntimeHarness harness;
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart});
    QList<BlueprintNodeInstance> nodes;
    QList<BlueprintConnection> connections;
    for (const int minutes : {2, 3}) {
        const QString n = QString::number(minutes);
        nodes.append({BlueprintNodeInstance(u"n_close"_s + n, QStringLiteral("event.on_bar_close"), {}, {},
                                            {{QStringLiteral("timeframe"), n + u'm'}}),
                      BlueprintNodeInstance(u"n_edge"_s + n, QStringLiteral("logic.edge_trigger"), {}),
                      BlueprintNodeInstance(u"n_set"_s + n, QStringLiteral("state.var_set"), {}, {},
                                            {{QStringLiteral("key"), u"edge"_s + n}})});
        connections.append({BlueprintConnection(u"e"_s + n, u"n_close"_s + n, QStringLiteral("out"), u"n_edge"_s + n,
                                                QStringLiteral("eventIn"), BlueprintFlowKind::event),
                            BlueprintConnection(u"d"_s + n, u"n_edge"_s + n, QStringLiteral("eventOut"), u"n_set"_s + n,
                                                QStringLiteral("value"), BlueprintFlowKind::data)});
    }
    const CompiledBlueprintPtr plan = uncompiledPlan(QStringLiteral("turns"), nodes, connections);
    std::optional<BlueprintRuntimeTickScratch> scratch;
    BlueprintRuntimeState state;
    EdgeBars bars;
    for (int bar = 0; bar < 20; ++bar) {
        if (!scratch || scratchPerBar)
            scratch.emplace();
        const BlueprintRuntimeExecuteResult result = runMinuteBar(service, plan, false, state, bar, *scratch);
        bars.triggers.append(result.trigger);
        bars.written.append(
            QCborArray{state.value(QStringLiteral("var.edge2")), state.value(QStringLiteral("var.edge3"))});
    }
    return bars;
}

} // namespace

// While the slots kept from before take turns between a few sets, each bar
// leaves out the steps of the set as it stands, also when the set comes
// back: the variables hold what storage keeping nothing gives.
TEST(BlueprintRuntimeTickPrepass, KeptSetsThatComeBackLeaveOutTheirOwnSteps)
{
    const EdgeBars kept = keptSetTurnBars(false);
    const EdgeBars fresh = keptSetTurnBars(true);
    EXPECT_EQ(kept.triggers, fresh.triggers);
    EXPECT_EQ(kept.written, fresh.written);
    ASSERT_EQ(kept.written.size(), 20);
    for (qsizetype bar = 0; bar < kept.written.size(); ++bar)
        EXPECT_EQ(kept.written.at(bar), QCborValue(QCborArray{false, false})) << bar;
    // The closes fire on some bars and not on the bars between.
    EXPECT_GE(kept.triggers.count(QStringLiteral("NoTrigger")), 5);
    EXPECT_LE(kept.triggers.count(QStringLiteral("NoTrigger")), 15);
}

namespace {

// Per bar, the trigger and what a variable fed by one event source's time
// holds (another source of the plan is read by no data connection); with
// `trace` every node is evaluated on every bar.
struct SourceBars {
    QStringList triggers;
    QList<QCborValue> times;
};

SourceBars eventSourceBars(bool trace)
{
    RuntimeHarness harness;
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart});
    const QList<BlueprintNodeInstance> nodes{
        BlueprintNodeInstance(QStringLiteral("n_close"), QStringLiteral("event.on_bar_close"), {}, {},
                              {{QStringLiteral("timeframe"), QStringLiteral("3m")}}),
        BlueprintNodeInstance(QStringLiteral("n_bar"), QStringLiteral("event.on_bar"), {}, {},
                              {{QStringLiteral("timeframe"), QStringLiteral("2m")}}),
        BlueprintNodeInstance(QStringLiteral("n_gate"), QStringLiteral("logic.gate"), {}),
        BlueprintNodeInstance(QStringLiteral("n_set"), QStringLiteral("state.var_set"), {}, {},
                              {{QStringLiteral("key"), QStringLiteral("time")}}),
    };
    const QList<BlueprintConnection> connections{BlueprintConnection(QStringLiteral("d0"), QStringLiteral("n_close"),
                                                                     QStringLiteral("time"), QStringLiteral("n_set"),
                                                                     QStringLiteral("value"), BlueprintFlowKind::data),
                                                 BlueprintConnection(QStringLiteral("e0"), QStringLiteral("n_bar"),
                                                                     QStringLiteral("out"), QStringLiteral("n_gate"),
                                                                     QStringLiteral("eventIn"),
                                                                     BlueprintFlowKind::event)};
    const CompiledBlueprintPtr plan = uncompiledPlan(
        BlueprintDocument(QStringLiteral("bp_sources"), QStringLiteral("sources"), QStringLiteral("1.0.0"), 1, nodes,
                          connections, {}));
    BlueprintRuntimeTickScratch scratch;
    BlueprintRuntimeState state;
    SourceBars bars;
    for (int bar = 0; bar < 9; ++bar) {
        const BlueprintRuntimeExecuteResult result = runMinuteBar(service, plan, trace, state, bar, scratch);
        bars.triggers.append(result.trigger);
        bars.times.append(state.value(QStringLiteral("var.time")));
    }
    return bars;
}

} // namespace

// An event source no data connection reads is left out of the prepass; one
// that a connection reads gives its outputs there: every bar gives what
// evaluating every node gives.
TEST(BlueprintRuntimeTickPrepass, EventSourcesReadByNoConnectionAreLeftOutOfThePrepass)
{
    const SourceBars deferring = eventSourceBars(false);
    const SourceBars traced = eventSourceBars(true);
    EXPECT_EQ(deferring.triggers, traced.triggers);
    EXPECT_EQ(deferring.times, traced.times);
    ASSERT_EQ(deferring.times.size(), 9);
    for (qsizetype bar = 0; bar < deferring.times.size(); ++bar)
        EXPECT_EQ(deferring.times.at(bar), QCborValue(firstBar + bar * 60'000)) << bar;
    EXPECT_NE(deferring.triggers.count(QStringLiteral("NoTrigger")), 0);
    EXPECT_NE(deferring.triggers.count(QStringLiteral("NoTrigger")), 9);
}

namespace {

// The triggers of a bar source over ticks whose times and states jump about:
// ticks in one period, a state given back from before the period began, one
// whose bucket key was dropped, and a tick back in time; with
// `servicePerTick` each tick runs on a service of its own (nothing kept).
QStringList barSourceTriggers(bool servicePerTick)
{
    RuntimeHarness harness;
    const QList<BlueprintNodeInstance> nodes{
        BlueprintNodeInstance(QStringLiteral("n_close"), QStringLiteral("event.on_bar_close"), {}, {},
                              {{QStringLiteral("timeframe"), QStringLiteral("5m")}}),
        BlueprintNodeInstance(QStringLiteral("n_gate"), QStringLiteral("logic.gate"), {}),
    };
    const QList<BlueprintConnection> connections{
        BlueprintConnection(QStringLiteral("e0"), QStringLiteral("n_close"), QStringLiteral("out"),
                            QStringLiteral("n_gate"), QStringLiteral("eventIn"), BlueprintFlowKind::event)};
    const CompiledBlueprintPtr plan = uncompiledPlan(QStringLiteral("quiet"), nodes, connections);
    std::optional<BlueprintRuntimeService> service;
    BlueprintRuntimeState state;
    BlueprintRuntimeState beforePeriod;
    QStringList triggers;
    const qint64 period = firstBar - firstBar % 300'000 + 300'000;
    const qint64 minutes[]{0, 1, 2, 3, -1, 4, 5, 6, 7, 6, 8, 9, 10, 11};
    for (int tick = 0; tick < int(std::size(minutes)); ++tick) {
        if (!service || servicePerTick)
            service.emplace(BlueprintRuntimeService::Options{.trading = harness.trading, .chart = harness.chart});
        if (tick == 3)
            state = beforePeriod; // given back from before the period
        if (tick == 8)
            state.remove(state.keys().filter(QStringLiteral("event.bar_close.lastBucket")).value(0));
        BlueprintRuntimeExecuteResult result = service->executeBacktestOnce(plan, false, state,
                                                                            {.nowMs = period + minutes[tick] * 60'000,
                                                                             .chartWatching = false});
        if (tick == 0)
            beforePeriod = state;
        state = std::move(result.nextRuntimeState);
        triggers.append(result.trigger);
    }
    return triggers;
}

} // namespace

// A bar source that stays in the period it saw last is not asked again, and
// fires as one asked anew on every tick does when the state is given back,
// its bucket dropped or the time goes back.
TEST(BlueprintRuntimeTickPrepass, QuietBarSourcesFollowTheStateAndTheTime)
{
    const QStringList kept = barSourceTriggers(false);
    const QStringList fresh = barSourceTriggers(true);
    EXPECT_EQ(kept, fresh);
    EXPECT_GE(kept.count(QStringLiteral("NoTrigger")), 6);
    EXPECT_LE(kept.count(QStringLiteral("NoTrigger")), 11);
}

namespace {

// Per bar, whether each of the two candle sources publishes its closes as a
// series, gives them in its map only, or gives no closes at all.
enum class Closes { published, inMap, none };
const QList<Closes> firstSourceOnBar{Closes::published, Closes::published, Closes::inMap,     Closes::published,
                                     Closes::none,      Closes::published, Closes::published, Closes::inMap};
const QList<Closes> secondSourceOnBar{Closes::none,      Closes::published, Closes::published, Closes::inMap,
                                      Closes::published, Closes::none,      Closes::published, Closes::none};

// A candle source giving the closes of `bar` (shifted by `offset`), and highs
// and lows about them, as `how` says.
QCborMap candleOutputs(const BlueprintRuntimeNodeCall &call, qsizetype bar, double offset, Closes how)
{
    if (how == Closes::none)
        return {{QStringLiteral("open"), QCborArray{1.0, 2.0}}};
    QList<double> closes = closesOfBar(bar);
    for (double &close : closes)
        close += offset;
    QCborMap outputs;
    std::vector<std::pair<QString, std::shared_ptr<const QList<double>>>> series;
    for (const auto &[port, spread] : {std::pair{"close", 0.0}, {"high", 1.25}, {"low", -0.75}}) {
        QList<double> values = closes;
        QCborArray list;
        for (qsizetype i = 0; i < values.size(); ++i) {
            values[i] += spread * double(1 + (i + bar) % 3);
            list.append(values.at(i));
        }
        outputs.insert(QLatin1String(port), list);
        series.emplace_back(QLatin1String(port), std::make_shared<const QList<double>>(values));
    }
    if (how == Closes::inMap || !call.typedOutputs)
        return outputs;
    for (const auto &[port, values] : series)
        call.typedOutputs->setSeries(port, values);
    call.typedOutputs->setLazyOutputs(std::make_shared<MadeOnRead>(outputs));
    return QCborMap();
}

struct IndicatorCase {
    const char *schemaId;
    const char *port;
};

// Per bar, the variables the indicators' outputs are written to and the
// crosses of the first two: each indicator fed by the first source alone,
// and again by both sources into its series (the later connection delivering
// wins), bar by bar; `trace` runs the debug trace, which evaluates every node
// on its inputs map.
QList<QCborMap> fedIndicatorBars(bool trace)
{
    RuntimeHarness harness;
    qsizetype bar = 0;
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    evaluator.add({QStringLiteral("market.get_ohlcv")}, [&bar](const BlueprintRuntimeNodeCall &call) {
        const bool second = call.node.id() == u"n_second";
        return candleOutputs(call, bar, second ? 3.5 : 0.0, (second ? secondSourceOnBar : firstSourceOnBar).at(bar));
    });
    const IndicatorCase cases[] = {{"indicator.ema", "value"},     {"indicator.sma", "value"},
                                   {"indicator.rsi", "value"},     {"indicator.atr", "value"},
                                   {"indicator.vwap", "value"},    {"indicator.bb", "middle"},
                                   {"indicator.keltner", "upper"}, {"indicator.donchian", "lower"},
                                   {"indicator.adx", "value"},     {"indicator.chop", "value"}};
    QList<BlueprintNodeInstance> nodes{
        BlueprintNodeInstance(QStringLiteral("n_first"), QStringLiteral("market.get_ohlcv"), {}),
        BlueprintNodeInstance(QStringLiteral("n_second"), QStringLiteral("market.get_ohlcv"), {}),
    };
    QList<BlueprintConnection> connections;
    const auto connect = [&connections](const QString &from, const char *fromPort, const QString &to,
                                        const char *toPort) {
        connections.append(BlueprintConnection(QStringLiteral("d%1").arg(connections.size()), from,
                                               QLatin1String(fromPort), to, QLatin1String(toPort),
                                               BlueprintFlowKind::data));
    };
    QStringList keys;
    for (const IndicatorCase &indicator : cases) {
        for (const bool both : {false, true}) {
            const QString id = QStringLiteral("n_%1_%2").arg(QLatin1String(indicator.schemaId)).arg(both);
            const QString key = QStringLiteral("k%1").arg(keys.size());
            keys.append(key);
            nodes.append(BlueprintNodeInstance(id, QLatin1String(indicator.schemaId), {}, {},
                                               {{QStringLiteral("period"), 4 + (keys.size() - 1) / 2 % 3}}));
            // A formula takes the number alone out of the outputs (a variable would read their map).
            nodes.append(BlueprintNodeInstance(QStringLiteral("expr_") + key, QStringLiteral("tool.number_expr"), {},
                                               {},
                                               {{QStringLiteral("expression"), QStringLiteral("a")},
                                                {QStringLiteral("variableCount"), 1}}));
            nodes.append(BlueprintNodeInstance(QStringLiteral("set_") + key, QStringLiteral("state.var_set"), {}, {},
                                               {{QStringLiteral("key"), key}}));
            connect(QStringLiteral("n_first"), "close", id, "series");
            if (both)
                connect(QStringLiteral("n_second"), "close", id, "series");
            // The price ports, the second source into "high" too.
            for (const char *port : {"close", "high", "low"})
                connect(QStringLiteral("n_first"), port, id, port);
            if (both)
                connect(QStringLiteral("n_second"), "high", id, "high");
            connect(id, indicator.port, QStringLiteral("expr_") + key, "a");
            connect(QStringLiteral("expr_") + key, "value", QStringLiteral("set_") + key, "value");
        }
    }
    // Crosses read the indicators' newest numbers, not their maps.
    for (const bool both : {false, true}) {
        const QString cross = QStringLiteral("n_cross_%1").arg(both);
        const QString key = QStringLiteral("cross%1").arg(both);
        keys.append(key);
        nodes.append(BlueprintNodeInstance(cross, QStringLiteral("logic.cross_over"), {}));
        nodes.append(BlueprintNodeInstance(QStringLiteral("set_") + key, QStringLiteral("state.var_set"), {}, {},
                                           {{QStringLiteral("key"), key}}));
        connect(QStringLiteral("n_indicator.ema_%1").arg(both), "value", cross, "a");
        connect(QStringLiteral("n_indicator.sma_%1").arg(both), "value", cross, "b");
        connect(cross, "result", QStringLiteral("set_") + key, "value");
    }
    const CompiledBlueprintPtr plan = uncompiledPlan(QStringLiteral("fed"), nodes, connections);
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart, .evaluator = evaluator});
    BlueprintRuntimeTickScratch scratch;
    BlueprintRuntimeState state;
    QList<QCborMap> written;
    for (bar = 0; bar < firstSourceOnBar.size(); ++bar) {
        runMinuteBar(service, plan, trace, state, bar, scratch);
        QCborMap values;
        for (const QString &key : keys)
            values.insert(key, state.value(QStringLiteral("var.") + key));
        written.append(values);
    }
    return written;
}

} // namespace

// An indicator whose series (or price ports) one connection each feeds works
// on the series its source published without an inputs map: bar by bar it
// gives what the evaluation on its inputs map gives, also when its source
// gives the candles in its map or gives none, and where two connections feed
// one of its ports.
TEST(BlueprintRuntimeTickPrepass, IndicatorsFedTheirSeriesAloneGiveWhatTheirInputsMapGives)
{
    const QList<QCborMap> fed = fedIndicatorBars(false);
    const QList<QCborMap> mapped = fedIndicatorBars(true);
    ASSERT_EQ(fed.size(), firstSourceOnBar.size());
    for (qsizetype bar = 0; bar < fed.size(); ++bar) {
        EXPECT_EQ(QCborValue(fed.at(bar)).toDiagnosticNotation().toStdString(),
                  QCborValue(mapped.at(bar)).toDiagnosticNotation().toStdString())
            << "bar " << bar;
    }
    // The two wirings read other closes (and highs) on the bars the second source gives them.
    for (const char *key : {"k0", "k18"}) {
        const QString single = QLatin1String(key);
        const QString both = single == u"k0" ? QStringLiteral("k1") : QStringLiteral("k19");
        EXPECT_NE(fed.at(1).value(single), fed.at(1).value(both)) << key;
        EXPECT_EQ(fed.at(0).value(single), fed.at(0).value(both)) << key;
    }
}

namespace {

// Per bar, the ports the candle source publishes as series, in their order
// ("fresh" ones under a name text of their own that bar); none: its map alone.
struct PublishedLayout {
    QStringList ports;
    bool freshNames = false;
};
const QList<PublishedLayout> layoutOnBar{
    {{QStringLiteral("close")}},
    {{QStringLiteral("open"), QStringLiteral("close")}},
    {{QStringLiteral("close"), QStringLiteral("open")}},
    {{QStringLiteral("close"), QStringLiteral("open")}},
    {{QStringLiteral("open"), QStringLiteral("close")}, true},
    {{}},
    {{QStringLiteral("open"), QStringLiteral("close")}},
    {{QStringLiteral("open"), QStringLiteral("close")}},
    {{QStringLiteral("close"), QStringLiteral("open")}, true},
    {{QStringLiteral("open"), QStringLiteral("high"), QStringLiteral("close")}},
};

QList<double> opensOfBar(qsizetype bar)
{
    QList<double> opens;
    for (int i = 0; i < 40; ++i)
        opens.append(50.0 + double((i * 5 + bar) % 13) * 0.5);
    return opens;
}

// A candle node's outputs on `bar`: its closes (and opens, highs) published
// as series as the bar's layout says, its map alone where the layout names none.
QCborMap candlesLaidOut(const BlueprintRuntimeNodeCall &call, const PublishedLayout &layout, qsizetype bar)
{
    const QList<double> closes = closesOfBar(bar);
    const QList<double> opens = opensOfBar(bar);
    QCborMap outputs{{QStringLiteral("open"), QCborArray::fromVariantList(QVariantList(opens.cbegin(), opens.cend()))},
                     {QStringLiteral("high"), QCborArray::fromVariantList(QVariantList(opens.cbegin(), opens.cend()))},
                     {QStringLiteral("close"),
                      QCborArray::fromVariantList(QVariantList(closes.cbegin(), closes.cend()))}};
    if (layout.ports.isEmpty() || !call.typedOutputs)
        return outputs;
    for (const QString &port : layout.ports) {
        const QString name = layout.freshNames ? QString(port.constData(), port.size()) : port;
        call.typedOutputs->addSeries(name, std::make_shared<const QList<double>>(port == u"close" ? closes : opens));
    }
    call.typedOutputs->setLazyOutputs(std::make_shared<MadeOnRead>(outputs));
    return QCborMap();
}

// A candle source that publishes its closes (and opens, highs) as the bar's
// layout says, feeding an EMA of the closes, whose value a condition reads:
// as the map its port holds on `mapBars`, else as its published number (the
// trace hands it the map). What the condition gives, bar by bar, on one
// service and scratch, under the debug trace, or each bar on a service and
// scratch of its own (a plan prepared anew, nothing kept from the bar before).
enum class EmaRun { kept, traced, freshPerBar };

// The variables `keys` after each of 24 minute bars of `plan`, run as `run`
// says; `bar` is the counter the evaluator's handlers read.
QList<QCborValue> variablesBarByBar(EmaRun run, RuntimeHarness &harness, const BlueprintRuntimeNodeEvaluator &evaluator,
                                    const CompiledBlueprintPtr &plan, qsizetype &bar,
                                    std::initializer_list<const char *> keys)
{
    std::optional<BlueprintRuntimeService> service;
    std::optional<BlueprintRuntimeTickScratch> scratch;
    BlueprintRuntimeState state;
    QList<QCborValue> values;
    for (bar = 0; bar < 24; ++bar) {
        if (!service || run == EmaRun::freshPerBar) {
            service.emplace(BlueprintRuntimeService::Options{.trading = harness.trading,
                                                             .chart = harness.chart,
                                                             .evaluator = evaluator});
            scratch.emplace();
        }
        runMinuteBar(*service, plan, run == EmaRun::traced, state, bar, *scratch);
        for (const char *key : keys)
            values.append(state.value(QString::fromLatin1(key)));
    }
    return values;
}

QList<QCborValue> emaReadBars(EmaRun run, const QList<PublishedLayout> &layouts, const QSet<qsizetype> &mapBars)
{
    RuntimeHarness harness;
    qsizetype bar = 0;
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    evaluator.add({QStringLiteral("market.get_ohlcv")}, [&](const BlueprintRuntimeNodeCall &call) {
        return candlesLaidOut(call, layouts.at(bar % layouts.size()), bar);
    });
    evaluator.add(
        {QStringLiteral("bool.expression")},
        [&](const BlueprintRuntimeNodeCall &call) {
            if (mapBars.contains(bar))
                return QCborMap{{QStringLiteral("result"), call.input("a")}};
            if (const std::optional<double> number = call.publishedNumberInput("a"))
                return QCborMap{{QStringLiteral("result"), *number}};
            return QCborMap{{QStringLiteral("result"), call.input("a").toMap().value(QStringLiteral("value"))}};
        },
        BlueprintRuntimeNodeEvaluator::InputUse::byPort);
    const QList<BlueprintNodeInstance> nodes{
        BlueprintNodeInstance(QStringLiteral("n_ohlcv"), QStringLiteral("market.get_ohlcv"), {}),
        BlueprintNodeInstance(QStringLiteral("n_ema"), QStringLiteral("indicator.ema"), {}, {},
                              {{QStringLiteral("period"), 7}}),
        BlueprintNodeInstance(QStringLiteral("n_read"), QStringLiteral("bool.expression"), {}),
        BlueprintNodeInstance(QStringLiteral("n_set"), QStringLiteral("state.var_set"), {}, {},
                              {{QStringLiteral("key"), QStringLiteral("read")}}),
    };
    const auto data = [](const char *id, const char *from, const char *fromPort, const char *to, const char *toPort) {
        return BlueprintConnection(QLatin1String(id), QLatin1String(from), QLatin1String(fromPort), QLatin1String(to),
                                   QLatin1String(toPort), BlueprintFlowKind::data);
    };
    const QList<BlueprintConnection> connections{data("d0", "n_ohlcv", "close", "n_ema", "series"),
                                                 data("d1", "n_ema", "value", "n_read", "a"),
                                                 data("d2", "n_read", "result", "n_set", "value")};
    const CompiledBlueprintPtr plan = uncompiledPlan(
        BlueprintDocument(QStringLiteral("bp_ema_read"), QStringLiteral("ema read"), QStringLiteral("1.0.0"), 1, nodes,
                          connections, {}));
    return variablesBarByBar(run, harness, evaluator, plan, bar, {"var.read"});
}

// Per bar, the chart calls of a plot fed by a risk node into which nothing
// leads (the risk node's outputs are kept from bar to bar, the plot is drawn
// again after the event flow), with the chart watched on some bars and the
// language changed on others; with `trace` every node is evaluated on every
// bar, and with `scratchPerBar` no bar's storage reaches the next.
QStringList refreshedPlotBars(bool trace, bool scratchPerBar)
{
    RuntimeHarness harness;
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart});
    const QList<BlueprintNodeInstance> nodes{
        BlueprintNodeInstance(QStringLiteral("n_close"), QStringLiteral("event.on_bar_close"), {}, {},
                              {{QStringLiteral("timeframe"), QStringLiteral("3m")}}),
        BlueprintNodeInstance(QStringLiteral("n_risk"), QStringLiteral("risk.order_validation"), {}, {},
                              {{QStringLiteral("minQty"), 0.5}}),
        BlueprintNodeInstance(QStringLiteral("n_plot"), QStringLiteral("chart.plots"), {}),
    };
    const QList<BlueprintConnection> connections{BlueprintConnection(QStringLiteral("d0"), QStringLiteral("n_risk"),
                                                                     QStringLiteral("intent"), QStringLiteral("n_plot"),
                                                                     QStringLiteral("value"), BlueprintFlowKind::data)};
    const CompiledBlueprintPtr plan = uncompiledPlan(
        BlueprintDocument(QStringLiteral("bp_refresh"), QStringLiteral("refresh"), QStringLiteral("1.0.0"), 1, nodes,
                          connections, {}));
    const QSet<int> watchedBars{2, 3, 4, 8, 9, 11};
    const QSet<int> chineseBars{4, 9};
    std::optional<BlueprintRuntimeTickScratch> scratch;
    BlueprintRuntimeState state;
    QStringList bars;
    for (int bar = 0; bar < 12; ++bar) {
        if (!scratch || scratchPerBar)
            scratch.emplace();
        Translation::setCurrentLocale(chineseBars.contains(bar) ? QStringLiteral("zh_CN") : QStringLiteral("en_US"));
        harness.chart->calls.clear();
        runMinuteBar(service, plan, trace, state, bar, *scratch, watchedBars.contains(bar));
        QString calls = QString::number(bar) + u':';
        for (const FakeChartSceneBuilder::Call &call : std::as_const(harness.chart->calls))
            calls += u' ' + call.nodeId + u'/' + BlueprintJson::encode(call.suppression) + u'/'
                     + BlueprintJson::encode(call.inputs.value(QStringLiteral("value")));
        bars.append(calls);
    }
    Translation::setCurrentLocale(QStringLiteral("en_US"));
    return bars;
}

} // namespace

// An EMA fed the series its source published finds the series where it was
// last: bar by bar it gives what a plan prepared anew gives, and what the
// evaluation on its inputs map gives, while the source publishes its ports in
// another order, under other name texts, beside other ports, or not at all.
TEST(BlueprintRuntimeTickPrepass, FedIndicatorsFollowWhereTheSourcePublishesTheirSeries)
{
    const QList<QCborValue> kept = emaReadBars(EmaRun::kept, layoutOnBar, {});
    for (const EmaRun reference : {EmaRun::freshPerBar, EmaRun::traced}) {
        const QList<QCborValue> expected = emaReadBars(reference, layoutOnBar, {});
        ASSERT_EQ(kept.size(), expected.size());
        for (qsizetype bar = 0; bar < kept.size(); ++bar) {
            EXPECT_EQ(kept.at(bar).toDiagnosticNotation().toStdString(),
                      expected.at(bar).toDiagnosticNotation().toStdString())
                << "bar " << bar << (reference == EmaRun::traced ? ", traced" : ", fresh");
            EXPECT_TRUE(kept.at(bar).isDouble()) << "bar " << bar;
        }
    }
    EXPECT_NE(kept.at(1), kept.at(2));
}

namespace {

// The variables kernels write over an EMA of a candle source that publishes
// its closes as layoutOnBar says (a map alone on some bars): the EMA's double
// less a level, and whether the EMA crosses over it, bar by bar, kept from
// bar to bar, under the debug trace, or each bar on a service and scratch of
// its own.
QList<QCborValue> emaAmidKernelsBars(EmaRun run)
{
    RuntimeHarness harness;
    qsizetype bar = 0;
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    evaluator.add({QStringLiteral("market.get_ohlcv")}, [&](const BlueprintRuntimeNodeCall &call) {
        return candlesLaidOut(call, layoutOnBar.at(bar % layoutOnBar.size()), bar);
    });
    const QList<BlueprintNodeInstance> nodes{
        node("n_ohlcv", "market.get_ohlcv"),
        node("n_ema", "indicator.ema", {{QStringLiteral("period"), 7}}),
        node("n_double", "math.expression", {{QStringLiteral("expression"), QStringLiteral("a * 2 - 107")}}),
        node("n_cross", "logic.cross_over"),
        node("n_set", "state.var_set", {{QStringLiteral("key"), QStringLiteral("doubled")}}),
        node("n_set_cross", "state.var_set", {{QStringLiteral("key"), QStringLiteral("crossed")}}),
    };
    const QList<BlueprintConnection> connections{
        data("d0", "n_ohlcv", "close", "n_ema", "series"), data("d1", "n_ema", "value", "n_double", "a"),
        data("d2", "n_ema", "value", "n_cross", "a"),      data("d3", "n_double", "value", "n_cross", "b"),
        data("d4", "n_double", "value", "n_set", "value"), data("d5", "n_cross", "result", "n_set_cross", "value"),
    };
    const CompiledBlueprintPtr plan = uncompiledPlan(QStringLiteral("amid"), nodes, connections);
    return variablesBarByBar(run, harness, evaluator, plan, bar, {"var.doubled", "var.crossed"});
}

} // namespace

// An EMA read for its newest number alone among the kernels that read it:
// bar by bar the kernels after it write what every node run in its place by
// its handler writes, and what a plan prepared anew writes, also on the bars
// its source publishes no series, its closes in another place, or under
// other name texts.
TEST(BlueprintRuntimeTickPrepass, IndicatorsAmidKernelsGiveWhatEveryNodeInItsPlaceGives)
{
    const QList<QCborValue> kept = emaAmidKernelsBars(EmaRun::kept);
    for (const EmaRun reference : {EmaRun::traced, EmaRun::freshPerBar}) {
        const QList<QCborValue> expected = emaAmidKernelsBars(reference);
        ASSERT_EQ(kept.size(), expected.size());
        for (qsizetype at = 0; at < kept.size(); ++at) {
            EXPECT_EQ(kept.at(at).toDiagnosticNotation().toStdString(),
                      expected.at(at).toDiagnosticNotation().toStdString())
                << "bar " << at / 2 << (at % 2 ? " crossed" : " doubled")
                << (reference == EmaRun::traced ? ", traced" : ", fresh");
        }
    }
    // The EMA's double is a number on every bar and moves with the closes; the cross fires on some bar.
    EXPECT_TRUE(kept.at(0).isDouble());
    EXPECT_NE(kept.at(2), kept.at(4));
    EXPECT_TRUE(kept.contains(QCborValue(true)));
}

// An indicator read for its newest values hands its outputs over as its
// published numbers, and makes its map at once while a reader takes the map
// bar after bar: whichever way, a reader finds the map, or the number, a plan
// prepared anew each bar gives, on bars that take the map once, twice in a
// row, and for a stretch, and on the bars after them.
TEST(BlueprintRuntimeTickPrepass, NewestValuesReadAsMapsOrNumbersGiveWhatTheirInputsMapGives)
{
    const QSet<qsizetype> mapBars{2, 5, 6, 9, 10, 11, 12, 13, 17};
    const QList<PublishedLayout> closesAlone{{{QStringLiteral("open"), QStringLiteral("close")}}};
    const QList<QCborValue> kept = emaReadBars(EmaRun::kept, closesAlone, mapBars);
    const QList<QCborValue> fresh = emaReadBars(EmaRun::freshPerBar, closesAlone, mapBars);
    ASSERT_EQ(kept.size(), fresh.size());
    for (qsizetype bar = 0; bar < kept.size(); ++bar) {
        EXPECT_EQ(kept.at(bar).toDiagnosticNotation().toStdString(), fresh.at(bar).toDiagnosticNotation().toStdString())
            << "bar " << bar;
        EXPECT_EQ(kept.at(bar).isMap(), mapBars.contains(bar)) << "bar " << bar;
    }
}

// The refreshes after the event flow leave out the runs whose slots keep,
// from an earlier bar, the outputs their evaluation gives (worked out again
// whenever a slot starts or stops keeping them): the plot reading the kept
// risk node is drawn as when every node is evaluated on every bar, and as
// when no bar keeps anything from the one before.
TEST(BlueprintRuntimeTickPrepass, RefreshesLeaveOutOnlyRunsThatKeepTheirOutputs)
{
    const QStringList kept = refreshedPlotBars(false, false);
    EXPECT_EQ(kept, refreshedPlotBars(true, false));
    EXPECT_EQ(kept, refreshedPlotBars(false, true));
    ASSERT_EQ(kept.size(), 12);
    // A watched bar draws the plot after the flow (unsuppressed); an unwatched one does not.
    EXPECT_TRUE(kept.at(3).contains(u"n_plot/null/")) << kept.at(3).toStdString();
    EXPECT_EQ(kept.at(5), QStringLiteral("5:"));
}

namespace {

// Triggers and written values of 24 bars: the first plan's until bar 8, the
// second's after, in one storage or (with `scratchPerBar`) one per bar.
EdgeBars edgeBarsAcrossPlans(const CompiledBlueprintPtr &first, const CompiledBlueprintPtr &second,
                             BlueprintRuntimeService &service, bool scratchPerBar)
{
    std::optional<BlueprintRuntimeTickScratch> scratch;
    BlueprintRuntimeState state;
    EdgeBars bars;
    for (int bar = 0; bar < 24; ++bar) {
        if (!scratch || scratchPerBar)
            scratch.emplace();
        bars.run(service, bar < 8 ? first : second, state, bar, false, *scratch);
    }
    return bars;
}

} // namespace

// The steps a prepass leaves out are picked by the slots of the plan it
// runs: storage that ran another plan, whose nodes took other slots, leaves
// out the same steps (and its readers find the same outputs) as storage
// that keeps nothing from bar to bar.
TEST(BlueprintRuntimeTickPrepass, LeftOutStepsFollowThePlanThatRuns)
{
    RuntimeHarness harness;
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart});
    const QList<QList<int>> orders{{0, 1, 2}, {2, 0, 1}, {1, 2, 0}, {3, 4, 0, 1, 2}, {4, 3, 2, 1, 0}};
    for (qsizetype i = 0; i < orders.size(); ++i) {
        for (qsizetype j = 0; j < orders.size(); ++j) {
            const CompiledBlueprintPtr first = edgePlanListed(orders.at(i));
            const CompiledBlueprintPtr second = edgePlanListed(orders.at(j));
            const EdgeBars kept = edgeBarsAcrossPlans(first, second, service, false);
            const EdgeBars fresh = edgeBarsAcrossPlans(first, second, service, true);
            EXPECT_EQ(kept.triggers, fresh.triggers) << i << ' ' << j;
            EXPECT_EQ(kept.written, fresh.written) << i << ' ' << j;
            ASSERT_EQ(kept.written.size(), 24);
            // A setter listed before the edge reads it before its place: nothing then.
            for (qsizetype bar = 0; bar < kept.written.size(); ++bar) {
                const QList<int> &order = orders.at(bar < 8 ? i : j);
                const bool setAfterEdge = order.indexOf(2) > order.indexOf(1);
                EXPECT_EQ(kept.written.at(bar), setAfterEdge ? QCborValue(false) : QCborValue(nullptr))
                    << bar << ' ' << i << ' ' << j;
            }
        }
    }
}

namespace {

// What bars of the ordered-sources plan left: per bar the variables written
// (or the error that ended the tick).
using OrderedBars = QList<QCborValue>;

// A candle source and a variable "x" feed an EMA, a formula over a rounding
// of "x" (which fails on an infinite "x", ending the tick), a cross, an or,
// a not and a choice; each result is written to a variable. With
// `readersFirst` every reader stands before its sources in the prepass
// order, so on each bar it finds no outputs of them yet (their slots hold
// the last bar's ports); else after them. `trace` evaluates every node on
// its inputs map in its place.
OrderedBars orderedSourceBars(bool readersFirst, bool trace)
{
    RuntimeHarness harness;
    qsizetype bar = 0;
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    evaluator.add({QStringLiteral("market.get_ohlcv")}, [&bar](const BlueprintRuntimeNodeCall &call) {
        return candleOutputs(call, bar, 0.0, bar % 3 == 2 ? Closes::inMap : Closes::published);
    });
    QList<BlueprintNodeInstance> sources;
    QList<BlueprintNodeInstance> readers;
    QList<BlueprintConnection> connections;
    const auto node = [](QList<BlueprintNodeInstance> &into, const QString &id, const char *type,
                         QCborMap params = {}) {
        into.append(BlueprintNodeInstance(id, QLatin1String(type), {}, {}, params));
    };
    const auto connect = [&connections](const QString &from, const char *fromPort, const QString &to,
                                        const char *toPort) {
        connections.append(BlueprintConnection(QStringLiteral("d%1").arg(connections.size()), from,
                                               QLatin1String(fromPort), to, QLatin1String(toPort),
                                               BlueprintFlowKind::data));
    };
    const auto formula = [](const char *text) {
        return QCborMap{{QStringLiteral("expression"), QLatin1String(text)}, {QStringLiteral("variableCount"), 1}};
    };
    node(sources, QStringLiteral("n_candles"), "market.get_ohlcv");
    node(sources, QStringLiteral("n_x"), "state.var_get", {{QStringLiteral("key"), QStringLiteral("x")}});
    node(sources, QStringLiteral("n_round"), "tool.round");
    connect(QStringLiteral("n_x"), "value", QStringLiteral("n_round"), "value");
    node(sources, QStringLiteral("n_ema"), "indicator.ema", {{QStringLiteral("period"), 3}});
    connect(QStringLiteral("n_candles"), "close", QStringLiteral("n_ema"), "series");
    node(sources, QStringLiteral("n_big"), "bool.expression", formula("a > 1"));
    connect(QStringLiteral("n_round"), "value", QStringLiteral("n_big"), "a");
    // The readers, each of the sources above (a reader of a reader is a reader too).
    node(readers, QStringLiteral("r_ema_again"), "indicator.ema", {{QStringLiteral("period"), 4}});
    connect(QStringLiteral("n_candles"), "close", QStringLiteral("r_ema_again"), "series");
    node(readers, QStringLiteral("r_ema"), "tool.number_expr", formula("a"));
    connect(QStringLiteral("n_ema"), "value", QStringLiteral("r_ema"), "a");
    node(readers, QStringLiteral("r_cross"), "logic.cross_over");
    connect(QStringLiteral("n_ema"), "value", QStringLiteral("r_cross"), "a");
    connect(QStringLiteral("n_round"), "value", QStringLiteral("r_cross"), "b");
    node(readers, QStringLiteral("r_or"), "logic.boolean_or");
    connect(QStringLiteral("n_big"), "result", QStringLiteral("r_or"), "a");
    connect(QStringLiteral("r_cross"), "result", QStringLiteral("r_or"), "b");
    node(readers, QStringLiteral("r_not"), "logic.boolean_not");
    connect(QStringLiteral("n_big"), "result", QStringLiteral("r_not"), "value");
    // A reader by port without a kernel.
    node(readers, QStringLiteral("r_cmp"), "logic.compare", {{QStringLiteral("operator"), QStringLiteral(">=")}});
    connect(QStringLiteral("n_round"), "value", QStringLiteral("r_cmp"), "left");
    connect(QStringLiteral("n_x"), "value", QStringLiteral("r_cmp"), "right");
    node(readers, QStringLiteral("r_pick"), "logic.select_value");
    connect(QStringLiteral("r_not"), "result", QStringLiteral("r_pick"), "condition");
    connect(QStringLiteral("n_round"), "value", QStringLiteral("r_pick"), "trueValue");
    connect(QStringLiteral("r_ema"), "value", QStringLiteral("r_pick"), "falseValue");
    // The variables come last, after all they read.
    QList<BlueprintNodeInstance> setters;
    node(setters, QStringLiteral("r_ema_value"), "tool.number_expr", formula("a"));
    connect(QStringLiteral("r_ema_again"), "value", QStringLiteral("r_ema_value"), "a");
    QStringList keys;
    for (const char *reader : {"r_ema", "r_cross", "r_or", "r_not", "r_pick", "n_big", "r_ema_value", "r_cmp"}) {
        const QString id = QLatin1String(reader);
        keys.append(id);
        node(setters, QStringLiteral("set_") + id, "state.var_set", {{QStringLiteral("key"), id}});
        connect(id, id.startsWith(u"r_ema") ? "value" : "result", QStringLiteral("set_") + id, "value");
    }
    QList<BlueprintNodeInstance> nodes = readersFirst ? readers : sources;
    if (readersFirst) {
        // The readers in reverse, so a reader of a reader stands before it too.
        std::reverse(nodes.begin(), nodes.end());
        nodes.append(sources);
    } else {
        nodes.append(readers);
    }
    nodes.append(setters);
    const CompiledBlueprintPtr plan = uncompiledPlan(
        BlueprintDocument(QStringLiteral("bp_ordered"), QStringLiteral("ordered"), QStringLiteral("1.0.0"), 1, nodes,
                          connections, {}));
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart, .evaluator = evaluator});
    BlueprintRuntimeTickScratch scratch;
    BlueprintRuntimeState state;
    const double xOnBar[] = {0.4, 1.6, 2.2, std::numeric_limits<double>::infinity(), 0.7, 3.1, 1.2, 0.2, 5.0};
    OrderedBars bars;
    for (bar = 0; bar < qsizetype(std::size(xOnBar)); ++bar) {
        state.insert(QStringLiteral("var.x"), xOnBar[bar]);
        try {
            runMinuteBar(service, plan, trace, state, bar, scratch, bar % 2 == 0);
        } catch (const std::exception &error) {
            bars.append(QString::fromUtf8(error.what()));
            continue;
        }
        QCborMap written;
        for (const QString &key : std::as_const(keys))
            written.insert(key, state.value(QStringLiteral("var.") + key));
        bars.append(written);
    }
    return bars;
}

} // namespace

// A step whose sources all ran before it takes their outputs without looking
// whether they have any: bar by bar its readers find what evaluating every
// node on its inputs map in its place gives, whether they stand after their
// sources or before them (then finding none this bar, though the slots hold
// the last bar's ports), also across a bar whose source fails and ends the
// tick, with the chart watching on some bars and not on others.
TEST(BlueprintRuntimeTickPrepass, StepsReadTheirSourcesOnlyOnceTheseRanThisBar)
{
    for (const bool readersFirst : {false, true}) {
        SCOPED_TRACE(readersFirst);
        const OrderedBars fast = orderedSourceBars(readersFirst, false);
        const OrderedBars mapped = orderedSourceBars(readersFirst, true);
        ASSERT_EQ(fast.size(), mapped.size());
        for (qsizetype bar = 0; bar < fast.size(); ++bar) {
            EXPECT_EQ(fast.at(bar).toDiagnosticNotation().toStdString(),
                      mapped.at(bar).toDiagnosticNotation().toStdString())
                << "bar " << bar;
        }
        // The infinite "x" ends its tick on either path.
        EXPECT_TRUE(fast.at(3).isString());
    }
}

namespace {

// What a price source gives on each bar: a number it publishes (which the
// kernels take), one only in its outputs map, a text, or a map holding the
// number: on all but the first the kernels reading it decline and their
// handlers run, mid-graph.
const QList<QCborValue>
    pricesOfBars{2.5, 1.0, QStringLiteral("abc"), 4.0, QCborMap{{QStringLiteral("value"), 4.5}}, 1.5, 3.5, 3.5};
bool publishesPriceOnBar(qsizetype bar)
{
    return bar % 3 == 0;
}

// The variables a chain of pure kernel nodes over the price writes, bar by
// bar (`trace`: every node run in its place by its handler). The pure nodes
// wait for their first read; the first writer is placed before the chain.
QList<QCborValue> chainBars(bool trace, bool chartWatching)
{
    RuntimeHarness harness;
    qsizetype bar = 0;
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    evaluator.add({QStringLiteral("market.last_price")}, [&bar](const BlueprintRuntimeNodeCall &call) {
        const QCborValue price = pricesOfBars.at(bar);
        if (!publishesPriceOnBar(bar) || !call.typedOutputs || !price.isDouble())
            return QCborMap{{QStringLiteral("price"), price}};
        call.typedOutputs->setNumber(QStringLiteral("price"), price.toDouble());
        call.typedOutputs->setOutputsAreScalars();
        return QCborMap();
    });
    const QList<BlueprintNodeInstance> nodes{
        node("n_price", "market.last_price"),
        node("n_double", "math.expression", {{QStringLiteral("expression"), QStringLiteral("a * 2")}}),
        node("n_cond", "bool.expression", {{QStringLiteral("expression"), QStringLiteral("a > 6 or b < 2")}}),
        node("n_not", "logic.boolean_not"),
        node("n_or", "logic.boolean_or"),
        node("n_pick", "logic.select_value"),
        node("n_set", "state.var_set", {{QStringLiteral("key"), QStringLiteral("picked")}}),
        node("n_set_flag", "state.var_set", {{QStringLiteral("key"), QStringLiteral("flag")}}),
    };
    const QList<BlueprintConnection> connections{
        data("d1", "n_price", "price", "n_double", "a"),
        data("d2", "n_double", "value", "n_cond", "a"),
        data("d3", "n_price", "price", "n_cond", "b"),
        data("d4", "n_cond", "result", "n_not", "value"),
        data("d5", "n_not", "result", "n_or", "a"),
        data("d6", "n_cond", "result", "n_or", "b"),
        data("d7", "n_cond", "result", "n_pick", "condition"),
        data("d8", "n_double", "value", "n_pick", "trueValue"),
        data("d9", "n_price", "price", "n_pick", "falseValue"),
        data("d10", "n_pick", "result", "n_set", "value"),
        data("d11", "n_or", "result", "n_set_flag", "value"),
    };
    const CompiledBlueprintPtr plan = uncompiledPlan(QStringLiteral("chain"), nodes, connections);
    BlueprintRuntimeService service({.trading = harness.trading, .chart = harness.chart, .evaluator = evaluator});
    BlueprintRuntimeTickScratch scratch;
    BlueprintRuntimeState state;
    QList<QCborValue> written;
    for (bar = 0; bar < pricesOfBars.size(); ++bar) {
        service.executeBacktestInPlace(plan, trace, state,
                                       {.nowMs = firstBar + bar * 60'000,
                                        .chartWatching = chartWatching,
                                        .scratch = &scratch});
        for (const char *key : {"var.picked", "var.flag"})
            written.append(state.value(QString::fromLatin1(key)));
    }
    return written;
}

} // namespace

// Pure nodes run where their first read asks, over kernels that take the
// sources' published numbers or decline to their handlers mid-graph, give
// what every node run in its place by its handler gives, bar after bar.
TEST(BlueprintRuntimeTickPrepass, ChainsThatFallBackToTheirHandlersGiveWhatEveryNodeInItsPlaceGives)
{
    for (const bool chartWatching : {false, true}) {
        const QList<QCborValue> inPlace = chainBars(true, chartWatching);
        EXPECT_EQ(chainBars(false, chartWatching), inPlace) << chartWatching;
        // The chain gave something on every bar: a number picked, a flag set.
        for (qsizetype at = 0; at < inPlace.size(); at += 2) {
            EXPECT_FALSE(inPlace.at(at).isUndefined()) << at;
            EXPECT_TRUE(inPlace.at(at + 1).isBool()) << at;
        }
    }
}

// One storage serving the ticks of two runs in turns: a counter made of
// kernels (a variable read, one added, written back) counts each run's own
// bars in its own state, as when each run has storage of its own.
TEST(BlueprintRuntimeTickPrepass, KernelsReadAndWriteTheStateOfTheirOwnTick)
{
    RuntimeHarness harness;
    BlueprintRuntimeService service(
        {.trading = harness.trading, .chart = harness.chart, .evaluator = BlueprintRuntimeNodeEvaluator::standard()});
    const QList<BlueprintNodeInstance> nodes{
        BlueprintNodeInstance(u"n_get"_s, u"state.var_get"_s, {}, {}, {{u"key"_s, u"count"_s}}),
        BlueprintNodeInstance(u"n_add"_s, u"tool.number_expr"_s, {}, {},
                              {{u"expression"_s, u"a + 1"_s}, {u"variableCount"_s, 1}}),
        BlueprintNodeInstance(u"n_set"_s, u"state.var_set"_s, {}, {}, {{u"key"_s, u"count"_s}}),
    };
    const QList<BlueprintConnection> connections{BlueprintConnection(u"d0"_s, u"n_get"_s, u"value"_s, u"n_add"_s,
                                                                     u"a"_s, BlueprintFlowKind::data),
                                                 BlueprintConnection(u"d1"_s, u"n_add"_s, u"value"_s, u"n_set"_s,
                                                                     u"value"_s, BlueprintFlowKind::data)};
    const CompiledBlueprintPtr plan = uncompiledPlan(u"counter"_s, nodes, connections);
    BlueprintRuntimeTickScratch scratch;
    BlueprintRuntimeState first;
    BlueprintRuntimeState second;
    first.insert(u"var.count"_s, 0.0);
    second.insert(u"var.count"_s, 100.0);
    // Three bars of the first run, then the two in turns: the kernels run from the second bar of each.
    const QList<int> runOfBar{0, 0, 0, 1, 1, 0, 1, 0, 1, 1};
    for (qsizetype bar = 0; bar < runOfBar.size(); ++bar) {
        BlueprintRuntimeState &state = runOfBar.at(bar) == 0 ? first : second;
        service.executeBacktestInPlace(plan, false, state,
                                       {.nowMs = firstBar + bar * 60'000, .chartWatching = false, .scratch = &scratch});
    }
    EXPECT_EQ(first.value(u"var.count"_s), QCborValue(5.0));
    EXPECT_EQ(second.value(u"var.count"_s), QCborValue(105.0));
}
