#include "core/i18n/translation.h"
#include "strategy/backtest/blueprint_backtest_isolate_service.h"
#include "strategy/backtest/blueprint_backtest_replay.h"
#include "strategy/backtest/blueprint_backtest_running_stats.h"
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/model/blueprint_runtime_state_names.h"
#include "strategy/mounts/blueprint_mount_binding.h"
#include "strategy/runtime/blueprint_runtime_service.h"
#include "strategy/runtime/blueprint_runtime_simulated_trading.h"
#include "strategy/scene/blueprint_runtime_chart_node_builder.h"
#include "strategy/templates/blueprint_template_library.h"

#include "tests/strategy/backtest_candles.h"
#include "tests/strategy/runtime_test_support.h"
#include "tests/support/task_runner.h"

#include <QCryptographicHash>

#include <functional>

using testing_support::runTask;

namespace {

QString orderHash(const QList<BlueprintRuntimeExecuteResult> &results)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const BlueprintRuntimeExecuteResult &result : results) {
        for (const BlueprintRuntimeOrderIntent &intent : result.orderIntents) {
            hash.addData(QStringLiteral("%1|%2|%3|%4|%5|%6\n")
                             .arg(result.barIndex)
                             .arg(intent.side, intent.status)
                             .arg(intent.qty, 0, 'g', 12)
                             .arg(intent.fillPrice, 0, 'g', 12)
                             .arg(intent.fee, 0, 'g', 12)
                             .toUtf8());
        }
    }
    return QString::fromLatin1(hash.result().toHex().left(16));
}

// The whole state as bytes, so that two states compare bit for bit.
QByteArray stateBytes(const BlueprintRuntimeState &state)
{
    return QCborValue(state.toJson()).toCbor();
}

// A runtime with the simulated exchange and the chart nodes, as a backtest has.
std::unique_ptr<BlueprintRuntimeService> backtestRuntime()
{
    return std::make_unique<BlueprintRuntimeService>(
        BlueprintRuntimeService::Options{.trading = std::make_shared<BlueprintRuntimeSimulatedTrading>(),
                                         .chart = std::make_shared<BlueprintRuntimeChartNodeBuilder>()});
}

} // namespace

TEST(BlueprintBacktestReplayTemplates, EachBuiltInReplaysInTheWorker)
{
    useEnglishTexts();
    const BacktestCandles candles(600);
    // Trades, wins (win rate = wins / trades), final equity, maximum drawdown %, order-list hash.
    struct Expected {
        qint64 trades = -1, wins = -1;
        double equity = 0, drawdownPct = 0;
        QString orderHash;
    };
    const QHash<QString, Expected> expectations = {
        {QStringLiteral("tpl_demo_grid_trading"), {3, 1, 593.734052, 51.398367, QStringLiteral("15882711ddaf6ac6")}},
        {QStringLiteral("tpl_simple_trend_trading"), {0, 0, 998.073591, 2.347229, QStringLiteral("0fc4fe861971d44d")}},
        {QStringLiteral("tpl_demo_martingale"), {4, 4, 1003.835042, 4.306997, QStringLiteral("70ba4dee531c74f0")}},
        {QStringLiteral("tpl_range_oscillation_trading"),
         {3, 1, 980.575811, 2.056575, QStringLiteral("bf8d9eee83c7fd7a")}},
        {QStringLiteral("tpl_breakout_trading"), {8, 4, 1006.793695, 0.695366, QStringLiteral("544095a64b24f05d")}},
    };
    ASSERT_EQ(BlueprintTemplateLibrary::builtIns().size(), expectations.size());
    BlueprintBacktestIsolateService service;
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        SCOPED_TRACE(builtIn.id.toStdString());
        BlueprintBacktestReplayRequest request;
        request.compiled = *compileBlueprint(builtIn.build());
        request.runtimeSeed = candles.runtimeSeed();
        request.timeline = candles.timeline;
        request.replayBars = candles.timeline.size();
        request.emitProgress = true;
        request.progressChunkBars = 50;
        QList<BlueprintRuntimeExecuteResult> results;
        const BlueprintBacktestReplayResponse response = runTask(
            service.runReplay(request, [&](const BlueprintBacktestReplayProgress &progress) {
                results.append(progress.results);
            }));
        const QCborMap &stats = response.finalRuntimeState;
        const Expected &expected = expectations.value(builtIn.id);
        const qint64 wins = stats.value(QStringLiteral("stats.winTrades")).toInteger();
        const qint64 losses = stats.value(QStringLiteral("stats.lossTrades")).toInteger();
        EXPECT_EQ(wins + losses, expected.trades);
        EXPECT_EQ(wins, expected.wins);
        EXPECT_NEAR(stats.value(QStringLiteral("stats.equity")).toDouble(), expected.equity, 1e-5);
        EXPECT_NEAR(stats.value(QStringLiteral("stats.maxDrawdownPct")).toDouble(), expected.drawdownPct, 1e-5);
        EXPECT_EQ(orderHash(results), expected.orderHash);
    }
}

