#include "strategy/backtest/blueprint_backtest_replay.h"

#include "strategy/backtest/blueprint_backtest_replay_compaction.h"
#include "strategy/backtest/blueprint_backtest_running_stats.h"
#include "strategy/model/blueprint_runtime_state_names.h"
#include "strategy/runtime/blueprint_runtime_service.h"
#include "strategy/runtime/blueprint_runtime_simulated_trading.h"
#include "strategy/scene/blueprint_runtime_chart_node_builder.h"
#include "strategy/scene/blueprint_runtime_chart_scene.h"

#include <chrono>
#include <stdexcept>

using namespace BlueprintBacktestReplayCompaction;

namespace {

QList<BlueprintRuntimeDiagnostic> nonInfoDiagnostics(const QList<BlueprintRuntimeDiagnostic> &diagnostics)
{
    QList<BlueprintRuntimeDiagnostic> kept;
    for (const BlueprintRuntimeDiagnostic &diagnostic : diagnostics) {
        if (diagnostic.level.toUpper() != QLatin1String("INFO"))
            kept.append(diagnostic);
    }
    return kept;
}

// Tells when the bars of a slice have run their time. The clock is read every
// few bars only: a bar takes about a microsecond.
class SliceClock {
public:
    explicit SliceClock(std::chrono::steady_clock::duration length) : m_length(length) {}

    // True before the first bar, after end() and once the slice has run its time.
    bool ended()
    {
        if (!m_running || m_length <= std::chrono::steady_clock::duration::zero())
            return true;
        if (++m_barsSinceRead < kBarsPerRead)
            return false;
        m_barsSinceRead = 0;
        return std::chrono::steady_clock::now() >= m_ends;
    }
    // The next slice starts now, however long the hooks' turn held the run.
    void start()
    {
        m_running = true;
        m_barsSinceRead = 0;
        m_ends = std::chrono::steady_clock::now() + m_length;
    }
    void end() { m_running = false; }

private:
    static constexpr int kBarsPerRead = 16;
    std::chrono::steady_clock::duration m_length;
    bool m_running = false;
    int m_barsSinceRead = 0;
    std::chrono::steady_clock::time_point m_ends;
};

// The hooks' turn when the slice has ended; a new slice starts after it.
QCoro::Task<> betweenSlices(const BlueprintBacktestReplay::Hooks &hooks, SliceClock &slices)
{
    co_await hooks.betweenSlices();
    slices.start();
}

// The state a run watched from its first bar has after the bars before
// `end`: the bars replayed again from the seed with the chart scene built.
// Ticks keep nothing but the state, so this is the run's state plus its scene.
QCoro::Task<BlueprintRuntimeState> replayWatched(BlueprintRuntimeService &service, CompiledBlueprintPtr compiled,
                                                 const BlueprintBacktestReplayRequest &request,
                                                 const BlueprintBacktestReplay::Hooks &hooks, SliceClock &slices,
                                                 qint64 end, BlueprintBacktestRunningStats::Tracker &stats)
{
    BlueprintRuntimeState state = request.seed();
    BlueprintRuntimeChartScene::allowHeldWrites(state);
    BlueprintRuntimeService::BacktestTicks ticks(service, compiled, request.enableDebugTrace, state);
    BlueprintRuntimeExecuteResult result;
    for (qint64 index = request.startIndex; index < end; ++index) {
        // Stops and pauses reach the catch-up as they reach the run.
        if (hooks.betweenSlices && slices.ended())
            co_await betweenSlices(hooks, slices);
        state.insert(BlueprintRuntimeStateNames::backtestIndex, index);
        ticks.run(request.timeline.at(index), true, result);
        stats.update(state);
    }
    co_return state;
}

} // namespace

