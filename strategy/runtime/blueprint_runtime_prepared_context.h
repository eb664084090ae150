#pragma once

#include "strategy/model/blueprint_connection.h"
#include "strategy/model/blueprint_document.h"
#include "strategy/model/blueprint_runtime_gateway_context.h"
#include "strategy/model/blueprint_runtime_market_snapshot.h"
#include "strategy/model/compiled_blueprint.h"
#include "strategy/runtime/blueprint_runtime_events.h"
#include "strategy/runtime/blueprint_runtime_extensions.h"
#include "strategy/runtime/blueprint_runtime_node_evaluator.h"

#include <QCborMap>
#include <QCborValue>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class BlueprintNodeCatalog;

// A node of a graph as a tick runs it, worked out once per plan: where its
// outputs go among the tick's outputs, its family, and where its connections
// lead, so a tick looks nothing up by node id. What a prepass step reads of
// its run on every bar (slot, chart kind, preparation, flows) comes first, in
// one cache line.
struct alignas(64) BlueprintRuntimeNodeRun {
    // Its place in the tick's outputs: one per node id over all graphs of the plan.
    qsizetype slot = -1;
    // A chart node (its schema's category, kept here as ticks ask it of every
    // node they run, and the schemas lie apart).
    bool chartNode = false;
    // What its family prepared for it (see BlueprintRuntimeNodePreparation).
    std::shared_ptr<const BlueprintRuntimeNodePreparation> prepared;
    // Event and UI connections out of it, in connection order: the target's
    // run in the graph (-1: no node there) and the port whose value they pass.
    struct Flow {
        qsizetype target = -1;
        QString fromPortKey;
        // The port's key as a value and where in the node's outputs it was
        // found last (-1: not yet), tried first; touched like the layout below.
        QCborValue fromPortKeyValue;
        mutable qsizetype position = -1;
        // Where the port's scalar was found last among the node's typed
        // ports, for a node whose outputs are the scalars it published.
        mutable BlueprintRuntimeTypedPorts::ScalarPlace scalarPlace;
    };
    std::vector<Flow> flows;
    BlueprintNodeInstance node;
    // Null when the catalog does not know the node's type.
    BlueprintNodeSchemaPtr schema;
    BlueprintRuntimeNodeEvaluator::Dispatch dispatch;
    // Whether the event flow hands it "eventIn" (an input it has beside its data inputs).
    bool takesEventIn = false;
    // Whether, evaluated without an event, it gives the same outputs and
    // state whatever its inputs: such an evaluation need not feed it.
    bool ignoresInputsWithoutEvent = false;
    // A node whose family reads its inputs by port and no connection of
    // which goes into a multi port: it may read them without an inputs map.
    bool readsByPort = false;
    // Data connections into it, in connection order, and per connection the
    // source's slot (-1: no node of the plan), the source's step in the entry
    // graph's prepass (-1: none) and whether the target port collects a list.
    QList<BlueprintConnection> incoming;
    std::vector<qsizetype> sourceSlots;
    std::vector<qsizetype> sourceSteps;
    std::vector<bool> multiInputs;
    // Per connection, its target port's key in Latin-1 (null when it holds
    // another character), as handlers name the ports they read.
    std::vector<QByteArray> targetPortsLatin1;
    // Per connection, its source port's key as a value and where in the
    // source's outputs it was found last (-1: not yet), tried first when the
    // port is read by connection; touched like the layout below.
    std::vector<QCborValue> sourceKeys;
    mutable std::vector<qsizetype> sourcePositions;
    // Per connection, where among its source's published scalars the source
    // port was found last, tried first when the port's published value is
    // read by port; touched like the layout below.
    mutable std::vector<BlueprintRuntimeTypedPorts::ScalarPlace> sourcePlaces;
    // Per connection, a map of just its source port holding an empty list:
    // what stands for a source map left unmade in the inputs map of a node
    // that reads the port as a published series.
    std::vector<QCborMap> seriesStandIns;
    // Its input layout outside the prepass; only the runtime service that
    // owns the context touches it, one tick at a time.
    mutable BlueprintRuntimeInputLayout layout;
};