// What a run prepares of its plan and takes from the last run's is made from
// that plan alone: runs in the worker of one plan with other parameters, of
// another blueprint, and of one stopped half-way between them each give
// what the same plan gave before.
TEST(BlueprintBacktestReplayTemplates, RunsOfOtherPlansInBetweenLeaveARunAsItWas)
{
    useEnglishTexts();
    const BacktestCandles candles(500);
    const BlueprintDocument trend =
        BlueprintTemplateLibrary::builtIn(QStringLiteral("tpl_simple_trend_trading"))->build();
    const auto planWithFastPeriod = [&trend](int period) {
        BlueprintTradeMount mount;
        mount.parameterValues.insert(QStringLiteral("n_trend_ema_fast::period"), period);
        const QList<QCborMap> maps = BlueprintMountBinding::projectParameterMapsWithMountValues(trend.metadata(),
                                                                                                mount);
        return BlueprintMountBinding::compileWithParameters(trend, maps, trend.metadata(), BlueprintCompilerService())
            .compiled;
    };
    const CompiledBlueprintPtr fast9 = planWithFastPeriod(9);
    const CompiledBlueprintPtr fast30 = planWithFastPeriod(30);
    const CompiledBlueprintPtr grid = compileBlueprint(
        BlueprintTemplateLibrary::builtIn(QStringLiteral("tpl_demo_grid_trading"))->build());
    ASSERT_TRUE(fast9 && fast30 && grid);
    BlueprintBacktestIsolateService service;
    // The digest of the run's final state and its orders; a stop after the first message gives none.
    const auto run = [&](const CompiledBlueprintPtr &plan, bool stopHalfWay = false) {
        BlueprintBacktestReplayRequest request;
        request.compiled = *plan;
        request.runtimeSeed = candles.runtimeSeed();
        request.timeline = candles.timeline;
        request.replayBars = candles.timeline.size();
        request.emitProgress = true;
        request.progressChunkBars = candles.timeline.size() / 2;
        // The worker waits after the message, so the stop reaches it before the next bar.
        request.progressFrameDelayMs = stopHalfWay ? 200 : 0;
        QList<BlueprintRuntimeExecuteResult> results;
        try {
            const BlueprintBacktestReplayResponse response = runTask(
                service.runReplay(request, [&](const BlueprintBacktestReplayProgress &progress) {
                    results.append(progress.results);
                    if (stopHalfWay)
                        service.cancelReplay();
                }));
            return QCryptographicHash::hash(stateBytes(BlueprintRuntimeState::fromJson(response.finalRuntimeState)),
                                            QCryptographicHash::Sha256)
                       .toHex()
                   + orderHash(results).toLatin1();
        } catch (const BlueprintBacktestCancelledException &) {
            return QByteArray();
        }
    };
    const QByteArray first9 = run(fast9);
    const QByteArray first30 = run(fast30);
    ASSERT_FALSE(first9.isEmpty());
    EXPECT_NE(first9, first30); // the period reached the run
    EXPECT_NE(run(grid), first9);
    EXPECT_EQ(run(fast9), first9);
    EXPECT_TRUE(run(fast30, true).isEmpty());
    EXPECT_EQ(run(fast9), first9);
    EXPECT_EQ(run(fast30), first30);
}

// Replays of one plan that run at once, their bars interleaved on one
// thread, each give what it gives alone.
TEST(BlueprintBacktestReplayTemplates, InterleavedReplaysOfOnePlanGiveWhatEachGivesAlone)
{
    useEnglishTexts();
    const BacktestCandles candles(400);
    const std::optional<BlueprintTemplate> breakout = BlueprintTemplateLibrary::builtIn(
        QStringLiteral("tpl_breakout_trading"));
    ASSERT_TRUE(breakout);
    BlueprintBacktestReplayRequest request;
    request.compiled = *compileBlueprint(breakout->build());
    request.runtimeSeed = candles.runtimeSeed();
    request.timeline = candles.timeline;
    request.replayBars = candles.timeline.size();
    BlueprintBacktestReplayRequest later = request;
    later.startIndex = 150;

    const BlueprintBacktestReplayResponse aloneFirst = runTask(BlueprintBacktestReplay::run(request));
    const BlueprintBacktestReplayResponse aloneLater = runTask(BlueprintBacktestReplay::run(later));
    ASSERT_FALSE(aloneFirst.results.isEmpty());
    ASSERT_FALSE(aloneLater.results.isEmpty());

    // Each bar is a slice of its own and waits for the event loop, where the other replay's bar runs.
    QList<int> barsRun;
    const auto yielding = [&barsRun](int replay) {
        BlueprintBacktestReplay::Hooks hooks;
        hooks.slice = {};
        hooks.betweenSlices = [&barsRun, replay]() -> QCoro::Task<> {
            barsRun.append(replay);
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        };
        return hooks;
    };
    const auto both =
        [&]() -> QCoro::Task<std::pair<BlueprintBacktestReplayResponse, BlueprintBacktestReplayResponse>> {
        QCoro::Task<BlueprintBacktestReplayResponse> first = BlueprintBacktestReplay::run(request, yielding(1));
        QCoro::Task<BlueprintBacktestReplayResponse> second = BlueprintBacktestReplay::run(later, yielding(2));
        BlueprintBacktestReplayResponse firstResponse = co_await std::move(first);
        co_return std::pair(std::move(firstResponse), co_await std::move(second));
    };
    const auto [interleavedFirst, interleavedLater] = runTask(both());
    ASSERT_LT(barsRun.indexOf(2), barsRun.lastIndexOf(1));
    EXPECT_EQ(interleavedFirst.finalRuntimeState, aloneFirst.finalRuntimeState);
    EXPECT_EQ(interleavedLater.finalRuntimeState, aloneLater.finalRuntimeState);
    EXPECT_EQ(orderHash(interleavedFirst.results), orderHash(aloneFirst.results));
    EXPECT_EQ(orderHash(interleavedLater.results), orderHash(aloneLater.results));
}

