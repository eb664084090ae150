#pragma once

#include "strategy/model/blueprint_runtime_records.h"
#include "strategy/model/blueprint_runtime_state.h"
#include "strategy/model/compiled_blueprint.h"
#include "strategy/runtime/blueprint_runtime_extensions.h"
#include "strategy/runtime/blueprint_runtime_node_evaluator.h"
#include "strategy/runtime/blueprint_runtime_prepared_context.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

// The per-node working storage of one run's ticks, kept from tick to tick so
// a replay does not allocate it every bar. A tick hands it back empty; it
// belongs to one run (a tick given one that another tick still holds works
// in storage of its own).
class BlueprintRuntimeTickScratch {
public:
    BlueprintRuntimeTickScratch();
    ~BlueprintRuntimeTickScratch();
    BlueprintRuntimeTickScratch(const BlueprintRuntimeTickScratch &) = delete;
    BlueprintRuntimeTickScratch &operator=(const BlueprintRuntimeTickScratch &) = delete;

    // Known to the runtime service alone.
    struct Slots;

private:
    friend class BlueprintRuntimeService;
    std::unique_ptr<Slots> m_slots;
};

struct BlueprintRuntimeTickOptions {
    // The tick's time; the clock's now when absent.
    std::optional<qint64> nowMs = {};
    // False when no chart shows the run: chart nodes then build no scene and
    // output nothing (no order ever depends on the scene).
    bool chartWatching = true;
    // The run's storage kept between its ticks; none: the tick's own.
    BlueprintRuntimeTickScratch *scratch = nullptr;
};

// Runs a compiled blueprint one tick at a time. A tick evaluates the entry
// graph once on the current data (the data prepass), lets the active event
// sources push their flows through the graph, refreshes risk and chart
// nodes, collects the order intents and matches them (simulated in paper and
// backtest mode, real orders in live mode). No value survives a tick but in
// the prepared-context cache and a run's kept storage: the state travels in
// and out with the caller.
//
// Callers: the trade mounts (one service for all mounts, one tick per timer
// tick, serialised per mount) and the replay worker (one service per replay,
// one tick per bar). The service must outlive the ticks it runs.
class BlueprintRuntimeService {
    class Tick;
    friend class Tick;

public:
    struct Options {
        // The process-wide catalog (of this thread) when null.
        BlueprintNodeCatalog *catalog = nullptr;
        std::shared_ptr<BlueprintRuntimeTradingExtension> trading;
        std::shared_ptr<BlueprintRuntimeChartSceneBuilder> chart;
        // The node families; the standard set when empty.
        std::optional<BlueprintRuntimeNodeEvaluator> evaluator = {};
    };

    explicit BlueprintRuntimeService(Options options);

    // One tick. `runtimeMode` is "live", "paper" or "backtest" (any other
    // text runs as paper). The caller's state is not changed; the next state
    // comes back in the result. An error of a node, the gateway or a matcher
    // ends the tick and the task fails with it.
    QCoro::Task<BlueprintRuntimeExecuteResult> executeOnce(CompiledBlueprintPtr compiled, bool debugTrace,
                                                           QString runtimeMode, BlueprintRuntimeState runtimeState,
                                                           BlueprintRuntimeTickOptions options = {});

    // A backtest tick run through without suspending: what executeOnce gives
    // for "backtest" (it runs this one).
    BlueprintRuntimeExecuteResult executeBacktestOnce(const CompiledBlueprintPtr &compiled, bool debugTrace,
                                                      BlueprintRuntimeState runtimeState,
                                                      BlueprintRuntimeTickOptions options = {});
    // The same tick on the caller's state, left as the next state (the
    // result's nextRuntimeState stays empty): a run handing its state from
    // bar to bar moves it through no result.
    BlueprintRuntimeExecuteResult executeBacktestInPlace(const CompiledBlueprintPtr &compiled, bool debugTrace,
                                                         BlueprintRuntimeState &state,
                                                         BlueprintRuntimeTickOptions options = {});
    // The same, its result written over `result` (all of it but
    // nextRuntimeState, left as it is): a run keeps one result from bar to
    // bar instead of making and dropping one a bar.
    void executeBacktestInPlace(const CompiledBlueprintPtr &compiled, bool debugTrace, BlueprintRuntimeState &state,
                                BlueprintRuntimeTickOptions options, BlueprintRuntimeExecuteResult &result);

    // One backtest run's ticks of one plan on one state, bar after bar: each
    // bar gives what executeBacktestInPlace gives with the run's scratch, but
    // the tick, its storage and the plan's prepared context are made once for
    // the run, and a bar resets only what a bar changes. The service and the
    // state must outlive it.
    class BacktestTicks {
    public:
        BacktestTicks(BlueprintRuntimeService &service, CompiledBlueprintPtr compiled, bool debugTrace,
                      BlueprintRuntimeState &state);
        ~BacktestTicks();
        BacktestTicks(const BacktestTicks &) = delete;
        BacktestTicks &operator=(const BacktestTicks &) = delete;

        // The bar's tick at `nowMs`, its result written over `result` (all of
        // it but nextRuntimeState, left as it is).
        void run(qint64 nowMs, bool chartWatching, BlueprintRuntimeExecuteResult &result);

    private:
        BlueprintRuntimeService &m_service;
        const CompiledBlueprintPtr m_compiled;
        const BlueprintRuntimePreparedContextPtr m_prepared;
        BlueprintRuntimeState &m_state;
        const bool m_debugTrace;
        // Made at the first bar (none while the plan has no entry graph).
        std::unique_ptr<Tick> m_tick;
    };

    // The prepared context of a plan object: cached, or built and cached.
    BlueprintRuntimePreparedContextPtr resolvePreparedContext(const CompiledBlueprintPtr &compiled);
    const BlueprintRuntimePreparedContextCache &preparedContexts() const { return m_preparedContexts; }
    const BlueprintRuntimeExtensions &extensions() const { return m_extensions; }
    const BlueprintRuntimeNodeEvaluator &evaluator() const { return *m_evaluator; }

    // A chart node fed by these connections is redrawn after the event flows
    // when a source is an order, function, risk or event node, or has event inputs.
    static bool shouldRefreshChartNodeAfterEventFlow(const BlueprintRuntimeGraphContext &graph,
                                                     const QList<BlueprintConnection> &incoming);
    static BlueprintRuntimeNodeTrace buildNodeTrace(qint64 elapsedUs, bool eventActive, const QCborMap &inputs,
                                                    const BlueprintNodeInstance &node, const QCborMap &outputs,
                                                    const QString &phase, const BlueprintNodeSchema &schema);

private:
    BlueprintRuntimePreparedContextPtr buildPreparedContext(const CompiledBlueprint &compiled);
    static BlueprintRuntimeExecuteResult missingEntryGraphResult(qint64 nowMs, BlueprintRuntimeState state);
    // The same written over `result`, its nextRuntimeState kept.
    static void writeMissingEntryGraph(qint64 nowMs, BlueprintRuntimeExecuteResult &result);
    // A backtest tick's evaluation, matching and result, on a tick begun for its bar.
    void runBacktestTick(Tick &tick, const BlueprintRuntimePreparedContext &prepared, qint64 nowMs,
                         BlueprintRuntimeExecuteResult &result);

    BlueprintRuntimeExtensions m_extensions;
    // The standard families are one set shared by every service without
    // families of its own; the plans' node runs point into it.
    std::shared_ptr<const BlueprintRuntimeNodeEvaluator> m_evaluator;
    BlueprintRuntimePreparedContextCache m_preparedContexts;
};