// One node of the data prepass with what the prepass reads of it every tick,
// worked out once per plan (the runtime service builds these). What every bar
// reads of a step (its run, flags, deferrable sources and kernel) comes
// first, in its first cache line; what only some paths read follows.
struct alignas(64) BlueprintRuntimePrepassStep {
    // Index of its node in the graph's runs.
    qsizetype run = -1;
    // Per visits of a deferring prepass (with and without the indicators only
    // charts read): whether every source of its node is a step before it that
    // the prepass runs or lets wait for this step's read, so each source has
    // outputs whenever the step runs; -1 until the runtime service works it out.
    std::array<signed char, 2> sourcesRunFirst{-1, -1};
    // A chart node refreshed by the event flow: evaluated with its side effects held back.
    bool eventDrivenChart = false;
    // A pure indicator whose outputs only charts read.
    bool onlyChartsRead = false;
    // An indicator: it takes its inputs' series as doubles where their sources publish them.
    bool readsTypedSeries = false;
    // An indicator whose readers other than chart nodes take only numbers out
    // of its outputs, never a list; whether chart nodes read it too; and
    // whether a reader takes numbers alone only in a backtest.
    bool onlyNumbersRead = false;
    bool chartsRead = false;
    bool listsReadOutsideBacktests = false;
    // A node whose outputs depend on its inputs and params alone and whose
    // sources keep their prepass outputs all tick: it may run when first read.
    bool deferrable = false;
    // A node whose prepass evaluation (no event) gives the same outputs and
    // state whatever its inputs: the prepass need not feed it.
    bool ignoresInputsWithoutEvent = false;
    // A node whose evaluation without an event gives nothing but outputs
    // that no data connection of the plan reads: a prepass that runs the
    // nodes as their readers need them leaves it out.
    bool readByNone = false;
    // A node whose family's outputs depend on its inputs alone and into
    // which no data connection leads: its inputs, so its outputs, are the
    // same on every tick (while the texts stay), like those above.
    bool constantOutputs = false;
    // Whether no step before it reads it: outputs that are the same every
    // tick (the kept ones below, a chart node's empty ones while no chart
    // watches) may then stay in its slot from one tick to the next (an
    // earlier reader finds none there).
    bool keptAcrossTicks = false;
    // The prepass indices of its deferrable sources.
    std::vector<qsizetype> deferrableSources;
    // Its node's typed kernel with where each port it reads comes from (none
    // when it has none); its function and the start of its sources lie in
    // the step's first cache line with all of the above.
    BlueprintRuntimeKernelStep kernel;
    // Such a node's outputs of its last prepass evaluation, and the
    // translation revision of their texts: the same on every bar while the
    // texts stay, so they are handed out again.
    std::optional<QCborMap> keptOutputs;
    quint64 keptTextsRevision = 0;
    // The node's input layout in the prepass, and its typed inputs (kept
    // for their capacity, holding no series between evaluations).
    BlueprintRuntimeInputLayout layout;
    BlueprintRuntimeTypedPorts typedInputs;
    // An indicator's inputs map of an evaluation where each connection gave
    // its series' stand-in or nothing (per connection in `standInSources`:
    // 1 its stand-in, 0 nothing): it holds no source's value, so while the
    // connections give the same, the map is the same (none: not made yet).
    std::optional<QCborMap> standInInputs;
    std::vector<char> standInSources;
};

// One graph of a plan turned into lookup maps for running.
struct BlueprintRuntimeGraphContext {
    QString graphId;
    QHash<QString, BlueprintNodeInstance> nodesById;
    // Node ids in document order.
    QStringList nodeIds;
    // Only nodes whose type the catalog knows.
    QHash<QString, BlueprintNodeSchemaPtr> schemasById;
    // Data connections by target node, in connection order.
    QHash<QString, QList<BlueprintConnection>> incomingDataByTarget;
    // Event and UI connections by source node, in connection order.
    QHash<QString, QList<BlueprintConnection>> outgoingFlowBySource;
    // Targets of event and UI connections.
    QSet<QString> flowTargetIds;
    // The prepass order: the plan's data order, then every other node, each once.
    QStringList orderedNodeIds;
    // Event sources sorted by priority, then id.
    QStringList eventSourceIds;

    // Filled by the runtime service that builds the prepared context:
    // one run per node id, in nodeIds order.
    std::vector<BlueprintRuntimeNodeRun> runs;
    QHash<QString, qsizetype> runIndex;
    // The runs of eventSourceIds, in their order, and what each keeps
    // between ticks (touched one tick at a time, like the layouts).
    std::vector<qsizetype> eventSourceRuns;
    mutable std::vector<BlueprintRuntimeEvents::EventSourceMemo> eventSourceMemos;
    // The prepass in order, nodes without a schema left out (the entry
    // graph only); the steps' layouts change as ticks run, one at a time.
    mutable std::vector<BlueprintRuntimePrepassStep> prepassSteps;
    // What a prepass that defers its pure nodes visits, per whether it skips
    // the indicators only charts read (index 1) or not: the steps it may run,
    // in order, and the steps that wait for a first read from its start.
    // Marked all at once, so only where no step reads a deferred step after
    // it (`waitingFromStart`): a prepass marks each as it passes it otherwise.
    struct PrepassVisits {
        std::vector<qsizetype> runs;
        std::vector<char> waiting;
        qsizetype waitingCount = 0;
    };
    std::array<PrepassVisits, 2> prepassVisits;
    bool waitingFromStart = false;
    // The runs of the ordered nodes each refresh after the event flow
    // re-evaluates (risk nodes, event-driven charts, forced tables: the
    // runtime service's refresh kinds in that order).
    std::array<std::vector<qsizetype>, 3> refreshRuns;