namespace {

// What every bar of a template's backtest gives through a service of the
// given evaluator: its trigger, intents, diagnostics and next state.
QList<BlueprintRuntimeExecuteResult> backtestBars(const CompiledBlueprintPtr &plan, const BacktestCandles &candles,
                                                  BlueprintRuntimeNodeEvaluator evaluator, bool chartWatching)
{
    BlueprintRuntimeService service({.trading = std::make_shared<BlueprintRuntimeSimulatedTrading>(),
                                     .chart = std::make_shared<BlueprintRuntimeChartNodeBuilder>(),
                                     .evaluator = std::move(evaluator)});
    BlueprintRuntimeTickScratch scratch;
    BlueprintRuntimeState state = BlueprintRuntimeState::fromJson(candles.runtimeSeed());
    QList<BlueprintRuntimeExecuteResult> results;
    for (qsizetype index = 0; index < candles.timeline.size(); ++index) {
        state.insert(BlueprintRuntimeStateNames::backtestIndex, index);
        BlueprintRuntimeExecuteResult result = service.executeBacktestOnce(plan, false, std::move(state),
                                                                           {.nowMs = candles.timeline.at(index),
                                                                            .chartWatching = chartWatching,
                                                                            .scratch = &scratch});
        state = result.nextRuntimeState;
        BlueprintBacktestRunningStats::updateRealtimeBacktestStats(state);
        results.append(std::move(result));
    }
    return results;
}

} // namespace

// The risk refresh after the event flow hands out the outputs a risk node
// made this bar where its inputs did not change since: every bar of every
// built-in gives what evaluating each such node again gives, with and
// without a chart watching.
TEST(BlueprintBacktestReplayTemplates, RiskNodesKeptThroughTheRefreshGiveWhatAnEvaluationGives)
{
    useEnglishTexts();
    const BacktestCandles candles(400);
    QStringList riskIds;
    for (const BlueprintNodeSchemaPtr &schema : BlueprintNodeCatalog::instance().schemas()) {
        if (schema->isRiskNode)
            riskIds.append(schema->id);
    }
    ASSERT_FALSE(riskIds.isEmpty());
    // The standard risk nodes, counted; kept or evaluated again by the refresh.
    const auto counted = [&riskIds](qsizetype &evaluations, bool keptThroughRefresh) {
        const BlueprintRuntimeNodeEvaluator standard = BlueprintRuntimeNodeEvaluator::standard();
        BlueprintRuntimeNodeEvaluator evaluator = standard;
        for (const QString &id : riskIds) {
            const BlueprintRuntimeNodeEvaluator::Dispatch dispatch = standard.resolve(id);
            const BlueprintRuntimeNodeHandler handler = *dispatch.handler;
            evaluator.add(
                {id},
                [handler, &evaluations](const BlueprintRuntimeNodeCall &call) {
                    ++evaluations;
                    return handler(call);
                },
                BlueprintRuntimeNodeEvaluator::InputUse::byPort,
                dispatch.preparer ? *dispatch.preparer : BlueprintRuntimeNodePreparer());
        }
        evaluator.setInputsAlone(riskIds, keptThroughRefresh);
        return evaluator;
    };
    qsizetype intents = 0, keptEvaluations = 0, evaluations = 0;
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        const CompiledBlueprintPtr plan = compileBlueprint(builtIn.build());
        for (const bool chartWatching : {false, true}) {
            SCOPED_TRACE(builtIn.id.toStdString() + (chartWatching ? " chart" : ""));
            const QList<BlueprintRuntimeExecuteResult> kept = backtestBars(plan, candles,
                                                                           counted(keptEvaluations, true),
                                                                           chartWatching);
            const QList<BlueprintRuntimeExecuteResult> evaluated = backtestBars(plan, candles,
                                                                                counted(evaluations, false),
                                                                                chartWatching);
            ASSERT_EQ(kept.size(), evaluated.size());
            for (qsizetype bar = 0; bar < kept.size(); ++bar) {
                SCOPED_TRACE(bar);
                intents += kept.at(bar).orderIntents.size();
                ASSERT_EQ(kept.at(bar).trigger, evaluated.at(bar).trigger);
                ASSERT_EQ(kept.at(bar).orderIntents, evaluated.at(bar).orderIntents);
                ASSERT_EQ(kept.at(bar).diagnostics, evaluated.at(bar).diagnostics);
                ASSERT_EQ(kept.at(bar).nextRuntimeState, evaluated.at(bar).nextRuntimeState);
            }
        }
    }
    EXPECT_GT(intents, 0);
    EXPECT_LT(keptEvaluations, evaluations);
}

