#include "tests/strategy/runtime_test_support.h"
#include "tests/support/task_runner.h"

using testing_support::runTask;

namespace {

const qint64 firstBar = 1'700'000'040'000; // a minute boundary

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
    const CompiledBlueprintPtr plan = uncompiledPlan(BlueprintDocument(QStringLiteral("bp_order"),
                                                                       QStringLiteral("order"), QStringLiteral("1.0.0"),
                                                                       1, nodes, connections, {}));
    BlueprintRuntimeTickScratch scratch;
    BlueprintRuntimeState state;
    PrepassRun run;
    for (int bar = 0; bar < 3; ++bar) {
        BlueprintRuntimeExecuteResult result = service.executeBacktestOnce(plan, trace, state,
                                                                           {.nowMs = firstBar + bar * 60'000,
                                                                            .chartWatching = chartWatching,
                                                                            .scratch = &scratch});
        state = std::move(result.nextRuntimeState);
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