    const BlueprintNodeInstance *node(const QString &id) const;
    BlueprintNodeSchemaPtr schema(const QString &id) const { return schemasById.value(id); }
    QList<BlueprintConnection> incomingData(const QString &id) const { return incomingDataByTarget.value(id); }
};

// Everything a plan needs for running that does not change between ticks,
// worked out once per plan object.
struct BlueprintRuntimePreparedContext {
    // A number no other prepared context of the process gets: what a tick's
    // storage kept from a tick of this plan is told apart by it.
    quint64 serial = 0;
    // Every graph of the document, in document order.
    QList<BlueprintRuntimeGraphContext> graphContexts;
    // Index into graphContexts of the plan's entry graph, -1 when missing.
    qsizetype entryGraphIndex = -1;
    BlueprintRuntimeSchemaMap allSchemas;
    QStringList staticSymbols;
    BlueprintRuntimeOhlcvRequests ohlcvRequests;
    BlueprintRuntimeGatewayContext backtestGatewayContext;
    // The execution settings of backtest ticks (they depend on the document alone).
    QCborMap backtestExecutionConfig;
    // The node id of each output slot (see BlueprintRuntimeNodeRun::slot),
    // and the slots of the order and function nodes, whose outputs may hold
    // an order intent.
    QStringList slotNodeIds;
    std::vector<qsizetype> intentSlots;
    // Per intent slot, where its outputs last held "intent" (-1: not yet
    // seen; touched one tick at a time, like the layouts).
    mutable std::vector<qsizetype> intentPositions;
    // The document id as the state value "context.blueprintId" (built once, copied per tick).
    QCborValue blueprintIdValue;
    // Whether the prepared nodes were last told the chart readers stay idle
    // (BlueprintRuntimeNodePreparation::noteChartReadersIdle; -1: never told).
    mutable qint8 chartReadersIdle = -1;
    // The last "backtest.interval" value a backtest tick read, its text and
    // the key's stamp when it held that value (touched one tick at a time,
    // like the layouts): while the key keeps the stamp, it holds the value still.
    struct IntervalText {
        QCborValue value;
        std::optional<QString> text;
        qint64 stamp = 0;
    };
    mutable IntervalText backtestIntervalText;
    // The trading context of backtest ticks: the plan's with leverage 1, no
    // mount and the interval of the last tick (made by the first one;
    // touched one tick at a time, like the layouts).
    struct BacktestGateway {
        BlueprintRuntimeGatewayContext context;
        bool made = false;
        // The stamp of the state's market type that context.marketType was
        // read from (-1: none read yet; 0: the key was absent).
        qint64 marketTypeStamp = -1;
    };
    mutable BacktestGateway backtestTickGateway;
    // The stamps (BlueprintRuntimeState::valueRevision) of the tick's context
    // values when last seen holding what a tick writes there: while a key
    // keeps its stamp it holds that value still, so it is not compared again
    // (0: not seen; touched one tick at a time, like the layouts). The market
    // type's per type (spot, futures); the mode's only for backtest ticks.
    struct ContextStamps {
        qint64 blueprintId = 0;
        qint64 backtestMode = 0;
        std::array<qint64, 2> marketType{};
    };
    mutable ContextStamps contextStamps;
    // The tick result's win rate and drawdown as last made, with the stamps
    // of the state values they were made from (0: absent, which reads as no
    // trades and no drawdown; -1: not made yet; touched one tick at a time,
    // like the layouts). The counts and the drawdown change on few bars:
    // while their stamps stay, so do these. Beside them, the stamp of
    // "runtime.backtest.matcherInfoLogged" when last seen true (0: not seen).
    struct ResultStats {
        qint64 infoLoggedStamp = 0;
        qint64 winsStamp = -1;
        qint64 lossesStamp = -1;
        qint64 drawdownStamp = -1;
        double winRate = 0.0;
        double drawdown = 0.0;
    };
    mutable ResultStats resultStats;
    // The places in the state of the keys a tick reads itself, found at one
    // layout stamp (BlueprintRuntimeState::layoutStamp: the same keys at the
    // same places in any state at that stamp), so a tick reads their stamps
    // and values without a lookup while the keys stay where they were
    // (touched one tick at a time, like the layouts).
    struct TickKeyPlaces {
        enum Key {
            blueprintId,
            runtimeMode,
            marketType,
            backtestInterval,
            forceRefresh,
            onlyExecution,
            matcherInfoLogged,
            winTrades,
            lossTrades,
            maxDrawdown,
            backtestIndex,
            keyCount
        };
        bool made = false;
        quint64 layout = 0;
        // -1: the key is absent.
        std::array<qint32, keyCount> places{};
    };
    mutable TickKeyPlaces tickKeyPlaces;