// Chart nodes read their ports one by one where their sources left them (no
// inputs map made): every bar of every built-in with a chart watching gives
// the same scene, state and results as when each chart node is handed its
// whole inputs map.
TEST(BlueprintBacktestReplayTemplates, ChartNodesReadByPortDrawWhatTheirInputsMapsDraw)
{
    useEnglishTexts();
    const BacktestCandles candles(400);
    const BlueprintRuntimeNodeEvaluator standard = BlueprintRuntimeNodeEvaluator::standard();
    BlueprintRuntimeNodeEvaluator byMap = standard;
    qsizetype readByPort = 0;
    for (const QString &id : BlueprintRuntimeNodeEvaluator::chartSchemaIds()) {
        const BlueprintRuntimeNodeEvaluator::Dispatch dispatch = standard.resolve(id);
        ASSERT_TRUE(dispatch.handler) << id.toStdString();
        readByPort += dispatch.readsByPort ? 1 : 0;
        byMap.add({id}, *dispatch.handler, BlueprintRuntimeNodeEvaluator::InputUse::map,
                  dispatch.preparer ? *dispatch.preparer : BlueprintRuntimeNodePreparer());
        if (dispatch.inputsAlone)
            byMap.setInputsAlone({id});
        if (dispatch.outputsAloneWithoutEvent)
            byMap.setOutputsAloneWithoutEvent({id});
        ASSERT_FALSE(dispatch.kernel) << id.toStdString();
    }
    EXPECT_GE(readByPort, 10);
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        SCOPED_TRACE(builtIn.id.toStdString());
        const CompiledBlueprintPtr plan = compileBlueprint(builtIn.build());
        const QList<BlueprintRuntimeExecuteResult> byPort = backtestBars(plan, candles, standard, true);
        const QList<BlueprintRuntimeExecuteResult> mapped = backtestBars(plan, candles, byMap, true);
        ASSERT_EQ(byPort.size(), mapped.size());
        ASSERT_TRUE(byPort.last().nextRuntimeState.contains(QStringLiteral("chart.visual.scene")));
        for (qsizetype bar = 0; bar < byPort.size(); ++bar) {
            SCOPED_TRACE(bar);
            ASSERT_EQ(byPort.at(bar).trigger, mapped.at(bar).trigger);
            ASSERT_EQ(byPort.at(bar).orderIntents, mapped.at(bar).orderIntents);
            ASSERT_EQ(byPort.at(bar).diagnostics, mapped.at(bar).diagnostics);
            ASSERT_EQ(byPort.at(bar).nextRuntimeState, mapped.at(bar).nextRuntimeState);
        }
    }
}

// Intent collection tries the place an order or function node's outputs held
// "intent" last: every bar of every built-in gives the same intents when each
// evaluation of such a node gives its keys in another order.
TEST(BlueprintBacktestReplayTemplates, IntentsAreFoundWhereverTheOutputsHoldThem)
{
    useEnglishTexts();
    const BacktestCandles candles(400);
    const BlueprintRuntimeNodeEvaluator standard = BlueprintRuntimeNodeEvaluator::standard();
    BlueprintRuntimeNodeEvaluator shuffled = standard;
    const auto evaluations = std::make_shared<qsizetype>(0);
    for (const BlueprintNodeSchemaPtr &schema : BlueprintNodeCatalog::instance().schemas()) {
        if (schema->category != BlueprintNodeCategory::order && schema->category != BlueprintNodeCategory::function)
            continue;
        const BlueprintRuntimeNodeEvaluator::Dispatch dispatch = standard.resolve(schema->id);
        if (!dispatch.handler || dispatch.asksIndicators)
            continue;
        const BlueprintRuntimeNodeHandler handler = *dispatch.handler;
        using InputUse = BlueprintRuntimeNodeEvaluator::InputUse;
        const InputUse use = dispatch.viewWithMultiPorts ? InputUse::byPortThenMap
                             : dispatch.readsByPort      ? InputUse::byPort
                                                         : InputUse::map;
        shuffled.add(
            {schema->id},
            [handler, evaluations](const BlueprintRuntimeNodeCall &call) {
                const QCborMap outputs = handler(call);
                // Rotated by one more place each evaluation.
                const qsizetype shift = outputs.isEmpty() ? 0 : (*evaluations)++ % outputs.size();
                QCborMap rotated;
                for (qsizetype i = 0; i < outputs.size(); ++i) {
                    const auto at = outputs.constBegin() + (i + shift) % outputs.size();
                    rotated.insert(at.key(), at.value());
                }
                return rotated;
            },
            use, dispatch.preparer ? *dispatch.preparer : BlueprintRuntimeNodePreparer());
        if (dispatch.inputsAlone)
            shuffled.setInputsAlone({schema->id});
    }
    qsizetype intents = 0;
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        SCOPED_TRACE(builtIn.id.toStdString());
        const CompiledBlueprintPtr plan = compileBlueprint(builtIn.build());
        const QList<BlueprintRuntimeExecuteResult> expected = backtestBars(plan, candles, standard, false);
        const QList<BlueprintRuntimeExecuteResult> found = backtestBars(plan, candles, shuffled, false);
        ASSERT_EQ(found.size(), expected.size());
        for (qsizetype bar = 0; bar < found.size(); ++bar) {
            SCOPED_TRACE(bar);
            intents += found.at(bar).orderIntents.size();
            ASSERT_EQ(found.at(bar).orderIntents, expected.at(bar).orderIntents);
        }
    }
    EXPECT_GT(intents, 0);
    EXPECT_GT(*evaluations, 0);
}