namespace BlueprintBacktestReplay {

QCoro::Task<BlueprintBacktestReplayResponse> run(BlueprintBacktestReplayRequest request, Hooks hooks)
{
    BlueprintRuntimeService service(
        {.catalog = nullptr,
         .trading = std::make_shared<BlueprintRuntimeSimulatedTrading>(),
         .chart = hooks.chart ? hooks.chart : std::make_shared<BlueprintRuntimeChartNodeBuilder>()});
    const CompiledBlueprintPtr compiled = std::make_shared<const CompiledBlueprint>(std::move(request.compiled));
    // The running statistics' numbers, kept from bar to bar of this run.
    BlueprintBacktestRunningStats::Tracker stats;
    ChartSceneProgressTracker tracker;
    QList<BlueprintRuntimeExecuteResult> kept;
    // With debug traces, the scene's tables after each kept result's bar.
    QList<QCborArray> keptTables;
    BlueprintRuntimeState state = request.seed();
    // Each bar's result, written over by the next.
    BlueprintRuntimeExecuteResult result;
    // The run's tick and its storage, kept from bar to bar of this run alone.
    BlueprintRuntimeService::BacktestTicks ticks(service, compiled, request.enableDebugTrace, state);

    const qint64 timelineSize = request.timeline.size();
    if (request.startIndex < 0)
        throw std::out_of_range("backtest replay: the start index is below 0");
    if (request.replayBars < 0)
        throw std::out_of_range("backtest replay: the bar count is below 0");
    const qint64 end = std::clamp<qint64>(request.startIndex + request.replayBars, 0, timelineSize);
    const qint64 totalBars = std::clamp<qint64>(end - request.startIndex, 0, request.replayBars);
    const qint64 chunk = std::max<qint64>(request.progressChunkBars, 1);
    // The bars left before the next whole chunk's progress message (counted down, not divided out every bar).
    qint64 untilChunk = chunk;
    // Whether the state holds the scene of every bar replayed so far: bars
    // run while no chart shows the run build none, and a chart shown again
    // while bars remain has them replayed once more from the seed with it.
    bool sceneWhole = true;
    // Whether the receiver was sent the scene after the last bar.
    bool sceneSent = false;
    // The place of the bar index among the state's keys, as of their layout stamp.
    quint64 indexLayout = 0;
    qint32 indexPlace = -1;
    SliceClock slices(hooks.slice);
    // The scene's growing lists wait beside it between the times it is read.
    if (hooks.chartWatching || request.chartWatching)
        BlueprintRuntimeChartScene::allowHeldWrites(state);

    for (qint64 index = request.startIndex; index < end; ++index) {
        if (hooks.betweenSlices && slices.ended())
            co_await betweenSlices(hooks, slices);
        const bool watching = hooks.chartWatching ? hooks.chartWatching() : request.chartWatching;
        if (watching && !sceneWhole) {
            // The state so far goes first: the catch-up makes it again from the seed.
            state = BlueprintRuntimeState();
            state = co_await replayWatched(service, compiled, request, hooks, slices, index, stats);
            sceneWhole = true;
        }
        // A chart shown again gets the whole scene with the next message.
        if (watching && !sceneSent)
            tracker = ChartSceneProgressTracker();
        sceneSent = watching;
        sceneWhole = sceneWhole && watching;
        // Written at its place while the state's keys stay where they were.
        if (state.layoutStamp() == indexLayout && indexPlace >= 0) {
            state.insertNumberAt(indexPlace, index);
        } else {
            state.insert(BlueprintRuntimeStateNames::backtestIndex, index);
            indexLayout = state.layoutStamp();
            indexPlace = state.placeOf(BlueprintRuntimeStateNames::backtestIndex);
        }
        // The tick works on the run's state itself: with no second holder, the
        // scene's lists are appended to in place instead of copied every bar,
        // and the state passes through no result (one kept from bar to bar).
        ticks.run(request.timeline.at(index), watching, result);
        bool liquidated = false;
        stats.update(state, &liquidated);

        const QList<BlueprintRuntimeDiagnostic> warnings = nonInfoDiagnostics(result.diagnostics);
        if (request.enableDebugTrace || !result.orderIntents.isEmpty() || !warnings.isEmpty()) {
            kept.append(compactReplayDebugResult(result, request.enableDebugTrace ? result.diagnostics : warnings,
                                                 request.enableDebugTrace));
            if (request.enableDebugTrace) {
                // The tables as this bar left them, their waiting writes in.
                BlueprintRuntimeChartScene::flushHeldWrites(state);
                keptTables.append(BlueprintRuntimeChartScene::sceneTables(
                    state.value(BlueprintRuntimeChartScene::sceneKey()).toMap()));
            }
        }
        if (request.emitProgress) {
            const qint64 processed = index - request.startIndex + 1;
            const bool chunkEnds = --untilChunk == 0;
            if (chunkEnds)
                untilChunk = chunk;
            if (chunkEnds || index + 1 == end || liquidated) {
                // A receiver with the scene gets the plots' new points and the
                // fills' bands as they are: the scene's maps of them are made where it is read.
                BlueprintRuntimeChartScene::HeldTails tails;
                if (watching) {
                    QList<QList<QCborValue>> spent = hooks.takeSpent ? hooks.takeSpent() : QList<QList<QCborValue>>();
                    tails = BlueprintRuntimeChartScene::flushHeldWritesButTails(state, std::move(spent),
                                                                                [&](const QString &layerId) {
                                                                                    return tracker.skipsLayer(state,
                                                                                                              layerId);
                                                                                });
                }
                const std::optional<QCborMap> scene = watching ? tracker.buildPayload(state) : std::nullopt;
                tracker.recordPointTails(tails);
                BlueprintBacktestReplayProgress progress{processed,
                                                         totalBars,
                                                         buildReplayProgressRuntimeState(state, scene),
                                                         std::exchange(kept, {}),
                                                         std::exchange(keptTables, {}),
                                                         {},
                                                         std::move(tails.points),
                                                         std::move(tails.bands)};
                if (hooks.onProgress)
                    co_await hooks.onProgress(std::move(progress));
                // What the receiver answers to it (a pause, a stop) is taken before the next bar.
                slices.end();
            }
        }
        if (liquidated)
            break;
    }

    // A chart that shows the finished run gets the whole scene when it was
    // hidden at the end; a run that missed some says so, and whoever shows
    // it later has it built then (buildScene), never for a chart unseen.
    if (!sceneSent)
        tracker = ChartSceneProgressTracker();
    // The receiver of the messages has what they carried: only the rest goes into the document.
    if (request.emitProgress)
        BlueprintRuntimeChartScene::flushHeldWritesButSent(state, [&](const QString &layerId) {
            return tracker.skipsLayer(state, layerId);
        });
    else
        BlueprintRuntimeChartScene::flushHeldWrites(state);
    BlueprintBacktestReplayResponse response;
    response.sceneMissing = !sceneWhole;
    response.finalRuntimeState = request.emitProgress
                                     ? buildReplayProgressRuntimeState(state, sceneWhole ? tracker.buildPayload(state)
                                                                                         : std::nullopt)
                                     : state.toJson();
    response.results = std::move(kept);
    co_return response;
}

} // namespace BlueprintBacktestReplay