    const BlueprintRuntimeGraphContext *entryGraph() const
    {
        return entryGraphIndex < 0 ? nullptr : &graphContexts.at(entryGraphIndex);
    }
};

using BlueprintRuntimePreparedContextPtr = std::shared_ptr<const BlueprintRuntimePreparedContext>;

namespace BlueprintRuntimePreparation {

QList<BlueprintRuntimeGraphContext> buildRuntimeGraphContexts(const CompiledBlueprint &plan,
                                                              BlueprintNodeCatalog &catalog);
// The same, given again while the plan and the catalog's schema list are the
// ones of the last call in the process: they are all the graphs' lookup maps
// are made from, and each run of a backtest prepares its own copy of the
// plan on a thread of its own, so the runs of one plan share them.
QList<BlueprintRuntimeGraphContext> keptRuntimeGraphContexts(const CompiledBlueprint &plan,
                                                             BlueprintNodeCatalog &catalog);
// Candle counts of the "market.get_ohlcv" nodes ("limit" clamped to
// 20..1500, default 200) by timeframe (empty, "runtime" or "context" mean the
// default interval).
BlueprintRuntimeOhlcvRequests collectDocumentOhlcvRequests(const QString &defaultInterval,
                                                           const BlueprintDocument &document);
// Metadata "symbol" (else the execution map's), then "defaultSymbols", in
// runtime form, each once.
QStringList collectDocumentStaticSymbols(const BlueprintDocument &document);
// The symbols a paper or live tick loads: a mounted blueprint only its own,
// else the static symbols plus the context symbol, else "BTCUSDT".
QStringList collectRuntimeSymbolsFromBase(const QStringList &staticSymbols, const BlueprintRuntimeState &state);

} // namespace BlueprintRuntimePreparation

// The prepared contexts of one runtime service: at most eight, the oldest
// inserted evicted first. Keyed by the plan object (each plan object gets a
// number for as long as it lives), the document id, its update time, the
// entry graph id and the number of graph plans.
class BlueprintRuntimePreparedContextCache {
public:
    static constexpr qsizetype capacity = 8;

    using Builder = std::function<BlueprintRuntimePreparedContextPtr()>;
    BlueprintRuntimePreparedContextPtr resolve(const CompiledBlueprintPtr &plan, const Builder &build);
    // The same, where the answer for the plan of the last one is given
    // without making a Builder (a tick asks it for the plan of the tick before).
    template <class Build>
    BlueprintRuntimePreparedContextPtr resolve(const CompiledBlueprintPtr &plan, Build &&build)
    {
        if (isLast(plan))
            return m_lastContext;
        return resolveAnew(plan, Builder(std::forward<Build>(build)));
    }

    QString keyFor(const CompiledBlueprintPtr &plan);
    QStringList keys() const;

private:
    int planNumber(const CompiledBlueprintPtr &plan);
    // resolve() past the last answer's check.
    BlueprintRuntimePreparedContextPtr resolveAnew(const CompiledBlueprintPtr &plan, const Builder &build);

    QList<std::pair<QString, BlueprintRuntimePreparedContextPtr>> m_entries;
    std::vector<std::pair<std::weak_ptr<const CompiledBlueprint>, int>> m_planNumbers;
    int m_nextPlanNumber = 0;
    // Whether the plan is that of the last answer: the same object under
    // the same owner (the weak pointer keeps that owner's block, so no other
    // plan can take its place while it is held); no reference count is touched.
    bool isLast(const CompiledBlueprintPtr &plan) const
    {
        return m_lastContext && plan && plan.get() == m_lastPlanObject && !m_lastPlan.owner_before(plan)
               && !plan.owner_before(m_lastPlan);
    }

    // The plan of the last answer while it lives, and that answer: ticks of
    // one run ask for the same plan again and again, and a plan never
    // changes, so its key need not be built each time.
    std::weak_ptr<const CompiledBlueprint> m_lastPlan;
    const CompiledBlueprint *m_lastPlanObject = nullptr;
    BlueprintRuntimePreparedContextPtr m_lastContext;
};