// A tick on the run's own state leaves there the state a tick handed a copy
// gives back, and the same result besides: every bar of every built-in,
// with and without a chart watching, bit for bit. The copy handed in stays
// as it was.
TEST(BlueprintBacktestReplayTemplates, ATickInPlaceLeavesTheStateATickOfACopyGivesBack)
{
    useEnglishTexts();
    const BacktestCandles candles(600);
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        const CompiledBlueprintPtr plan = compileBlueprint(builtIn.build());
        for (const bool chartWatching : {false, true}) {
            SCOPED_TRACE(builtIn.id.toStdString() + (chartWatching ? " chart" : ""));
            const auto copied = backtestRuntime(), inPlace = backtestRuntime();
            BlueprintRuntimeTickScratch copiedScratch, inPlaceScratch;
            BlueprintRuntimeState copiedState = BlueprintRuntimeState::fromJson(candles.runtimeSeed());
            BlueprintRuntimeState state = copiedState;
            BlueprintBacktestRunningStats::Tracker copiedStats, stats;
            QList<BlueprintRuntimeExecuteResult> copiedResults, results;
            for (qsizetype index = 0; index < candles.timeline.size(); ++index) {
                const BlueprintRuntimeTickOptions options{.nowMs = candles.timeline.at(index),
                                                          .chartWatching = chartWatching};
                copiedState.insert(BlueprintRuntimeStateNames::backtestIndex, index);
                const QByteArray handedIn = stateBytes(copiedState);
                BlueprintRuntimeTickOptions copiedOptions = options;
                copiedOptions.scratch = &copiedScratch;
                BlueprintRuntimeExecuteResult copiedResult = copied->executeBacktestOnce(plan, false, copiedState,
                                                                                         copiedOptions);
                EXPECT_EQ(stateBytes(copiedState), handedIn);
                copiedState = std::move(copiedResult.nextRuntimeState);
                copiedStats.update(copiedState);

                state.insert(BlueprintRuntimeStateNames::backtestIndex, index);
                BlueprintRuntimeTickOptions inPlaceOptions = options;
                inPlaceOptions.scratch = &inPlaceScratch;
                BlueprintRuntimeExecuteResult result = inPlace->executeBacktestInPlace(plan, false, state,
                                                                                       inPlaceOptions);
                EXPECT_TRUE(result.nextRuntimeState.isEmpty());
                stats.update(state);
                ASSERT_EQ(stateBytes(state), stateBytes(copiedState)) << index;
                EXPECT_EQ(result.trigger, copiedResult.trigger);
                EXPECT_EQ(result.barIndex, copiedResult.barIndex);
                EXPECT_EQ(result.diagnostics.size(), copiedResult.diagnostics.size());
                copiedResults.append(std::move(copiedResult));
                results.append(std::move(result));
            }
            EXPECT_EQ(orderHash(results), orderHash(copiedResults));
        }
    }
}

// A run keeping one result from bar to bar, each tick writing its result
// over the last, reads on every bar the very result a tick making its own
// gives (its diagnostics, orders and numbers, none left from the bar
// before): every bar of every built-in, with the chart hidden or watching.
TEST(BlueprintBacktestReplayTemplates, AResultWrittenOverBarAfterBarIsTheResultATickMakes)
{
    useEnglishTexts();
    const BacktestCandles candles(600);
    qsizetype ordered = 0;
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        const CompiledBlueprintPtr plan = compileBlueprint(builtIn.build());
        for (const bool chartWatching : {false, true}) {
            SCOPED_TRACE(builtIn.id.toStdString() + (chartWatching ? " chart" : ""));
            const auto made = backtestRuntime(), writtenOver = backtestRuntime();
            BlueprintRuntimeTickScratch madeScratch, writtenOverScratch;
            BlueprintRuntimeState madeState = BlueprintRuntimeState::fromJson(candles.runtimeSeed());
            BlueprintRuntimeState state = madeState;
            BlueprintRuntimeExecuteResult kept;
            qsizetype diagnosed = 0;
            for (qsizetype index = 0; index < candles.timeline.size(); ++index) {
                const BlueprintRuntimeTickOptions options{.nowMs = candles.timeline.at(index),
                                                          .chartWatching = chartWatching};
                madeState.insert(BlueprintRuntimeStateNames::backtestIndex, index);
                BlueprintRuntimeTickOptions madeOptions = options;
                madeOptions.scratch = &madeScratch;
                const BlueprintRuntimeExecuteResult result = made->executeBacktestInPlace(plan, false, madeState,
                                                                                          madeOptions);
                state.insert(BlueprintRuntimeStateNames::backtestIndex, index);
                BlueprintRuntimeTickOptions writtenOverOptions = options;
                writtenOverOptions.scratch = &writtenOverScratch;
                writtenOver->executeBacktestInPlace(plan, false, state, writtenOverOptions, kept);
                ASSERT_EQ(kept, result) << index;
                diagnosed += result.diagnostics.isEmpty() ? 0 : 1;
                ordered += result.orderIntents.isEmpty() ? 0 : 1;
            }
            // Bars with diagnostics and without, so the list is written over both ways (orders too, below).
            EXPECT_GT(diagnosed, 0);
            EXPECT_LT(diagnosed, candles.timeline.size());
        }
    }
    EXPECT_GT(ordered, 0);
}

// The traces' timings aside, the result as a tick gives it.
BlueprintRuntimeExecuteResult untimed(BlueprintRuntimeExecuteResult result)
{
    for (BlueprintRuntimeNodeTrace &trace : result.nodeTraces)
        trace.elapsedUs = 0;
    return result;
}

// A run's kept tick begins each bar as a tick made for it: every bar of
// every built-in gives the state and the result ticks made bar by bar give,
// with the chart shown and hidden by turns, the texts switched and back
// mid-run (what the storage keeps for one watching or texts is dropped for
// the other), with the debug trace and without.
TEST(BlueprintBacktestReplayTemplates, AKeptTickGivesWhatATickMadeForEachBarGives)
{
    useEnglishTexts();
    const BacktestCandles candles(360);
    const qsizetype bars = candles.timeline.size();
    qsizetype ordered = 0;
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        const CompiledBlueprintPtr plan = compileBlueprint(builtIn.build());
        for (const bool debugTrace : {false, true}) {
            SCOPED_TRACE(builtIn.id.toStdString() + (debugTrace ? " traced" : ""));
            const auto made = backtestRuntime(), kept = backtestRuntime();
            BlueprintRuntimeTickScratch scratch;
            BlueprintRuntimeState madeState = BlueprintRuntimeState::fromJson(candles.runtimeSeed());
            BlueprintRuntimeState state = madeState;
            BlueprintRuntimeService::BacktestTicks ticks(*kept, plan, debugTrace, state);
            BlueprintRuntimeExecuteResult madeResult, result;
            for (qsizetype index = 0; index < bars; ++index) {
                if (index == bars / 2)
                    Translation::setCurrentLocale(QStringLiteral("zh_CN"));
                else if (index == bars / 2 + 40)
                    useEnglishTexts();
                const bool chartWatching = (index / 50) % 2 == 1;
                madeState.insert(BlueprintRuntimeStateNames::backtestIndex, index);
                made->executeBacktestInPlace(plan, debugTrace, madeState,
                                             {.nowMs = candles.timeline.at(index),
                                              .chartWatching = chartWatching,
                                              .scratch = &scratch},
                                             madeResult);
                state.insert(BlueprintRuntimeStateNames::backtestIndex, index);
                ticks.run(candles.timeline.at(index), chartWatching, result);
                ASSERT_EQ(stateBytes(state), stateBytes(madeState)) << index;
                ASSERT_EQ(untimed(result), untimed(madeResult)) << index;
                ordered += result.orderIntents.isEmpty() ? 0 : 1;
            }
        }
    }
    useEnglishTexts();
    EXPECT_GT(ordered, 0);
}

// A bar run the short way (pure nodes run in the order their first reads
// ask, kernels over published numbers) leaves the state, the trigger and the
// orders that running every node in its place with its handler leaves (the
// debug trace's way), bar after bar of every built-in, with the chart hidden
// or watching.
TEST(BlueprintBacktestReplayTemplates, ABarRunInItsPrepassOrderGivesWhatEveryNodeInItsPlaceGives)
{
    useEnglishTexts();
    const BacktestCandles candles(400);
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        const CompiledBlueprintPtr plan = compileBlueprint(builtIn.build());
        for (const bool chartWatching : {false, true}) {
            SCOPED_TRACE(builtIn.id.toStdString() + (chartWatching ? " chart" : ""));
            const auto ordered = backtestRuntime(), inPlace = backtestRuntime();
            BlueprintRuntimeTickScratch orderedScratch, inPlaceScratch;
            BlueprintRuntimeState orderedState = BlueprintRuntimeState::fromJson(candles.runtimeSeed());
            BlueprintRuntimeState inPlaceState = orderedState;
            QList<BlueprintRuntimeExecuteResult> orderedResults, inPlaceResults;
            for (qsizetype index = 0; index < candles.timeline.size(); ++index) {
                const auto tick = [&](BlueprintRuntimeService &runtime, BlueprintRuntimeState &state,
                                      BlueprintRuntimeTickScratch &scratch, bool trace) {
                    state.insert(BlueprintRuntimeStateNames::backtestIndex, index);
                    return runtime.executeBacktestInPlace(plan, trace, state,
                                                          {.nowMs = candles.timeline.at(index),
                                                           .chartWatching = chartWatching,
                                                           .scratch = &scratch});
                };
                BlueprintRuntimeExecuteResult result = tick(*ordered, orderedState, orderedScratch, false);
                BlueprintRuntimeExecuteResult expected = tick(*inPlace, inPlaceState, inPlaceScratch, true);
                ASSERT_EQ(stateBytes(orderedState), stateBytes(inPlaceState)) << index;
                EXPECT_EQ(result.trigger, expected.trigger) << index;
                EXPECT_EQ(result.barIndex, expected.barIndex) << index;
                orderedResults.append(std::move(result));
                inPlaceResults.append(std::move(expected));
            }
            EXPECT_EQ(orderHash(orderedResults), orderHash(inPlaceResults));
        }
    }
}

namespace {

// A buy each minute drawn by an entry plot, a sell every three minutes by an
// exit plot: templates into which nothing leads, of the given shape.
CompiledBlueprintPtr orderPlotsPlan(const QString &shape)
{
    const QCborMap plotParams{{QStringLiteral("shape"), shape}};
    const QList<BlueprintNodeInstance> nodes{
        BlueprintNodeInstance(QStringLiteral("n_minute"), QStringLiteral("event.on_bar_close"), {}, {},
                              {{QStringLiteral("timeframe"), QStringLiteral("1m")}}),
        BlueprintNodeInstance(QStringLiteral("n_three"), QStringLiteral("event.on_bar_close"), {}, {},
                              {{QStringLiteral("timeframe"), QStringLiteral("3m")}}),
        BlueprintNodeInstance(QStringLiteral("n_entry_plot"), QStringLiteral("chart.entry_plot"), {}, {}, plotParams),
        BlueprintNodeInstance(QStringLiteral("n_exit_plot"), QStringLiteral("chart.exit_plot"), {}, {}, plotParams),
        BlueprintNodeInstance(QStringLiteral("n_buy"), QStringLiteral("order.place_market"), {}, {},
                              {{QStringLiteral("side"), QStringLiteral("buy")}}),
        BlueprintNodeInstance(QStringLiteral("n_sell"), QStringLiteral("order.place_market"), {}, {},
                              {{QStringLiteral("side"), QStringLiteral("sell")}}),
    };
    const auto connection = [](const char *id, const char *from, const char *fromPort, const char *to,
                               const char *toPort, BlueprintFlowKind kind) {
        return BlueprintConnection(QLatin1String(id), QLatin1String(from), QLatin1String(fromPort), QLatin1String(to),
                                   QLatin1String(toPort), kind);
    };
    const QList<BlueprintConnection> connections{
        connection("e0", "n_minute", "out", "n_buy", "eventIn", BlueprintFlowKind::event),
        connection("e1", "n_three", "out", "n_sell", "eventIn", BlueprintFlowKind::event),
        connection("d0", "n_entry_plot", "plotRef", "n_buy", "plot", BlueprintFlowKind::data),
        connection("d1", "n_exit_plot", "plotRef", "n_sell", "plot", BlueprintFlowKind::data),
    };
    return uncompiledPlan(QStringLiteral("order_plots_") + shape, nodes, connections);
}

} // namespace

// An order-plot template into which nothing leads keeps its outputs from bar
// to bar: the orders it feeds carry it and draw it where they fill as when
// every node is evaluated on every bar, while the chart is shown and hidden
// in turns and the plan changes the template's shape.
TEST(BlueprintBacktestReplayTemplates, AnOrderPlotFedByNothingDrawsAsOneEvaluatedEveryBar)
{
    useEnglishTexts();
    const BacktestCandles candles(60);
    const CompiledBlueprintPtr first = orderPlotsPlan(QStringLiteral("arrow_right_sharp"));
    const CompiledBlueprintPtr second = orderPlotsPlan(QStringLiteral("circle_sharp"));
    struct Case {
        const char *name;
        std::function<bool(qsizetype bar)> watching;
    };
    const QList<Case> cases{
        {"watched throughout", [](qsizetype) { return true; }},
        {"hidden, then shown", [](qsizetype bar) { return bar >= 12; }},
        {"shown and hidden in turns", [](qsizetype bar) { return bar % 10 < 6; }},
    };
    for (const Case &run : cases) {
        SCOPED_TRACE(run.name);
        const auto kept = backtestRuntime(), everyNode = backtestRuntime();
        BlueprintRuntimeTickScratch keptScratch, everyNodeScratch;
        BlueprintRuntimeState keptState = BlueprintRuntimeState::fromJson(candles.runtimeSeed());
        BlueprintRuntimeState everyNodeState = keptState;
        for (qsizetype index = 0; index < candles.timeline.size(); ++index) {
            const CompiledBlueprintPtr &plan = index < 30 ? first : second;
            const auto tick = [&](BlueprintRuntimeService &runtime, BlueprintRuntimeState &state,
                                  BlueprintRuntimeTickScratch &scratch, bool trace) {
                state.insert(BlueprintRuntimeStateNames::backtestIndex, index);
                return runtime.executeBacktestInPlace(plan, trace, state,
                                                      {.nowMs = candles.timeline.at(index),
                                                       .chartWatching = run.watching(index),
                                                       .scratch = &scratch});
            };
            const BlueprintRuntimeExecuteResult result = tick(*kept, keptState, keptScratch, false);
            const BlueprintRuntimeExecuteResult expected = tick(*everyNode, everyNodeState, everyNodeScratch, true);
            ASSERT_EQ(result.orderIntents, expected.orderIntents) << index;
            ASSERT_EQ(stateBytes(keptState), stateBytes(everyNodeState)) << index;
        }
        // Both shapes were drawn.
        const QByteArray scene = BlueprintJson::encode(keptState.value(QStringLiteral("chart.visual.scene")).toMap());
        EXPECT_TRUE(scene.contains("arrow_right_sharp"));
        EXPECT_TRUE(scene.contains("circle_sharp"));
    }
}

namespace {

// A runtime whose chart nodes read their ports through the view by name, as
// a node without its plan's preparation does.
std::unique_ptr<BlueprintRuntimeService> unpreparedChartRuntime()
{
    BlueprintRuntimeNodeEvaluator evaluator = BlueprintRuntimeNodeEvaluator::standard();
    const BlueprintRuntimeNodeEvaluator standard = evaluator;
    for (const QString &id : BlueprintRuntimeNodeEvaluator::chartSchemaIds()) {
        const BlueprintRuntimeNodeEvaluator::Dispatch dispatch = standard.resolve(id);
        using InputUse = BlueprintRuntimeNodeEvaluator::InputUse;
        evaluator.add({id}, *dispatch.handler,
                      dispatch.viewWithMultiPorts ? InputUse::byPortThenMap
                      : dispatch.readsByPort      ? InputUse::byPort
                                                  : InputUse::map);
        evaluator.setInputsAlone({id}, dispatch.inputsAlone);
    }
    return std::make_unique<BlueprintRuntimeService>(
        BlueprintRuntimeService::Options{.trading = std::make_shared<BlueprintRuntimeSimulatedTrading>(),
                                         .chart = std::make_shared<BlueprintRuntimeChartNodeBuilder>(),
                                         .evaluator = evaluator});
}

// The document with each plotchar's message written to the state every bar
// ("var.<node id>"), so what it gave shows beside the scene.
BlueprintDocument withPlotCharMessagesKept(const BlueprintDocument &document)
{
    QList<BlueprintNodeInstance> nodes = document.nodes();
    QList<BlueprintConnection> connections = document.connections();
    for (const BlueprintNodeInstance &node : document.nodes()) {
        if (node.schemaId() != u"chart.plotchar")
            continue;
        const QString keeper = node.id() + QStringLiteral("_kept");
        nodes.append(BlueprintNodeInstance(keeper, QStringLiteral("state.var_set"), {}, {},
                                           {{QStringLiteral("key"), node.id()}}));
        connections.append(BlueprintConnection(keeper + QStringLiteral("_in"), node.id(), QStringLiteral("_message"),
                                               keeper, QStringLiteral("value"), BlueprintFlowKind::data));
    }
    return document.copyWith({.nodes = nodes, .connections = connections});
}

} // namespace

// Chart nodes whose plan found their evaluators and resolved the ports they
// read every bar (the plots' values and colours, the fills' refs, the
// plotchars' conditions and shapes) draw what reading those ports by name
// draws, bar after bar of every built-in with a chart watching; the
// plotchars give the same messages.
TEST(BlueprintBacktestReplayTemplates, ChartNodesReadingThePortsTheirPlanResolvedDrawAsReadingThemByName)
{
    useEnglishTexts();
    const BacktestCandles candles(400);
    QSet<QString> messages;
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        SCOPED_TRACE(builtIn.id.toStdString());
        const CompiledBlueprintPtr plan = uncompiledPlan(withPlotCharMessagesKept(builtIn.build()));
        const auto prepared = backtestRuntime(), byName = unpreparedChartRuntime();
        BlueprintRuntimeTickScratch preparedScratch, byNameScratch;
        BlueprintRuntimeState preparedState = BlueprintRuntimeState::fromJson(candles.runtimeSeed());
        BlueprintRuntimeState byNameState = preparedState;
        for (qsizetype index = 0; index < candles.timeline.size(); ++index) {
            const auto tick = [&](BlueprintRuntimeService &runtime, BlueprintRuntimeState &state,
                                  BlueprintRuntimeTickScratch &scratch) {
                state.insert(BlueprintRuntimeStateNames::backtestIndex, index);
                return runtime.executeBacktestInPlace(plan, false, state,
                                                      {.nowMs = candles.timeline.at(index),
                                                       .chartWatching = true,
                                                       .scratch = &scratch});
            };
            tick(*prepared, preparedState, preparedScratch);
            tick(*byName, byNameState, byNameScratch);
            ASSERT_EQ(stateBytes(preparedState), stateBytes(byNameState)) << index;
            for (const BlueprintNodeInstance &node : plan->document.nodes()) {
                if (node.schemaId() == u"chart.plotchar")
                    messages.insert(preparedState.value(QStringLiteral("var.") + node.id()).toString());
            }
        }
    }
    // Plotchars both held back by their conditions and drawn or missing a shape.
    EXPECT_GE(messages.size(), 2) << messages.values().join(u'|').toStdString();
}
