#include "strategy/runtime/blueprint_runtime_service.h"

#include "core/i18n/translation.h"
#include "framework/clock.h"
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/indicators/blueprint_indicator_registry.h"
#include "strategy/live/blueprint_runtime_live_position.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/model/blueprint_runtime_state_names.h"
#include "strategy/runtime/blueprint_runtime_accounting.h"
#include "strategy/runtime/blueprint_runtime_events.h"
#include "strategy/runtime/blueprint_runtime_order_intents.h"
#include "strategy/runtime/blueprint_runtime_values.h"
#include "strategy/scene/blueprint_runtime_chart_markers.h"

#include <QCborArray>
#include <QElapsedTimer>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

using namespace BlueprintRuntimeValues;

namespace {

const QString suppressSideEffectsKey = QStringLiteral("_chart.visual.suppressSideEffects");

// The standard node families, made once for the process instead of once per
// service (the replay makes a service per run): their handlers are plain
// functions, so services on any thread share them.
const std::shared_ptr<const BlueprintRuntimeNodeEvaluator> &standardEvaluator()
{
    static const auto standard = std::make_shared<const BlueprintRuntimeNodeEvaluator>(
        BlueprintRuntimeNodeEvaluator::standard());
    return standard;
}

// Sets the chart side-effect flag for one prepass evaluation and puts the
// previous value back afterwards, also when the evaluation throws.
class SideEffectSuppression {
public:
    SideEffectSuppression(BlueprintRuntimeState &state, bool active) : m_state(state), m_active(active)
    {
        if (!m_active)
            return;
        m_previous = state.value(suppressSideEffectsKey);
        m_hadPrevious = state.contains(suppressSideEffectsKey);
        state.insert(suppressSideEffectsKey, true);
    }
    ~SideEffectSuppression()
    {
        if (!m_active)
            return;
        if (m_hadPrevious)
            m_state.insert(suppressSideEffectsKey, m_previous);
        else
            m_state.remove(suppressSideEffectsKey);
    }
    SideEffectSuppression(const SideEffectSuppression &) = delete;
    SideEffectSuppression &operator=(const SideEffectSuppression &) = delete;

private:
    BlueprintRuntimeState &m_state;
    bool m_active;
    bool m_hadPrevious = false;
    QCborValue m_previous;
};

// A backtest tick's mode (ticks hold it by reference).
const QString &backtestModeText()
{
    static const QString mode = QStringLiteral("backtest");
    return mode;
}

// The text values every tick writes into the state, made once: a string
// value built from a QString allocates, a copy of one does not.
const QCborValue &backtestModeValue()
{
    static const QCborValue value(QStringLiteral("backtest"));
    return value;
}

const QCborValue &marketTypeValue(OrderMarketType type)
{
    static const QCborValue spot(enumName(OrderMarketType::spot));
    static const QCborValue futures(enumName(OrderMarketType::futures));
    return type == OrderMarketType::spot ? spot : futures;
}

// Writes a context value unless the state holds an equal one already: the
// same values come every tick, and a compare costs less than a write.
void keepOrInsert(BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key, const QCborValue &value)
{
    state.update(key, [&value](const QCborValue &held) -> std::optional<QCborValue> {
        if (!value.isUndefined() && held == value)
            return std::nullopt;
        return value;
    });
}

bool hasNonDataInput(const BlueprintNodeSchema &schema)
{
    return std::any_of(schema.inputs.cbegin(), schema.inputs.cend(),
                       [](const BlueprintPortSchema &port) { return port.flowKind != BlueprintFlowKind::data; });
}

// Indicator types whose outputs depend on their inputs alone: the ones that
// keep running values in the state (stochastics, OBV, SuperTrend, SAR) are
// left out, as skipping a bar would change what they hold.
bool isPureIndicator(const QString &schemaId)
{
    static const QSet<QString> pure = [] {
        QSet<QString> ids;
        for (const QString &id : BlueprintIndicatorRegistry::schemaIds())
            ids.insert(id);
        for (const char *stateful : {"indicator.stoch", "indicator.stoch_rsi", "indicator.obv", "indicator.supertrend",
                                     "indicator.parabolic_sar"})
            ids.remove(QLatin1String(stateful));
        return ids;
    }();
    return pure.contains(schemaId);
}

// Node types whose outputs depend on their inputs and params alone: they read
// and write no state, have no side effects and do not throw, so evaluating
// one later in the tick, or not at all, changes nothing but its outputs.
bool isPureNode(const QString &schemaId)
{
    static const QSet<QString> pure{QStringLiteral("bool.expression"),   QStringLiteral("logic.bool_expr"),
                                    QStringLiteral("logic.ternary"),     QStringLiteral("math.expression"),
                                    QStringLiteral("tool.number_expr"),  QStringLiteral("logic.compare"),
                                    QStringLiteral("logic.boolean_and"), QStringLiteral("logic.boolean_or"),
                                    QStringLiteral("logic.boolean_not"), QStringLiteral("logic.select_value")};
    return pure.contains(schemaId) || isPureIndicator(schemaId);
}

// Node types that, evaluated without an event, leave the state alone and
// give the same outputs whatever their inputs, the state and the bar (their
// params and texts alone decide them).
bool ignoresInputsWithoutEvent(const QString &schemaId)
{
    static const QSet<QString> types{QStringLiteral("logic.edge_trigger"),   QStringLiteral("logic.gate"),
                                     QStringLiteral("logic.once_per_bar"),   QStringLiteral("logic.if_else"),
                                     QStringLiteral("strategy.entry"),       QStringLiteral("strategy.close"),
                                     QStringLiteral("strategy.close_all"),   QStringLiteral("order.place_market"),
                                     QStringLiteral("order.place_limit"),    QStringLiteral("order.cancel_order"),
                                     QStringLiteral("order.close_position"), QStringLiteral("order.set_tpsl"),
                                     QStringLiteral("chart.tables"),         QStringLiteral("chart.bar_color"),
                                     QStringLiteral("chart.background")};
    return types.contains(schemaId);
}

// Whether nothing after the prepass evaluates the node again this tick (the
// event sources and flows, the risk and chart refreshes), so its outputs stay
// what the prepass made them.
bool keepsPrepassOutputs(const BlueprintRuntimeGraphContext &graph, const QString &id)
{
    if (graph.flowTargetIds.contains(id) || graph.eventSourceIds.contains(id))
        return false;
    const BlueprintNodeSchemaPtr schema = graph.schema(id);
    return !schema
           || (schema->category != BlueprintNodeCategory::chart && !schema->isRiskNode
               && !schema->id.startsWith(u"chart."));
}

// The pure indicator nodes of a graph whose outputs only chart nodes read
// (directly or through other such nodes): with no chart watching, nothing
// reads them this bar, so they need not run.
QSet<QString> indicatorsOnlyChartsRead(const BlueprintRuntimeGraphContext &graph)
{
    QSet<QString> unread;
    for (const QString &id : graph.nodeIds) {
        const BlueprintNodeSchemaPtr schema = graph.schema(id);
        if (schema && isPureIndicator(schema->id) && !graph.flowTargetIds.contains(id)
            && !graph.outgoingFlowBySource.contains(id))
            unread.insert(id);
    }
    for (bool changed = true; changed && !unread.isEmpty();) {
        changed = false;
        for (auto target = graph.incomingDataByTarget.cbegin(); target != graph.incomingDataByTarget.cend(); ++target) {
            const BlueprintNodeSchemaPtr schema = graph.schema(target.key());
            const bool readerSkipped = unread.contains(target.key())
                                       || (schema && schema->category == BlueprintNodeCategory::chart);
            if (readerSkipped)
                continue;
            for (const BlueprintConnection &connection : target.value())
                changed = unread.remove(connection.fromNodeId()) || changed;
        }
    }
    return unread;
}

// Node types that take only numbers out of their inputs (a map's "value", a
// list's last element), never a list.
bool readsNumbersAlone(const QString &schemaId)
{
    static const QSet<QString> types{QStringLiteral("logic.cross_over"),  QStringLiteral("logic.cross_under"),
                                     QStringLiteral("signal.cross_over"), QStringLiteral("signal.cross_under"),
                                     QStringLiteral("bool.expression"),   QStringLiteral("logic.bool_expr")};
    return types.contains(schemaId);
}

// The numeric expressions: in a backtest they take only numbers out of their
// inputs, as the boolean ones do; elsewhere they make a per-bar series out of
// an input's list.
bool readsNumbersAloneInBacktests(const QString &schemaId)
{
    return schemaId == u"math.expression" || schemaId == u"tool.number_expr";
}

// Chart nodes that in a backtest take only numbers out of their inputs (a
// map's "value" before its lists): a plot draws the whole series only in a
// live run, and a table lists a series' newest values only with its labels on top.
bool chartReadsNumbersAloneInBacktests(const QString &schemaId, const QCborMap &params)
{
    static const QSet<QString> types{QStringLiteral("chart.plots"),    QStringLiteral("strategy.plot_trend_line"),
                                     QStringLiteral("chart.levels"),   QStringLiteral("chart.hline"),
                                     QStringLiteral("chart.line"),     QStringLiteral("chart.box"),
                                     QStringLiteral("chart.text"),     QStringLiteral("chart.shapes"),
                                     QStringLiteral("chart.plotchar"), QStringLiteral("chart.background")};
    if (schemaId == u"chart.tables")
        return params.value(QStringLiteral("labelPosition")).toString().trimmed() != u"top";
    return types.contains(schemaId);
}

// Who reads the node's outputs in any graph of the plan (a node id has one
// output slot over all graphs): whether every reader but the chart nodes
// takes numbers alone, and whether a chart node reads them.
void classifyReaders(BlueprintRuntimePrepassStep &step, const QString &id,
                     const QList<BlueprintRuntimeGraphContext> &graphs)
{
    step.onlyNumbersRead = true;
    for (const BlueprintRuntimeGraphContext &graph : graphs) {
        for (auto target = graph.incomingDataByTarget.cbegin(); target != graph.incomingDataByTarget.cend(); ++target) {
            const bool reads = std::any_of(target.value().cbegin(), target.value().cend(),
                                           [&id](const BlueprintConnection &c) { return c.fromNodeId() == id; });
            if (!reads)
                continue;
            const BlueprintNodeSchemaPtr schema = graph.schema(target.key());
            const qsizetype reader = graph.runIndex.value(target.key(), -1);
            const QCborMap readerParams = reader >= 0 ? graph.runs[size_t(reader)].node.params() : QCborMap();
            if (schema && schema->category == BlueprintNodeCategory::chart
                && chartReadsNumbersAloneInBacktests(schema->id, readerParams))
                step.listsReadOutsideBacktests = true;
            else if (schema && schema->category == BlueprintNodeCategory::chart)
                step.chartsRead = true;
            else if (schema && readsNumbersAloneInBacktests(schema->id))
                step.listsReadOutsideBacktests = true;
            else if (!schema || !readsNumbersAlone(schema->id))
                step.onlyNumbersRead = false;
        }
    }
}

// The output ports the plan's data connections read, by node: a node's
// outputs sit in one slot by node id, read from any graph.
using ReadPorts = QHash<QString, QSet<QString>>;
ReadPorts dataReadPorts(const QList<BlueprintRuntimeGraphContext> &graphs)
{
    ReadPorts readPorts;
    for (const BlueprintRuntimeGraphContext &graph : graphs) {
        for (const QList<BlueprintConnection> &incoming : graph.incomingDataByTarget) {
            for (const BlueprintConnection &connection : incoming)
                readPorts[connection.fromNodeId()].insert(connection.fromPortKey());
        }
    }
    return readPorts;
}

// What the prepass reads of each node of the graph, the same on every tick of a plan.
std::vector<BlueprintRuntimePrepassStep> prepassSteps(const BlueprintRuntimeGraphContext &graph,
                                                      const QList<BlueprintRuntimeGraphContext> &graphs,
                                                      const ReadPorts &readPorts)
{
    const QSet<QString> unread = indicatorsOnlyChartsRead(graph);
    std::vector<BlueprintRuntimePrepassStep> steps;
    QHash<QString, qsizetype> stepIndex;
    for (const QString &id : graph.orderedNodeIds) {
        const qsizetype run = graph.runIndex.value(id, -1);
        if (run < 0 || !graph.runs[size_t(run)].schema)
            continue;
        const BlueprintRuntimeNodeRun &node = graph.runs[size_t(run)];
        const BlueprintNodeSchemaPtr &schema = node.schema;
        BlueprintRuntimePrepassStep step;
        step.run = run;
        step.eventDrivenChart =
            schema->category == BlueprintNodeCategory::chart
            && (graph.flowTargetIds.contains(id)
                || (!node.incoming.isEmpty()
                    && BlueprintRuntimeService::shouldRefreshChartNodeAfterEventFlow(graph, node.incoming)));
        step.onlyChartsRead = unread.contains(id);
        step.readsTypedSeries = BlueprintIndicatorRegistry::handles(schema->id);
        if (step.readsTypedSeries)
            classifyReaders(step, id, graphs);
        step.ignoresInputsWithoutEvent = node.ignoresInputsWithoutEvent;
        step.readByNone = node.dispatch.outputsAloneWithoutEvent && !node.chartNode && !readPorts.contains(id);
        // No connection feeds it, so its inputs are its ports' defaults on every tick (a chart node's
        // while a chart watches: without one it gives no outputs).
        step.constantOutputs = node.dispatch.inputsAlone && node.incoming.isEmpty();
        if (!node.chartNode && !step.readsTypedSeries && !step.ignoresInputsWithoutEvent && !step.constantOutputs)
            step.kernel = BlueprintRuntimeKernelStep::resolve(node.dispatch, node.prepared.get(), *schema,
                                                              node.incoming, node.sourceSlots);
        stepIndex.insert(id, qsizetype(steps.size()));
        steps.push_back(std::move(step));
    }
    // A pure node may wait for its first read when each source has run
    // before it in the prepass and keeps those outputs: a source that
    // waits itself, or one nothing evaluates again this tick.
    for (size_t i = 0; i < steps.size(); ++i) {
        BlueprintRuntimePrepassStep &step = steps[i];
        const BlueprintRuntimeNodeRun &node = graph.runs[size_t(step.run)];
        const QString &id = node.node.id();
        if (!isPureNode(node.schema->id) || graph.flowTargetIds.contains(id) || graph.outgoingFlowBySource.contains(id)
            || graph.eventSourceIds.contains(id))
            continue;
        step.deferrable = std::all_of(node.incoming.cbegin(), node.incoming.cend(),
                                      [&](const BlueprintConnection &connection) {
                                          const qsizetype source = stepIndex.value(connection.fromNodeId(), -1);
                                          if (source < 0)
                                              return true; // never evaluated
                                          return size_t(source) < i
                                                 && (steps[size_t(source)].deferrable
                                                     || keepsPrepassOutputs(graph, connection.fromNodeId()));
                                      });
    }
    QSet<QString> readBefore;
    for (BlueprintRuntimePrepassStep &step : steps) {
        const BlueprintRuntimeNodeRun &node = graph.runs[size_t(step.run)];
        step.keptAcrossTicks = !readBefore.contains(node.node.id());
        for (const BlueprintConnection &connection : node.incoming)
            readBefore.insert(connection.fromNodeId());
    }
    for (BlueprintRuntimePrepassStep &step : steps) {
        for (const BlueprintConnection &connection : graph.runs[size_t(step.run)].incoming) {
            const qsizetype source = stepIndex.value(connection.fromNodeId(), -1);
            if (source >= 0 && steps[size_t(source)].deferrable
                && std::find(step.deferrableSources.cbegin(), step.deferrableSources.cend(), source)
                       == step.deferrableSources.cend())
                step.deferrableSources.push_back(source);
        }
    }
    return steps;
}

// What a deferring prepass visits of the graph's steps, with and without the
// indicators only charts read: the same on every tick of a plan.
void buildPrepassVisits(BlueprintRuntimeGraphContext &graph)
{
    const std::vector<BlueprintRuntimePrepassStep> &steps = graph.prepassSteps;
    graph.waitingFromStart = true;
    for (size_t i = 0; i < steps.size(); ++i) {
        for (const qsizetype source : steps[i].deferrableSources)
            graph.waitingFromStart = graph.waitingFromStart && size_t(source) < i;
        // A deferred step's slot never keeps outputs from an earlier tick (which a prepass passes over).
        const BlueprintRuntimeNodeRun &run = graph.runs[size_t(steps[i].run)];
        if (steps[i].deferrable && (run.chartNode || steps[i].ignoresInputsWithoutEvent || steps[i].constantOutputs))
            graph.waitingFromStart = false;
    }
    for (const bool skipUnread : {false, true}) {
        BlueprintRuntimeGraphContext::PrepassVisits &visits = graph.prepassVisits[skipUnread ? 1 : 0];
        visits.waiting.assign(steps.size(), false);
        for (size_t i = 0; i < steps.size(); ++i) {
            if ((skipUnread && steps[i].onlyChartsRead) || steps[i].readByNone)
                continue;
            if (steps[i].deferrable) {
                visits.waiting[i] = true;
                ++visits.waitingCount;
            } else {
                visits.runs.push_back(qsizetype(i));
            }
        }
    }
}

// A port key in Latin-1; null when it holds any other character.
QByteArray latin1Key(const QString &key)
{
    const bool latin1 = std::all_of(key.cbegin(), key.cend(), [](QChar c) { return c.unicode() < 0x100; });
    return latin1 ? key.toLatin1() : QByteArray();
}

// The graph's nodes as ticks run them; `slotOfNode` gives every node id of the
// plan its output slot.
void buildNodeRuns(BlueprintRuntimeGraphContext &graph, const QHash<QString, qsizetype> &slotOfNode,
                   const BlueprintRuntimeNodeEvaluator &evaluator)
{
    const QString eventInKey = QStringLiteral("eventIn");
    graph.runs.reserve(size_t(graph.nodeIds.size()));
    for (const QString &id : graph.nodeIds) {
        graph.runIndex.insert(id, qsizetype(graph.runs.size()));
        BlueprintRuntimeNodeRun run;
        run.node = *graph.node(id);
        run.schema = graph.schema(id);
        run.slot = slotOfNode.value(id, -1);
        run.incoming = graph.incomingData(id);
        for (const BlueprintConnection &connection : run.incoming) {
            run.sourceSlots.push_back(slotOfNode.value(connection.fromNodeId(), -1));
            run.sourceKeys.emplace_back(connection.fromPortKey());
            run.sourcePositions.push_back(-1);
            run.sourcePlaces.emplace_back();
            run.seriesStandIns.push_back(QCborMap{{connection.fromPortKey(), QCborArray()}});
            const BlueprintPortSchema *port = run.schema ? run.schema->inputByKey(connection.toPortKey()) : nullptr;
            run.multiInputs.push_back(port && port->multi);
            run.targetPortsLatin1.push_back(latin1Key(connection.toPortKey()));
        }
        if (run.schema) {
            run.chartNode = run.schema->category == BlueprintNodeCategory::chart;
            run.dispatch = evaluator.resolve(run.schema->id);
            if (run.dispatch.preparer)
                run.prepared = (*run.dispatch.preparer)(run.node, *run.schema, run.incoming);
            run.takesEventIn = hasNonDataInput(*run.schema) && run.schema->inputByKey(eventInKey);
            run.ignoresInputsWithoutEvent = ignoresInputsWithoutEvent(run.schema->id);
        }
        run.readsByPort = run.dispatch.readsByPort
                          && (run.dispatch.viewWithMultiPorts
                              || std::none_of(run.multiInputs.cbegin(), run.multiInputs.cend(), std::identity()));
        graph.runs.push_back(std::move(run));
    }
    for (BlueprintRuntimeNodeRun &run : graph.runs) {
        for (const BlueprintConnection &connection : graph.outgoingFlowBySource.value(run.node.id()))
            run.flows.push_back({graph.runIndex.value(connection.toNodeId(), -1), connection.fromPortKey(),
                                 QCborValue(connection.fromPortKey()), -1});
    }
    for (const QString &id : graph.eventSourceIds)
        graph.eventSourceRuns.push_back(graph.runIndex.value(id));
    graph.eventSourceMemos.resize(graph.eventSourceRuns.size());
    for (size_t i = 0; i < graph.eventSourceRuns.size(); ++i)
        graph.eventSourceMemos[i].inputsFixed = graph.runs[size_t(graph.eventSourceRuns[i])].incoming.isEmpty();
}

// Points every run's sources at the entry graph's prepass steps (a deferred
// step runs when a node of any graph first reads it).
void linkPrepassSources(BlueprintRuntimeGraphContext &graph, const BlueprintRuntimeGraphContext &entry)
{
    QHash<QString, qsizetype> stepOfNode;
    for (size_t i = 0; i < entry.prepassSteps.size(); ++i)
        stepOfNode.insert(entry.runs[size_t(entry.prepassSteps[i].run)].node.id(), qsizetype(i));
    for (BlueprintRuntimeNodeRun &run : graph.runs) {
        run.sourceSteps.clear();
        for (const BlueprintConnection &connection : run.incoming)
            run.sourceSteps.push_back(stepOfNode.value(connection.fromNodeId(), -1));
    }
}

// Tells each prepared node which of its output ports the plan's data connections read.
void noteReadPorts(const QList<BlueprintRuntimeGraphContext> &graphs, const ReadPorts &readPorts)
{
    for (const BlueprintRuntimeGraphContext &graph : graphs) {
        for (const BlueprintRuntimeNodeRun &run : graph.runs) {
            if (run.prepared)
                run.prepared->noteReadPorts(readPorts.value(run.node.id()));
        }
    }
}

// The same for a tick that runs neither chart nodes nor the indicators only
// charts read (the entry graph's prepass steps marked so): those readers are
// left out.
void noteReadPortsWithoutCharts(const QList<BlueprintRuntimeGraphContext> &graphs, qsizetype entryGraphIndex)
{
    ReadPorts readPorts;
    for (qsizetype g = 0; g < graphs.size(); ++g) {
        const BlueprintRuntimeGraphContext &graph = graphs.at(g);
        std::vector<bool> skipped(graph.runs.size(), false);
        if (g == entryGraphIndex) {
            for (const BlueprintRuntimePrepassStep &step : graph.prepassSteps)
                skipped[size_t(step.run)] = step.onlyChartsRead;
        }
        for (size_t r = 0; r < graph.runs.size(); ++r) {
            const BlueprintRuntimeNodeRun &run = graph.runs[r];
            if (skipped[r] || run.chartNode)
                continue;
            for (const BlueprintConnection &connection : run.incoming)
                readPorts[connection.fromNodeId()].insert(connection.fromPortKey());
        }
    }
    for (const BlueprintRuntimeGraphContext &graph : graphs) {
        for (const BlueprintRuntimeNodeRun &run : graph.runs) {
            if (run.prepared)
                run.prepared->noteReadPortsWithoutCharts(readPorts.value(run.node.id()));
        }
    }
}

// Tells the plan's prepared nodes whether the chart readers stay idle from
// this tick on (asked only where that changed since the tick before).
Q_NEVER_INLINE void noteChartReadersIdle(const BlueprintRuntimePreparedContext &prepared, bool idle)
{
    prepared.chartReadersIdle = idle ? 1 : 0;
    for (const BlueprintRuntimeGraphContext &graph : prepared.graphContexts) {
        for (const BlueprintRuntimeNodeRun &run : graph.runs) {
            if (run.prepared)
                run.prepared->noteChartReadersIdle(idle);
        }
    }
}

// The ordered runs a refresh after the event flow re-evaluates.
template <class Select>
std::vector<qsizetype> refreshRuns(const BlueprintRuntimeGraphContext &graph, Select selects)
{
    std::vector<qsizetype> runs;
    for (const QString &id : graph.orderedNodeIds) {
        const qsizetype run = graph.runIndex.value(id, -1);
        if (run >= 0 && graph.runs[size_t(run)].schema && selects(graph, id, *graph.runs[size_t(run)].schema))
            runs.push_back(run);
    }
    return runs;
}

enum class RefreshKind { risk, chart, forcedChart };

void buildRefreshRuns(BlueprintRuntimeGraphContext &graph)
{
    graph.refreshRuns[size_t(RefreshKind::risk)] = refreshRuns(graph, [](const auto &, const QString &,
                                                                         const BlueprintNodeSchema &schema) {
        return schema.isRiskNode;
    });
    graph.refreshRuns[size_t(RefreshKind::chart)] = refreshRuns(graph, [](const BlueprintRuntimeGraphContext &context,
                                                                          const QString &id,
                                                                          const BlueprintNodeSchema &schema) {
        if (schema.category != BlueprintNodeCategory::chart)
            return false;
        const QList<BlueprintConnection> incoming = context.incomingData(id);
        return !incoming.isEmpty() && BlueprintRuntimeService::shouldRefreshChartNodeAfterEventFlow(context, incoming);
    });
    graph.refreshRuns[size_t(RefreshKind::forcedChart)] = refreshRuns(graph, [](const auto &, const QString &,
                                                                                const BlueprintNodeSchema &schema) {
        return schema.id == u"chart.tables";
    });
}

// A run's inputs map (from its layout when given), with "eventIn" when the
// flow hands one.
QCborMap inputsMapOf(const BlueprintRuntimeNodeRun &run, const BlueprintRuntimeInputSources &sources,
                     std::optional<bool> eventIn, BlueprintRuntimeInputLayout *layout = nullptr)
{
    QCborMap inputs = layout ? BlueprintRuntimeNodeEvaluator::collectNodeInputsFrom(run.incoming, sources, *run.schema,
                                                                                    *layout)
                             : BlueprintRuntimeNodeEvaluator::collectNodeInputsFrom(run.incoming, sources, *run.schema);
    if (eventIn)
        inputs.insert(QStringLiteral("eventIn"), *eventIn);
    return inputs;
}

bool slotHasOutputs(const BlueprintRuntimeTickScratch::Slots &storage, qsizetype slot);

// The outputs of a tick's slots, where some are made on their first read.
class SlotOutputs {
public:
    // The slot's outputs map, made first when its node handed it over lazily.
    virtual const QCborMap &outputsAt(qsizetype slot) const = 0;
    // The typed ports each slot published beside its outputs.
    const std::vector<BlueprintRuntimeTypedPorts> &typedOutputs() const { return *m_typedOutputsOfSlots; }
    // Whether the slot (-1: none) was given outputs this tick.
    bool hasOutputs(qsizetype slot) const { return slot >= 0 && slotHasOutputs(*m_slotsState, slot); }

protected:
    ~SlotOutputs() = default;
    // The tick's storage, given once it is claimed.
    void setSlots(const BlueprintRuntimeTickScratch::Slots &storage,
                  const std::vector<BlueprintRuntimeTypedPorts> &typedOutputs)
    {
        m_slotsState = &storage;
        m_typedOutputsOfSlots = &typedOutputs;
    }

private:
    const BlueprintRuntimeTickScratch::Slots *m_slotsState = nullptr;
    const std::vector<BlueprintRuntimeTypedPorts> *m_typedOutputsOfSlots = nullptr;
};

// A run's inputs read where its sources left them (see BlueprintRuntimeInputView),
// asking the slots of the run's sources on each read; a source's map is
// made only when a connection's value is read from it.
class SourcePorts final : public BlueprintRuntimeInputView {
public:
    SourcePorts(const BlueprintRuntimeNodeRun &run, std::optional<bool> eventIn, const SlotOutputs &outputs)
        : m_run(run), m_eventIn(eventIn), m_slots(outputs), m_typedOutputs(outputs.typedOutputs())
    {
    }

    QCborValue value(QLatin1StringView port) const override
    {
        if (m_eventIn && port == u"eventIn")
            return *m_eventIn;
        for (qsizetype i = m_run.incoming.size() - 1; i >= 0; --i) {
            if (!intoPort(i, port))
                continue;
            if (std::optional<QCborValue> value = delivered(i))
                return std::move(*value);
        }
        for (const BlueprintPortSchema &input : m_run.schema->inputs) {
            if (input.key == port)
                return BlueprintRuntimeNodeEvaluator::defaultInputValue(input.valueType);
        }
        return {};
    }

    bool connected(QLatin1StringView port) const override
    {
        for (qsizetype i = 0; i < m_run.incoming.size(); ++i) {
            if (intoPort(i, port))
                return true;
        }
        return false;
    }

    std::optional<QCborValue> delivered(qsizetype connection) const override
    {
        if (!hasSource(connection))
            return std::nullopt;
        // Outputs that are the source's published scalars are read there, made or not.
        const BlueprintRuntimeTypedPorts &typed = m_typedOutputs[size_t(m_run.sourceSlots[size_t(connection)])];
        if (typed.outputsAreScalars())
            return typed.scalarOutput(m_run.incoming.at(connection).fromPortKey());
        const QCborMap *source = &m_slots.outputsAt(m_run.sourceSlots[size_t(connection)]);
        // A source's outputs mostly keep their keys in the same order from
        // bar to bar (and never hold a key twice): the last place is tried first.
        qsizetype &position = m_run.sourcePositions[size_t(connection)];
        if (position >= 0 && position < source->size()) {
            const auto at = source->constBegin() + position;
            if (at.key() == m_run.sourceKeys[size_t(connection)])
                return at.value();
        }
        const auto found = source->constFind(m_run.incoming.at(connection).fromPortKey());
        if (found == source->constEnd())
            return std::nullopt;
        position = found - source->constBegin();
        return found.value();
    }

    QCborMap map() const override
    {
        BlueprintRuntimeInputSources sources(m_run.sourceSlots.size(), nullptr);
        for (size_t i = 0; i < sources.size(); ++i) {
            if (hasSource(qsizetype(i)))
                sources[i] = &m_slots.outputsAt(m_run.sourceSlots[i]);
        }
        return inputsMapOf(m_run, sources, m_eventIn);
    }

    const BlueprintRuntimeTypedPorts *published(qsizetype connection) const override
    {
        if (!hasSource(connection))
            return nullptr;
        return &m_typedOutputs[size_t(m_run.sourceSlots[size_t(connection)])];
    }

    const QCborMap *soleSourceOutputs(QLatin1StringView port) const override
    {
        if (m_eventIn && port == u"eventIn")
            return nullptr;
        qsizetype sole = -1;
        for (qsizetype i = 0; i < m_run.incoming.size(); ++i) {
            if (!intoPort(i, port))
                continue;
            if (sole >= 0)
                return nullptr;
            sole = i;
        }
        if (sole < 0 || !hasSource(sole))
            return nullptr;
        // Outputs that are the source's published scalars are not read out of its map.
        const qsizetype slot = m_run.sourceSlots[size_t(sole)];
        if (m_typedOutputs[size_t(slot)].outputsAreScalars())
            return nullptr;
        return &m_slots.outputsAt(slot);
    }

    std::optional<BlueprintExpressionScalar> plainValue(QLatin1StringView port) const override
    {
        return fromPublished(port, [](const BlueprintRuntimeTypedPorts::ScalarReads &reads) {
            return reads.read == BlueprintRuntimeTypedPorts::ScalarReads::Read::plain ? plainScalar(reads)
                                                                                      : std::nullopt;
        });
    }

    std::optional<BlueprintExpressionScalar> publishedScalar(QLatin1StringView port) const override
    {
        // A plain value or a map's number under "value", in one search.
        return fromPublished(port, [](const BlueprintRuntimeTypedPorts::ScalarReads &reads) {
            using Read = BlueprintRuntimeTypedPorts::ScalarReads::Read;
            return reads.read == Read::plain ? plainScalar(reads)
                   : reads.read == Read::numberUnderValue
                       ? std::optional(BlueprintExpressionScalar::fromNumber(reads.number))
                       : std::nullopt;
        });
    }

    std::optional<double> publishedNumber(QLatin1StringView port) const override
    {
        // A plain value's number or a map's under "value".
        return fromPublished(port,
                             [](const BlueprintRuntimeTypedPorts::ScalarReads &reads) { return reads.asNumber(); });
    }

private:
    bool hasSource(qsizetype connection) const { return m_slots.hasOutputs(m_run.sourceSlots[size_t(connection)]); }

    // A plain read's number or boolean.
    static std::optional<BlueprintExpressionScalar> plainScalar(const BlueprintRuntimeTypedPorts::ScalarReads &reads)
    {
        return reads.isBool ? BlueprintExpressionScalar::fromBool(reads.number != 0.0)
                            : BlueprintExpressionScalar::fromNumber(reads.number);
    }

    // Whether the connection goes into the port (named in Latin-1 by the
    // node's family): its key as Latin-1, made with the plan, is compared.
    bool intoPort(qsizetype connection, QLatin1StringView port) const
    {
        const QByteArray &key = m_run.targetPortsLatin1[size_t(connection)];
        if (key.isNull())
            return m_run.incoming.at(connection).toPortKey() == port;
        // Ports of one node often differ only in their last character ("plot1",
        // "plot2"): that is compared before the rest.
        return key.size() == port.size() && (port.isEmpty() || key.back() == port.data()[port.size() - 1])
               && QLatin1StringView(key) == port;
    }

    // What `take` finds in what the source whose connection gives the
    // port's value (the last one delivering) published for its port (its
    // scalar reads, asked first where the connection found them last); none
    // when it finds nothing there.
    template <class Take>
    auto fromPublished(QLatin1StringView port, const Take &take) const
        -> decltype(take(BlueprintRuntimeTypedPorts::ScalarReads()))
    {
        if (m_eventIn && port == u"eventIn")
            return std::nullopt;
        for (qsizetype i = m_run.incoming.size() - 1; i >= 0; --i) {
            if (!hasSource(i) || !intoPort(i, port))
                continue;
            const BlueprintRuntimeTypedPorts &typed = m_typedOutputs[size_t(m_run.sourceSlots[size_t(i)])];
            const QString &sourcePort = m_run.incoming.at(i).fromPortKey();
            const BlueprintRuntimeTypedPorts::ScalarReads reads = size_t(i) < m_run.sourcePlaces.size()
                                                                      ? typed.scalarReads(sourcePort,
                                                                                          m_run.sourcePlaces[size_t(i)])
                                                                      : typed.scalarReads(sourcePort);
            if (auto found = take(reads))
                return found;
            // A connection that delivers something else gives the port's value.
            if (delivered(i))
                return std::nullopt;
        }
        return std::nullopt;
    }

    const BlueprintRuntimeNodeRun &m_run;
    std::optional<bool> m_eventIn;
    const SlotOutputs &m_slots;
    // The typed ports of every slot, beside its outputs.
    const std::vector<BlueprintRuntimeTypedPorts> &m_typedOutputs;
};

// An empty map: it holds no data, so one at namespace scope needs no guard on each use.
const QCborMap emptyMap;

// The market of a backtest tick: none.
const BlueprintRuntimeMarketSnapshot noMarket;

// Whether the map holds a container, as every map but a default-made one
// (or one assigned such a map) does: only then has it anything to let go of.
bool holdsContainer(const QCborMap &map)
{
    // A map is its one shared container pointer.
    static_assert(sizeof(QCborMap) == sizeof(void *));
    const void *container = nullptr;
    std::memcpy(&container, static_cast<const void *>(&map), sizeof(container));
    return container != nullptr;
}

// The inputs map of a node given none (or read by port).
const QCborMap &noInputs()
{
    return emptyMap;
}

// The phases the debug trace names (at namespace scope: no guard is
// checked on each use, and no text is made per tick).
const QString prepassPhaseText = QStringLiteral("data_prepass");
const QString eventFlowPhase = QStringLiteral("event_flow");
const QString riskRefreshPhase = QStringLiteral("risk_refresh");
const QString chartRefreshPhase = QStringLiteral("chart_refresh");
const QString forcedChartRefreshPhase = QStringLiteral("chart_force_refresh");

const QString &prepassPhase()
{
    return prepassPhaseText;
}

// The tick's own state keys, hashed once per process.
struct TickStateKeys {
    BlueprintRuntimeStateKey forceRefresh{QStringLiteral("chart.visual.forceRefresh")};
    BlueprintRuntimeStateKey onlyExecution{QStringLiteral("chart.visual.onlyExecution")};
    BlueprintRuntimeStateKey matcherInfoLogged{QStringLiteral("runtime.backtest.matcherInfoLogged")};
    BlueprintRuntimeStateKey winTrades{QStringLiteral("stats.winTrades")};
    BlueprintRuntimeStateKey lossTrades{QStringLiteral("stats.lossTrades")};
};

const TickStateKeys &tickStateKeys()
{
    static const TickStateKeys keys;
    return keys;
}

using TickKey = BlueprintRuntimePreparedContext::TickKeyPlaces::Key;

// The state keys of TickKeyPlaces, in the order of its keys.
const std::array<const BlueprintRuntimeStateKey *, TickKey::keyCount> &tickKeysInPlaceOrder()
{
    namespace Names = BlueprintRuntimeStateNames;
    static const TickStateKeys &keys = tickStateKeys();
    static const std::array<const BlueprintRuntimeStateKey *, TickKey::keyCount> ordered{
        &Names::contextBlueprintId, &Names::contextRuntimeMode, &Names::contextMarketType, &Names::backtestInterval,
        &keys.forceRefresh,         &keys.onlyExecution,        &keys.matcherInfoLogged,   &keys.winTrades,
        &keys.lossTrades,           &Names::statsMaxDrawdown,   &Names::backtestIndex};
    return ordered;
}

} // namespace

// A tick's per-node storage: node outputs by slot, the typed ports each node
// published beside them (outputs handed over lazily are made by outputsAt on
// first read), the slots written so far and the last write of each (which
// says whether a slot has outputs yet), and the prepass's waiting marks. Kept in a scratch,
// the vectors and the typed ports' lists keep their capacity from tick to tick.
//
// The prepass outputs of a node that ignores its inputs without an event are
// the same every tick of a plan while the texts stay: such a slot keeps them
// from one tick to the next (it is kept), so neither the prepass nor the
// release touches it. Any other write into it ends that, and the release
// drops it then.
struct Q_DECL_HIDDEN BlueprintRuntimeTickScratch::Slots {
    std::vector<QCborMap> outputs;
    std::vector<BlueprintRuntimeTypedPorts> typedOutputs;
    // The slots given outputs this tick, each once (kept ones aside), but
    // those a kernel chain wrote and nothing else (see markChainWritten).
    std::vector<qsizetype> written;
    // The slots that began to be kept this tick.
    std::vector<qsizetype> newlyKept;
    // A slot's last write: its place in its tick's order of writes
    // (keptOrder for outputs kept from an earlier tick), the run whose
    // evaluation on its inputs (without "eventIn") made it (null for any
    // other write), whether the slot is kept, and the tick that wrote it
    // (keptTick for outputs kept from an earlier tick). A write of an earlier
    // tick means no outputs: the release leaves it as it is, so it touches
    // only what the written slots hold.
    struct Write {
        quint64 order = 0;
        const BlueprintRuntimeNodeRun *fedRun = nullptr;
        bool kept = false;
        // Set by intent collection on kept outputs it found no intent in.
        bool keptWithoutIntent = false;
        // Written by a kernel chain's step (see markChainWritten).
        bool chained = false;
        quint64 tick = 0;
    };
    // Kept outputs come before every write of a tick, which start after it.
    static constexpr quint64 keptOrder = 1;
    static constexpr quint64 keptTick = std::numeric_limits<quint64>::max();
    std::vector<Write> writes;
    // The number of the tick working in it (from 1; counted up by prepare).
    quint64 currentTick = 0;
    // The plan (its prepared context's serial), the texts revision and the
    // chart watching of the ticks whose outputs the kept slots hold.
    quint64 keptPlan = 0;
    quint64 keptTexts = 0;
    bool keptChartWatching = false;
    BlueprintRuntimeInputSources sources;
    // Per prepass step, whether it waits for a first read (bytes: copied as a block).
    std::vector<char> waiting;
    // Whether a tick works in it now.
    bool held = false;
    // Counts the changes of which slots are kept: a list worked out from
    // the kept slots holds while the count stays.
    quint64 keptChanges = 0;
    // The slots keeping outputs from an earlier tick (keptBefore), a bit
    // each: the set mostly takes turns between a few, and a list worked out
    // for one set holds whenever the set comes back.
    std::vector<quint64> keptFromBefore;
    // Per visits of a prepass (with and without the indicators only charts
    // read), the steps it runs: those whose slots keep no outputs from an
    // earlier tick, for the plan and the count of kept changes it was made at.
    struct PrepassRuns {
        const void *visits = nullptr;
        quint64 plan = 0;
        quint64 keptChanges = 0;
        std::vector<qsizetype> runs;
        // The slot of each visited step, in the visits' order: what the runs
        // are picked by, the same for the visits and plan.
        std::vector<qsizetype> visitedSlots;
        // A step of an order below with what running its kernel reads,
        // gathered in one place (the step, its run and its kernel lie apart).
        struct OrderedStep {
            BlueprintRuntimePrepassStep *step = nullptr;
            // Null: the step has no kernel.
            BlueprintRuntimeNodeKernel kernel = nullptr;
            const BlueprintRuntimeKernelSource *sources = nullptr;
            const BlueprintRuntimeNodePreparation *prepared = nullptr;
            const BlueprintRuntimeNodeRun *run = nullptr;
            qsizetype slot = -1;
            // See BlueprintRuntimePrepassStep::sourcesRunFirst.
            bool sourcesRunFirst = false;
            // An indicator that works on its sources' series as they stand
            // (see runNewestStep); null for any other step.
            const BlueprintIndicatorPreparation *newest = nullptr;
            // A kernel step's call, made once for the state, mode and typed
            // ports its order is bound to (see Order::bound).
            std::optional<BlueprintRuntimeKernelCall> call;
            // On the first step of a kernel chain, the number of its steps: a
            // run of kernel steps whose sources all run before them, run as
            // one step, its kernels called in turn with no check between
            // them, the slots of those that publish numbers and truths alone
            // marked written as chained (see Slots::markChainWritten).
            qsizetype chain = 0;
        };
        // What a tick's kernel calls point into: the same on every tick of a
        // run, so an order's calls are made again only when one of them moves.
        struct KernelCallTargets {
            const BlueprintRuntimeState *state = nullptr;
            const QString *mode = nullptr;
            const BlueprintRuntimeTypedPorts *typed = nullptr;
            const BlueprintRuntimeMarketSnapshot *snapshot = nullptr;
            const BlueprintRuntimeGatewayContext *gateway = nullptr;
            bool operator==(const KernelCallTargets &) const = default;
        };
        // The steps in the order the prepass runs them: each of the runs,
        // after the waiting steps it reads that have not run yet (as their
        // first read runs them), and which steps still wait after them all;
        // worked out by the tick (see orderPrepass) for these runs.
        struct Order {
            bool made = false;
            // Whether it was worked out for backtest ticks (which read fewer of an indicator's lists).
            bool backtest = false;
            // The runs it was worked out for, and the last set of slots kept
            // from before (keptFromBefore) that left those runs.
            std::vector<qsizetype> runs;
            std::vector<quint64> keptSet;
            std::vector<OrderedStep> steps;
            std::vector<char> waitingAfter;
            qsizetype waitingAfterCount = 0;
            // What the steps' calls were made for; none while they are unmade.
            KernelCallTargets bound;
        };
        // The kept slots mostly take turns between a few sets (a tick whose
        // event flow writes a kept slot, and the next, which keeps it again):
        // the orders of the last few sets of runs are kept, for the visits
        // and plan. Null until one is picked for the runs as they stand.
        std::array<Order, 8> orders;
        Order *order = nullptr;
        size_t nextOrder = 0;
    };
    std::array<PrepassRuns, 2> prepassRuns;
    // Per refresh kind, the runs of each graph it looks at: those of its runs
    // but the ones into which nothing leads whose slots keep, from an earlier
    // tick, the outputs their evaluation on their inputs made (the refresh
    // would leave those as they are), for the plan and the kept set
    // (keptFromBefore) it was made at, and the count of kept changes it was
    // last found at. A kept slot's outputs are made by its one step, whose
    // run is the same for the plan and chart watching, so the set tells
    // which runs they leave. The last two sets' are kept, the newer first.
    struct RefreshRuns {
        quint64 plan = 0;
        quint64 keptChanges = 0;
        std::vector<quint64> keptSet;
        std::vector<std::vector<qsizetype>> byGraph;
        // Whether every graph's runs are none.
        bool none = false;
    };
    std::array<std::array<RefreshRuns, 2>, 3> refreshRuns;
    // Counts the marks intent collection set on kept outputs it found no
    // intent in (Write::keptWithoutIntent).
    quint64 intentMarks = 0;
    // The places among the plan's intent slots that intent collection looks
    // at: all but those keeping outputs from an earlier tick marked without
    // an intent, for the plan and the counts of kept changes and marks it
    // was made at.
    struct IntentLooks {
        quint64 plan = 0;
        quint64 keptChanges = 0;
        quint64 intentMarks = 0;
        std::vector<size_t> places;
    };
    IntentLooks intentLooks;

    // Ready for a tick of the plan at this texts revision, with a chart
    // watching or not: what kept slots hold for another plan, other texts or
    // the other watching is dropped.
    void prepare(size_t slotCount, quint64 plan, quint64 texts, bool chartWatching)
    {
        if (outputs.size() != slotCount) {
            outputs.assign(slotCount, QCborMap());
            typedOutputs.resize(slotCount);
            writes.assign(slotCount, {});
            keptFromBefore.assign((slotCount + 63) / 64, 0);
            ++keptChanges;
        } else if (plan != keptPlan || texts != keptTexts || chartWatching != keptChartWatching) {
            for (size_t slot = 0; slot < writes.size(); ++slot) {
                if (!writes[slot].kept)
                    continue;
                outputs[slot] = QCborMap();
                typedOutputs[slot].clear();
                writes[slot] = {};
            }
            std::fill(keptFromBefore.begin(), keptFromBefore.end(), 0);
            ++keptChanges;
        }
        keptPlan = plan;
        keptTexts = texts;
        keptChartWatching = chartWatching;
        ++currentTick;
    }

    // Whether the slot was given outputs this tick (or keeps them from an earlier one).
    bool has(qsizetype slot) const { return writes[size_t(slot)].tick >= currentTick; }

    // Marks the slot as written this tick, as the tick's `order`th write (after keptOrder).
    Q_ALWAYS_INLINE void markWritten(qsizetype slot, quint64 order, const BlueprintRuntimeNodeRun *fedRun = nullptr)
    {
        Write &write = writes[size_t(slot)];
        // A chain's slot written again may now hold more than plain values.
        if (write.tick != currentTick || write.kept || write.chained) {
            written.push_back(slot);
            if (write.kept) {
                ++keptChanges;
                keptFromBefore[size_t(slot) / 64] &= ~keptBit(slot);
            }
        }
        write = {order, fedRun, false, false, false, currentTick};
    }

    // markWritten for a kernel chain's step, whose kernel published plain
    // numbers and truths alone, with its map left unmade (any map a reader
    // makes of them holds those alone): nothing it holds shares a value with
    // the state, so the release leaves it as it is, not listed as written
    // (outputs of an earlier tick read as none, and its next write clears
    // them). Written again by anything else this tick, it is listed then.
    Q_ALWAYS_INLINE void markChainWritten(qsizetype slot, quint64 order, const BlueprintRuntimeNodeRun *fedRun)
    {
        Write &write = writes[size_t(slot)];
        if (write.kept) [[unlikely]] {
            markWritten(slot, order, fedRun);
            return;
        }
        write = {order, fedRun, false, false, true, currentTick};
    }

    static quint64 keptBit(qsizetype slot) { return quint64(1) << (size_t(slot) % 64); }

    // Whether `set` is keptFromBefore as it stands (mostly a word or two: compared in line).
    bool isKeptSet(const std::vector<quint64> &set) const
    {
        if (set.size() != keptFromBefore.size())
            return false;
        for (size_t word = 0; word < set.size(); ++word) {
            if (set[word] != keptFromBefore[word])
                return false;
        }
        return true;
    }

    // Gives an unwritten slot its outputs kept from now on; a slot written
    // this tick already is written once more.
    void keep(qsizetype slot, const QCborMap &kept, quint64 order, const BlueprintRuntimeNodeRun *fedRun = nullptr)
    {
        Write &write = writes[size_t(slot)];
        if (has(slot)) {
            outputs[size_t(slot)] = kept;
            typedOutputs[size_t(slot)].clear();
            markWritten(slot, order, fedRun);
            return;
        }
        outputs[size_t(slot)] = kept;
        // What an earlier tick published there stays held until written over.
        typedOutputs[size_t(slot)].clear();
        write = {order, fedRun, true, false, false, currentTick};
        newlyKept.push_back(slot);
        ++keptChanges;
    }

    // Whether the slot keeps outputs from an earlier tick.
    bool keptBefore(qsizetype slot) const
    {
        const Write &write = writes[size_t(slot)];
        return write.kept && write.order == keptOrder;
    }

    // The steps of `visits` whose slots keep no outputs from an earlier
    // tick, in order: what a deferring prepass runs before any slot is
    // written this tick (a prepass step writes only its own slot).
    // An order found for the kept set is one worked out for backtest ticks or not, as `backtest` says.
    Q_ALWAYS_INLINE PrepassRuns &prepassRunsOf(const BlueprintRuntimeGraphContext::PrepassVisits &visits, size_t which,
                                               quint64 plan, bool backtest,
                                               const std::vector<BlueprintRuntimePrepassStep> &steps,
                                               const std::vector<BlueprintRuntimeNodeRun> &runs)
    {
        PrepassRuns &made = prepassRuns[which];
        if (made.visits == &visits && made.plan == plan && made.keptChanges == keptChanges) [[likely]]
            return made;
        return settlePrepassRuns(made, visits, plan, backtest, steps, runs);
    }

    // prepassRunsOf past its check that nothing changed.
    Q_NEVER_INLINE PrepassRuns &settlePrepassRuns(PrepassRuns &made,
                                                  const BlueprintRuntimeGraphContext::PrepassVisits &visits,
                                                  quint64 plan, bool backtest,
                                                  const std::vector<BlueprintRuntimePrepassStep> &steps,
                                                  const std::vector<BlueprintRuntimeNodeRun> &runs)
    {
        const bool sameVisits = made.visits == &visits && made.plan == plan;
        // The kept slots change on every tick the event flow writes one (and
        // on the next, which keeps it again): the slots are looked up once per plan.
        if (!sameVisits) {
            made.orders = {};
            made.visitedSlots.clear();
            for (const qsizetype index : visits.runs)
                made.visitedSlots.push_back(runs[size_t(steps[size_t(index)].run)].slot);
        }
        made.visits = &visits;
        made.plan = plan;
        made.keptChanges = keptChanges;
        // An order made for the kept set as it stands, for these ticks, holds: `runs`, read only
        // to make an order, is left as it is then.
        for (PrepassRuns::Order &order : made.orders) {
            if (order.made && order.backtest == backtest && isKeptSet(order.keptSet)) {
                made.order = &order;
                return made;
            }
        }
        made.order = nullptr;
        made.runs.clear();
        for (size_t i = 0; i < made.visitedSlots.size(); ++i) {
            if (!keptBefore(made.visitedSlots[i]))
                made.runs.push_back(visits.runs[i]);
        }
        for (PrepassRuns::Order &order : made.orders) {
            if (order.made && order.runs == made.runs) {
                made.order = &order;
                order.keptSet = keptFromBefore;
            }
        }
        return made;
    }

    // The runs of the kind's refresh in graphs[graph] that it looks at (see RefreshRuns).
    const std::vector<qsizetype> &refreshRunsOf(size_t kind, const QList<BlueprintRuntimeGraphContext> &graphs,
                                                qsizetype graph, quint64 plan)
    {
        return refreshRunsFor(kind, graphs, plan).byGraph[size_t(graph)];
    }

    Q_ALWAYS_INLINE const RefreshRuns &refreshRunsFor(size_t kind, const QList<BlueprintRuntimeGraphContext> &graphs,
                                                      quint64 plan)
    {
        const RefreshRuns &newest = refreshRuns[kind][0];
        if (newest.plan != plan || newest.keptChanges != keptChanges) [[unlikely]]
            return settleRefreshRuns(kind, graphs, plan);
        return newest;
    }

    // The places among `intentSlots` that intent collection looks at (see IntentLooks).
    const std::vector<size_t> &intentPlacesToLook(const std::vector<qsizetype> &intentSlots, quint64 plan)
    {
        IntentLooks &made = intentLooks;
        if (made.plan != plan || made.keptChanges != keptChanges || made.intentMarks != intentMarks) [[unlikely]]
            makeIntentLooks(intentSlots, plan);
        return made.places;
    }

    Q_NEVER_INLINE void makeIntentLooks(const std::vector<qsizetype> &intentSlots, quint64 plan)
    {
        IntentLooks &made = intentLooks;
        made.places.clear();
        for (size_t i = 0; i < intentSlots.size(); ++i) {
            const qsizetype slot = intentSlots[i];
            if (!(keptBefore(slot) && writes[size_t(slot)].keptWithoutIntent))
                made.places.push_back(i);
        }
        made.plan = plan;
        made.keptChanges = keptChanges;
        made.intentMarks = intentMarks;
    }

    // Whether the kind's refresh looks at no run of any graph.
    bool refreshesNone(size_t kind, const QList<BlueprintRuntimeGraphContext> &graphs, quint64 plan)
    {
        return refreshRunsFor(kind, graphs, plan).none;
    }

    // The kind's runs for the kept set as it stands: the newer or the older
    // of the last two sets', else made anew in place of the older.
    Q_NEVER_INLINE const RefreshRuns &settleRefreshRuns(size_t kind, const QList<BlueprintRuntimeGraphContext> &graphs,
                                                        quint64 plan)
    {
        std::array<RefreshRuns, 2> &made = refreshRuns[kind];
        const auto current = [&](const RefreshRuns &runs) { return runs.plan == plan && isKeptSet(runs.keptSet); };
        if (!current(made[0])) {
            std::swap(made[0], made[1]);
            if (!current(made[0]))
                makeRefreshRuns(made[0], kind, graphs, plan);
        }
        made[0].keptChanges = keptChanges;
        return made[0];
    }

    void makeRefreshRuns(RefreshRuns &made, size_t kind, const QList<BlueprintRuntimeGraphContext> &graphs,
                         quint64 plan)
    {
        made.byGraph.resize(size_t(graphs.size()));
        made.none = true;
        for (qsizetype g = 0; g < graphs.size(); ++g) {
            const BlueprintRuntimeGraphContext &graph = graphs.at(g);
            std::vector<qsizetype> &runs = made.byGraph[size_t(g)];
            runs.clear();
            for (const qsizetype index : graph.refreshRuns[kind]) {
                const BlueprintRuntimeNodeRun &run = graph.runs[size_t(index)];
                const bool keeps = run.incoming.isEmpty() && run.dispatch.inputsAlone && run.slot >= 0
                                   && keptBefore(run.slot) && writes[size_t(run.slot)].fedRun == &run;
                if (!keeps)
                    runs.push_back(index);
            }
            made.none = made.none && runs.empty();
        }
        made.plan = plan;
        made.keptSet = keptFromBefore;
    }

    // Drops every value of the tick that ends: nothing reaches the next one
    // but the kept slots' outputs (which hold no value of the state), and no
    // value of the state stays shared with a kept output (a write would copy
    // it then). Only the slots written hold any; their writes stay, as the
    // next tick's number tells them apart.
    void release()
    {
        for (const qsizetype slot : newlyKept) {
            Write &write = writes[size_t(slot)];
            if (write.kept) {
                write.order = keptOrder;
                write.tick = keptTick;
                keptFromBefore[size_t(slot) / 64] |= keptBit(slot);
            }
        }
        newlyKept.clear();
        // Read once: a write through either would not move the vectors.
        QCborMap *const maps = outputs.data();
        BlueprintRuntimeTypedPorts *const typed = typedOutputs.data();
        for (const qsizetype *slot = written.data(), *end = slot + written.size(); slot != end; ++slot) {
            // A map made empty holds no container: nothing to let go of.
            if (holdsContainer(maps[*slot])) [[unlikely]]
                maps[*slot] = emptyMap;
            typed[*slot].releaseHeld();
        }
        written.clear();
        sources.clear();
        // The waiting marks stay: a tick reads them only after it wrote them (while steps wait).
    }
};

namespace {

bool slotHasOutputs(const BlueprintRuntimeTickScratch::Slots &storage, qsizetype slot)
{
    return storage.has(slot);
}

} // namespace

BlueprintRuntimeTickScratch::BlueprintRuntimeTickScratch() : m_slots(std::make_unique<Slots>()) {}

BlueprintRuntimeTickScratch::~BlueprintRuntimeTickScratch() = default;

// The working values of one tick, dropped at its end. Node outputs live in
// the plan's slots (BlueprintRuntimeNodeRun::slot).
class Q_DECL_HIDDEN BlueprintRuntimeService::Tick final : public SlotOutputs {
public:
    // `backtest`: whether `mode` is "backtest".
    Tick(const BlueprintRuntimeService &service, const BlueprintRuntimePreparedContext &prepared, bool debugTrace,
         const QString &mode, bool backtest, qint64 nowMs, BlueprintRuntimeState &state, bool chartWatching,
         BlueprintRuntimeTickScratch *scratch)
        : m_service(service),
          m_prepared(prepared),
          m_debugTrace(debugTrace),
          m_mode(mode),
          m_backtest(backtest),
          m_nowMs(nowMs),
          m_state(state),
          m_chartWatching(chartWatching),
          m_slots(claim(scratch)),
          m_outputs(m_slots.outputs),
          m_typedOutputs(m_slots.typedOutputs),
          m_sources(m_slots.sources),
          m_waiting(m_slots.waiting)
    {
        setSlots(m_slots, m_typedOutputs);
        prepareSlots();
    }

    ~Tick()
    {
        if (m_ownSlots)
            return;
        m_slots.release();
        m_slots.held = false;
    }

    // A tick kept for the next bar (see BacktestTicks): what the bar before
    // left is let go of, as a tick's end does, and the tick stands as one
    // made anew at `nowMs`. Its storage is its own.
    void beginAgain(qint64 nowMs, bool chartWatching)
    {
        Q_ASSERT(m_ownSlots && m_stateInPlace);
        m_nowMs = nowMs;
        m_chartWatching = chartWatching;
        m_deferring = false;
        m_prepass = nullptr;
        m_prepassRuns = nullptr;
        m_prepassGraph = nullptr;
        m_visitsWhich = 0;
        m_waitingCount = 0;
        m_writeCount = BlueprintRuntimeTickScratch::Slots::keptOrder;
        m_textsRevision = Translation::revision();
        prepareSlots();
    }

    // What a tick leaves when it ends: its values dropped, its storage kept.
    void end()
    {
        m_slots.release();
        // The lists a result written over held go with the tick (see finishInto).
        if (!diagnostics.isEmpty())
            diagnostics = {};
        if (!traces.isEmpty())
            traces = {};
    }

    Tick(const Tick &) = delete;
    Tick &operator=(const Tick &) = delete;

    // The trading context and the market of a tick other than a backtest's:
    // a backtest tick reads the plan's context (enterBacktest) and no
    // market, and makes neither.
    struct Market {
        BlueprintRuntimeGatewayContext gateway;
        BlueprintRuntimeMarketSnapshot snapshot;
    };
    Market &enterMarket()
    {
        Market &market = m_market.emplace();
        m_gateway = &market.gateway;
        m_snapshot = &market.snapshot;
        return market;
    }
    const BlueprintRuntimeMarketSnapshot &snapshot() const { return *m_snapshot; }
    BlueprintRuntimeState &state() const { return m_state; }
    QList<BlueprintRuntimeDiagnostic> diagnostics;
    QList<BlueprintRuntimeNodeTrace> traces;

    // The outputs by node id that intent collection reads: those of the
    // order and function nodes that hold an intent (most ticks: none), and
    // those of the nodes whose order-plot templates an intent refers to.
    BlueprintRuntimeNodeOutputs intentOutputs() const
    {
        // Looked for in every order and function node's outputs every tick:
        // found in place, by a Latin-1 key.
        constexpr QLatin1StringView intentKey("intent");
        BlueprintRuntimeNodeOutputs outputs;
        // Outputs kept from an earlier tick were looked through then: most
        // ticks leave nothing to look at.
        const std::vector<size_t> &places = m_slots.intentPlacesToLook(m_prepared.intentSlots, m_prepared.serial);
        if (places.empty())
            return outputs;
        QStringList plotNodeIds;
        static const QCborValue intentKeyValue(intentKey);
        for (const size_t i : places) {
            const qsizetype slot = m_prepared.intentSlots[i];
            if (!m_slots.has(slot))
                continue;
            auto &write = m_slots.writes[size_t(slot)];
            if (write.keptWithoutIntent && m_slots.keptBefore(slot))
                continue;
            const QCborMap &slotOutputs = outputsAt(slot);
            // A node's outputs keep their keys in the same order from bar to
            // bar (and never hold a key twice): the last place is tried first.
            qsizetype &position = m_prepared.intentPositions[i];
            auto intent = slotOutputs.constEnd();
            if (position >= 0 && position < slotOutputs.size()
                && (slotOutputs.constBegin() + position).key() == intentKeyValue)
                intent = slotOutputs.constBegin() + position;
            else if ((intent = slotOutputs.constFind(intentKey)) != slotOutputs.constEnd())
                position = intent - slotOutputs.constBegin();
            if (intent == slotOutputs.constEnd() || !intent.value().isMap()) {
                m_slots.intentMarks += write.kept && !write.keptWithoutIntent ? 1 : 0;
                write.keptWithoutIntent = write.kept;
                continue;
            }
            outputs.insert(m_prepared.slotNodeIds.at(slot), slotOutputs);
            // An intent as its order node made it names no plot: not searched for any.
            if (const QCborValue made = intent.value(); !BlueprintRuntimeOrderIntents::madeWithoutOrderPlots(made))
                plotNodeIds += BlueprintRuntimeChartMarkers::orderPlotNodeIds(
                    made.toMap().value(QLatin1StringView("extra")).toMap());
        }
        // Only the referenced nodes' outputs are made (not every node's).
        for (const QString &nodeId : std::as_const(plotNodeIds)) {
            const qsizetype slot = m_prepared.slotNodeIds.indexOf(nodeId);
            if (slot >= 0 && m_slots.has(slot) && !outputs.contains(nodeId))
                outputs.insert(nodeId, outputsAt(slot));
        }
        return outputs;
    }

    void runDataPrepass(const BlueprintRuntimeGraphContext &graph)
    {
        // Without a chart (and without the debug window, which shows every node) the
        // indicators only charts read are not run.
        const bool skipUnread = !(m_chartWatching || m_debugTrace);
        // Pure nodes run when something first reads them, so the ones nothing
        // reads this tick do not run; the debug window shows every node in order.
        m_deferring = !m_debugTrace;
        std::vector<BlueprintRuntimePrepassStep> &steps = graph.prepassSteps;
        m_prepass = &steps;
        m_prepassRuns = &graph.runs;
        m_prepassGraph = &graph;
        m_visitsWhich = skipUnread ? 1 : 0;
        if (m_deferring && graph.waitingFromStart) {
            // Deferred steps (never kept from before) wait from the start:
            // no step reads one after it, so none runs before its place.
            const size_t which = m_visitsWhich;
            const BlueprintRuntimeGraphContext::PrepassVisits &visits = graph.prepassVisits[which];
            // The steps whose slots keep outputs from before are left out (see keepsOutputsFromBefore).
            BlueprintRuntimeTickScratch::Slots::PrepassRuns &runs = m_slots.prepassRunsOf(visits, which,
                                                                                          m_prepared.serial, m_backtest,
                                                                                          steps, graph.runs);
            if (!runs.order || runs.order->backtest != m_backtest) [[unlikely]]
                orderPrepass(runs, visits, steps);
            BlueprintRuntimeTickScratch::Slots::PrepassRuns::Order &order = *runs.order;
            if (const BlueprintRuntimeTickScratch::Slots::PrepassRuns::KernelCallTargets targets{&m_state, &m_mode,
                                                                                                 m_typedOutputs.data(),
                                                                                                 m_snapshot, m_gateway};
                order.bound != targets) [[unlikely]]
                bindKernelCalls(order, targets);
            // Each step finds the waiting steps it reads run ahead of it: none waits for them meanwhile.
            // The marks are read only while some step waits; those of the tick
            // before stay held (see release), so they are written over in place.
            if (order.waitingAfterCount != 0) {
                if (m_waiting.size() == order.waitingAfter.size())
                    std::memcpy(m_waiting.data(), order.waitingAfter.data(), m_waiting.size());
                else
                    m_waiting = order.waitingAfter;
            }
            m_waitingCount = 0;
            using OrderedStep = BlueprintRuntimeTickScratch::Slots::PrepassRuns::OrderedStep;
            for (const OrderedStep *ordered = order.steps.data(), *end = ordered + order.steps.size();
                 ordered != end;) {
                if (ordered->chain != 0) {
                    ordered = runKernelChain(ordered, ordered + ordered->chain);
                    continue;
                }
                if (!(ordered->kernel
                          ? runOrderedKernelStep(*ordered)
                          : ordered->newest && runNewestStep(*ordered->step, *ordered->run, *ordered->newest)))
                    runWorkingStep(*ordered->step);
                ++ordered;
            }
            m_waitingCount = order.waitingAfterCount;
            return;
        }
        m_waiting.assign(steps.size(), false);
        for (size_t i = 0; i < steps.size(); ++i) {
            BlueprintRuntimePrepassStep &step = steps[i];
            if ((skipUnread && step.onlyChartsRead) || (m_deferring && step.readByNone))
                continue;
            if (keepsOutputsFromBefore(step))
                continue;
            if (m_deferring && step.deferrable) {
                m_waiting[i] = true;
                ++m_waitingCount;
                continue;
            }
            runPrepassStep(step);
        }
    }

    // The order in which a deferring prepass from the visits runs its steps
    // (the runs of `made`), each waiting step where its first read runs it:
    // before the first step reading it that runs its sources first (a kernel
    // step always does, any other unless its outputs need none of its inputs).
    // The tick's options this depends on (the chart watching, no debug trace)
    // are those of the visits.
    Q_NEVER_INLINE void orderPrepass(BlueprintRuntimeTickScratch::Slots::PrepassRuns &runs,
                                     const BlueprintRuntimeGraphContext::PrepassVisits &visits,
                                     std::vector<BlueprintRuntimePrepassStep> &steps) const
    {
        BlueprintRuntimeTickScratch::Slots::PrepassRuns::Order &made = runs.orders[runs.nextOrder];
        runs.nextOrder = (runs.nextOrder + 1) % runs.orders.size();
        made.runs = runs.runs;
        made.keptSet = m_slots.keptFromBefore;
        made.backtest = m_backtest;
        made.steps.clear();
        made.waitingAfter = visits.waiting;
        made.waitingAfterCount = visits.waitingCount;
        made.bound = {};
        const auto visit = [&](const auto &self, qsizetype index) -> void {
            BlueprintRuntimePrepassStep &step = steps[size_t(index)];
            const BlueprintRuntimeNodeRun &run = (*m_prepassRuns)[size_t(step.run)];
            const bool unfed = skipsSceneWork(run) || step.ignoresInputsWithoutEvent || step.constantOutputs;
            if (step.kernel.kernel || !unfed) {
                for (const qsizetype source : step.deferrableSources) {
                    if (!made.waitingAfter[size_t(source)])
                        continue;
                    made.waitingAfter[size_t(source)] = false;
                    --made.waitingAfterCount;
                    self(self, source);
                }
            }
            // The debug trace takes the handler of every step; a deferring prepass runs without it.
            const BlueprintRuntimeKernelStep &kernel = step.kernel;
            // An indicator's step as runWorkingStep runs it: by its newest values where it can.
            const bool newest = !kernel.kernel && !unfed && step.readsTypedSeries && !step.eventDrivenChart;
            made.steps.push_back({&step, kernel.kernel, kernel.sources.data(), run.prepared.get(), &run, run.slot,
                                  kernel.kernel && sourcesRunFirst(step),
                                  newest ? newestFedAloneOf(step, run) : nullptr, std::nullopt, 0});
        };
        for (const qsizetype index : made.runs)
            visit(visit, index);
        linkKernelChains(made);
        made.made = true;
        runs.order = &made;
    }

    // Joins the order's runs of kernel steps that need no check before they
    // run (their sources run before them) into chains (see OrderedStep::chain).
    static void linkKernelChains(BlueprintRuntimeTickScratch::Slots::PrepassRuns::Order &order)
    {
        using OrderedStep = BlueprintRuntimeTickScratch::Slots::PrepassRuns::OrderedStep;
        const auto chained = [](const OrderedStep &step) { return step.kernel && step.sourcesRunFirst; };
        std::vector<OrderedStep> &steps = order.steps;
        for (size_t first = 0; first < steps.size();) {
            size_t end = first;
            while (end < steps.size() && chained(steps[end]))
                ++end;
            if (end == first) {
                ++first;
                continue;
            }
            steps[first].chain = qsizetype(end - first);
            first = end;
        }
    }

    // Makes the order's kernel calls for this tick's state, mode and typed ports.
    Q_NEVER_INLINE void bindKernelCalls(
        BlueprintRuntimeTickScratch::Slots::PrepassRuns::Order &order,
        const BlueprintRuntimeTickScratch::Slots::PrepassRuns::KernelCallTargets &targets)
    {
        for (BlueprintRuntimeTickScratch::Slots::PrepassRuns::OrderedStep &ordered : order.steps) {
            if (ordered.kernel)
                ordered.call.emplace(kernelCallOf(ordered));
        }
        order.bound = targets;
    }

    BlueprintRuntimeKernelCall kernelCallOf(const BlueprintRuntimeTickScratch::Slots::PrepassRuns::OrderedStep &ordered)
    {
        return {*ordered.prepared,
                m_state,
                m_mode,
                BlueprintRuntimeKernelInputs(ordered.sources, m_typedOutputs.data()),
                m_typedOutputs[size_t(ordered.slot)],
                *m_snapshot,
                *m_gateway};
    }

    // Runs the active sources in priority order; the short name of the first.
    QString runEventSources(const BlueprintRuntimeGraphContext &graph)
    {
        QString trigger = QStringLiteral("NoTrigger");
        for (size_t i = 0; i < graph.eventSourceRuns.size(); ++i) {
            const qsizetype index = graph.eventSourceRuns[i];
            const BlueprintRuntimeNodeRun &run = graph.runs[size_t(index)];
            BlueprintRuntimeEvents::EventSourceMemo &memo = graph.eventSourceMemos[i];
            // Most ticks fall in the period a bar source saw last.
            if (BlueprintRuntimeEvents::barSourceStaysQuiet(memo, m_nowMs, m_state))
                continue;
            // Without data connections the inputs are the ports' defaults on every tick.
            if (memo.inputsFixed && !memo.fixedInputs)
                memo.fixedInputs = collectInputs(run);
            std::optional<QCborMap> collected;
            if (!memo.inputsFixed)
                collected = collectInputs(run);
            const QCborMap &inputs = memo.inputsFixed ? *memo.fixedInputs : *collected;
            if (!BlueprintRuntimeEvents::resolveEventSourceActive(inputs, run.node, m_nowMs, m_state, *run.schema,
                                                                  memo))
                continue;
            if (trigger == u"NoTrigger")
                trigger = run.schema->displayName;
            runEventSource(graph, index);
        }
        return trigger;
    }

    // Walks one flow breadth-first along event and UI edges; at most 280 visits.
    void runEventSource(const BlueprintRuntimeGraphContext &graph, qsizetype source)
    {
        constexpr qsizetype maxVisits = 280;
        struct Cursor {
            qsizetype run;
            bool eventActive;
        };
        // The list of the thread's last flow, taken over (a nested flow would make its own); it is
        // made at its largest once: a cursor past the last visit is never taken.
        thread_local std::vector<Cursor> spare;
        std::vector<Cursor> work = std::exchange(spare, {});
        work.clear();
        work.reserve(size_t(maxVisits));
        work.push_back({source, true});
        for (qsizetype visit = 0; visit < qsizetype(work.size()); ++visit) {
            const Cursor cursor = work[size_t(visit)];
            if (cursor.run < 0 || !graph.runs[size_t(cursor.run)].schema)
                continue;
            const BlueprintRuntimeNodeRun &run = graph.runs[size_t(cursor.run)];
            // A branch that does not fire gives such a node the same outputs whatever it reads.
            const bool feeds = cursor.eventActive || !run.ignoresInputsWithoutEvent;
            const std::optional<bool> eventIn = run.takesEventIn ? std::optional(cursor.eventActive) : std::nullopt;
            // Its slot may hold what this evaluation would give already; a visit
            // without an event reads no outputs for the flows.
            const QCborMap *result = nullptr;
            if (feeds || !holdsOutputsWithoutEvent(run))
                result = &evaluateFed(run, run.layout, feeds, eventIn, cursor.eventActive, eventFlowPhase);
            // Its typed ports are this evaluation's (a chart node while no chart watches publishes none).
            const bool published = result && !skipsSceneWork(run);
            // Flows out of one port pass the same value: the port is read once
            // for a run of them (a source's edges to several nodes).
            const BlueprintRuntimeNodeRun::Flow *read = nullptr;
            bool flag = false;
            for (const BlueprintRuntimeNodeRun::Flow &flow : run.flows) {
                if (qsizetype(work.size()) == maxVisits)
                    break;
                if (cursor.eventActive && (!read || read->fromPortKey != flow.fromPortKey)) {
                    flag = flowPasses(run, published ? nullptr : result, flow);
                    read = &flow;
                }
                work.push_back({flow.target, cursor.eventActive && flag});
            }
        }
        spare = std::move(work);
    }

    // Whether the run's slot holds the outputs the prepass kept there for a
    // node that ignores its inputs without an event, written by nothing since:
    // what the run evaluated without an event gives, whatever it reads. The
    // debug trace shows every evaluation, so it sees each one made.
    bool holdsOutputsWithoutEvent(const BlueprintRuntimeNodeRun &run) const
    {
        return !m_debugTrace && run.ignoresInputsWithoutEvent && run.slot >= 0 && m_slots.has(run.slot)
               && m_slots.writes[size_t(run.slot)].kept && m_textsRevision == Translation::revision();
    }

    // Whether a flow out of the node its visit just evaluated passes the
    // event on: its port's boolean, true for anything else or no port.
    // `held`: the outputs when the visit published nothing (null: it did).
    // Outputs that are the scalars the node published are read there, by
    // the flow's place, without making the map.
    bool flowPasses(const BlueprintRuntimeNodeRun &run, const QCborMap *held,
                    const BlueprintRuntimeNodeRun::Flow &flow) const
    {
        using Read = BlueprintRuntimeTypedPorts::ScalarReads::Read;
        if (!held) {
            const BlueprintRuntimeTypedPorts &typed = m_typedOutputs[size_t(run.slot)];
            if (typed.outputsAreScalars()) {
                const BlueprintRuntimeTypedPorts::ScalarReads reads = typed.scalarReads(flow.fromPortKey,
                                                                                        flow.scalarPlace);
                return !(reads.read == Read::plain && reads.isBool) || reads.number != 0.0;
            }
            held = &outputsAt(run.slot);
        }
        const QCborValue port = flowPortValue(*held, flow);
        return port.isBool() ? port.toBool() : true;
    }

    // The value a flow passes on from its node's outputs (undefined when
    // they lack the port). A node's outputs keep their keys in the same order
    // from bar to bar: the place it was found last is tried first.
    static QCborValue flowPortValue(const QCborMap &outputs, const BlueprintRuntimeNodeRun::Flow &flow)
    {
        if (flow.position >= 0 && flow.position < outputs.size()) {
            const auto at = outputs.constBegin() + flow.position;
            if (at.key() == flow.fromPortKeyValue)
                return at.value();
        }
        const auto found = outputs.constFind(flow.fromPortKey);
        if (found == outputs.constEnd())
            return {};
        flow.position = found - outputs.constBegin();
        return found.value();
    }

    // Re-evaluates, over every graph, the ordered nodes of one refresh kind.
    // Most bars it has nothing to look at: that is a few compares.
    Q_ALWAYS_INLINE void refresh(const QList<BlueprintRuntimeGraphContext> &graphs, bool eventActive,
                                 const QString &phase, RefreshKind kind)
    {
        // The debug trace sees every evaluation; texts changed within the tick
        // leave no outputs kept (see keepsOutputsOfInputs).
        const bool leavesKept = !m_debugTrace && m_textsRevision == Translation::revision();
        if (leavesKept && m_slots.refreshesNone(size_t(kind), graphs, m_prepared.serial))
            return;
        refreshEach(graphs, eventActive, phase, kind, leavesKept);
    }

    Q_NEVER_INLINE void refreshEach(const QList<BlueprintRuntimeGraphContext> &graphs, bool eventActive,
                                    const QString &phase, RefreshKind kind, bool leavesKept)
    {
        for (qsizetype g = 0; g < graphs.size(); ++g) {
            const BlueprintRuntimeGraphContext &graph = graphs.at(g);
            // Looked up per graph: a write into a kept slot makes them anew.
            const std::vector<qsizetype> &runs = leavesKept
                                                     ? m_slots.refreshRunsOf(size_t(kind), graphs, g, m_prepared.serial)
                                                     : graph.refreshRuns[size_t(kind)];
            for (const qsizetype index : runs) {
                const BlueprintRuntimeNodeRun &run = graph.runs[size_t(index)];
                if (skipsSceneWork(run)) {
                    setSceneless(run.slot);
                    continue;
                }
                if (keepsOutputsOfInputs(run))
                    continue;
                refreshRun(run, eventActive, phase);
            }
        }
    }

    // Most runs of a refresh are left as they are: the evaluation is a call of its own.
    Q_NEVER_INLINE void refreshRun(const BlueprintRuntimeNodeRun &run, bool eventActive, const QString &phase)
    {
        // Without an event such a node gives the same outputs whatever it reads.
        const bool feeds = eventActive || !run.ignoresInputsWithoutEvent;
        evaluateFed(run, run.layout, feeds, std::nullopt, eventActive, phase);
    }

    void refreshRiskNodeOutputs(const QList<BlueprintRuntimeGraphContext> &graphs)
    {
        refresh(graphs, false, riskRefreshPhase, RefreshKind::risk);
    }

    void refreshEventDrivenChartNodeOutputs(const QList<BlueprintRuntimeGraphContext> &graphs)
    {
        refresh(graphs, false, chartRefreshPhase, RefreshKind::chart);
    }

    void refreshForcedChartVisualNodeOutputs(const QList<BlueprintRuntimeGraphContext> &graphs)
    {
        refresh(graphs, true, forcedChartRefreshPhase, RefreshKind::forcedChart);
    }

    // The tick's own context values, written first.
    void enter()
    {
        namespace Names = BlueprintRuntimeStateNames;
        // None of the tick's own keys written since the last bar wrote the
        // context (here and the market in evaluateGraphs): they hold what
        // this bar would write.
        m_contextUnwritten = m_keptFromBarToBar && unwrittenSince(m_contextSeen);
        if (m_contextUnwritten)
            return;
        BlueprintRuntimePreparedContext::ContextStamps &stamps = m_prepared.contextStamps;
        const std::array<qint32, TickKey::keyCount> &places = tickKeyPlaces();
        keepOrInsertAt(places, TickKey::blueprintId, m_prepared.blueprintIdValue, stamps.blueprintId);
        if (m_backtest)
            keepOrInsertAt(places, TickKey::runtimeMode, backtestModeValue(), stamps.backtestMode);
        else
            keepOrInsert(m_state, Names::contextRuntimeMode, QCborValue(m_mode));
    }

    // A backtest's trading context: the plan's, at the state's interval.
    void enterBacktest()
    {
        namespace Names = BlueprintRuntimeStateNames;
        // Made once per plan and written over at the interval of each tick,
        // instead of copied field by field every tick.
        BlueprintRuntimePreparedContext::BacktestGateway &kept = m_prepared.backtestTickGateway;
        if (!kept.made) {
            kept.context = m_prepared.backtestGatewayContext;
            kept.context.leverage = 1.0;
            kept.context.mountId.clear();
            kept.made = true;
        }
        BlueprintRuntimeGatewayContext &context = kept.context;
        m_gateway = &context;
        // Only reads follow: the keys stay where they are now.
        const std::array<qint32, TickKey::keyCount> &places = tickKeyPlaces();
        // An absent key has no stamp.
        if (const qint64 stamp = m_state.valueRevisionAt(places[TickKey::backtestInterval])) {
            // The same value bar after bar: its text is made once, and the
            // value is compared only when the key was written since.
            BlueprintRuntimePreparedContext::IntervalText &text = m_prepared.backtestIntervalText;
            if (!text.text || text.stamp != stamp) {
                const QCborValue interval = m_state.value(Names::backtestInterval);
                if (!text.text || text.value != interval)
                    text = {interval, BlueprintJson::text(interval)};
                text.stamp = stamp;
            }
            // Most bars find the context holding that very text already.
            if (context.interval.constData() != text.text->constData() || context.interval.size() != text.text->size())
                context.interval = *text.text;
        } else {
            context.interval = m_prepared.backtestGatewayContext.interval;
        }
        // The market is the run's own, written with its data: a plan is
        // shared by spot and futures runs alike.
        // It is read again only when its stamp moved (stamps are never reused,
        // so the same stamp is the same value, whichever run wrote it).
        if (const qint64 stamp = m_state.valueRevisionAt(places[TickKey::marketType]); stamp != kept.marketTypeStamp) {
            if (stamp)
                context.marketType = BlueprintRuntimeAccounting::isSpotRuntimeMarket(m_state)
                                         ? OrderMarketType::spot
                                         : OrderMarketType::futures;
            else
                context.marketType = m_prepared.backtestGatewayContext.marketType;
            kept.marketTypeStamp = stamp;
        }
    }

    // What the graphs give once the trading context and the market are in:
    // the trigger, the intents to match and whether matching is left out.
    struct Evaluated {
        QString trigger;
        QList<BlueprintRuntimeOrderIntent> intents;
        bool onlyExecution = false;
    };

    Evaluated evaluateGraphs()
    {
        namespace Names = BlueprintRuntimeStateNames;
        const TickStateKeys &keys = tickStateKeys();
        BlueprintRuntimeTradingExtension &trading = *m_service.m_extensions.trading;
        const BlueprintRuntimeGatewayContext &context = *m_gateway;
        // The state's market, which the context read from it, stays with the key.
        if (!m_contextUnwritten) {
            keepOrInsertAt(TickKey::marketType, marketTypeValue(context.marketType),
                           m_prepared.contextStamps.marketType[context.marketType == OrderMarketType::spot ? 0 : 1]);
            if (m_keptFromBarToBar)
                m_contextSeen = ownKeysNow();
        }
        // An empty mode trims to nothing.
        if (!context.contractMode.isEmpty()) {
            const QString contractMode = context.contractMode.trimmed();
            if (!contractMode.isEmpty())
                keepOrInsert(m_state, Names::contextContractMode, contractMode);
        }
        // The state names the context's market now: a futures tick has no spot cash to set up.
        if (context.marketType == OrderMarketType::spot)
            trading.ensureBacktestSpotCashState(m_state);
        // Only a live tick has a position snapshot to append.
        if (!m_backtest)
            BlueprintRuntimeLivePosition::appendLivePositionSnapshotEvent(*m_snapshot, m_nowMs, m_mode, m_state);

        const BlueprintRuntimeGraphContext &entryGraph = *m_prepared.entryGraph();
        runDataPrepass(entryGraph);
        Evaluated evaluated;
        evaluated.trigger = runEventSources(entryGraph);
        refreshRiskNodeOutputs(m_prepared.graphContexts);
        refreshEventDrivenChartNodeOutputs(m_prepared.graphContexts);
        // Both flags are absent on most ticks: a lookup tells so.
        if (placeOf(TickKey::forceRefresh) >= 0 && toBool(m_state.value(keys.forceRefresh))) {
            m_state.remove(keys.forceRefresh);
            refreshForcedChartVisualNodeOutputs(m_prepared.graphContexts);
        }
        // Most ticks leave no outputs to look at, and no outputs hold no intent.
        if (const BlueprintRuntimeNodeOutputs outputs = intentOutputs(); !outputs.isEmpty())
            evaluated.intents = trading.collectOrderIntents(outputs, m_prepared.allSchemas);
        // Read and dropped in one lookup.
        evaluated.onlyExecution = placeOf(TickKey::onlyExecution) >= 0 && toBool(m_state.take(keys.onlyExecution));
        return evaluated;
    }

    // Books what the matcher made into the state and gives the tick's result.
    BlueprintRuntimeExecuteResult finish(QString trigger, BlueprintRuntimeMatchResult match)
    {
        BlueprintRuntimeExecuteResult result;
        finishInto(result, std::move(trigger), std::move(match));
        if (!m_stateInPlace)
            result.nextRuntimeState = std::move(m_state);
        return result;
    }

    // The same, written over `result` (all of it but nextRuntimeState).
    // The trigger and the match are taken from (what the result held goes with them).
    void finishInto(BlueprintRuntimeExecuteResult &result, QString &&trigger, BlueprintRuntimeMatchResult &&match)
    {
        namespace Names = BlueprintRuntimeStateNames;
        const TickStateKeys &keys = tickStateKeys();
        if (!match.diagnostics.isEmpty())
            diagnostics.append(match.diagnostics);
        BlueprintRuntimePreparedContext::ResultStats &stats = m_prepared.resultStats;
        // None of the tick's own keys written since the last bar's result
        // read them: it reads what that one read.
        bool unwritten = m_keptFromBarToBar && unwrittenSince(m_resultSeen);
        if (m_backtest && !unwritten) {
            const qint64 loggedStamp = revisionOf(TickKey::matcherInfoLogged);
            if (loggedStamp == 0 || loggedStamp != stats.infoLoggedStamp) {
                if (!toBool(m_state.value(keys.matcherInfoLogged))) {
                    diagnostics.append(
                        BlueprintRuntimeDiagnostic::info(i18n(QStringLiteral("blueprint_runtime_backtest_fill_rule"))));
                    m_state.insert(keys.matcherInfoLogged, true);
                } else {
                    stats.infoLoggedStamp = loggedStamp;
                }
            }
        }
        // Most bars match nothing.
        if (!match.intents.isEmpty()) {
            BlueprintRuntimeEvents::appendOrderAndPositionEvents(m_nowMs, match.intents, m_state);
            unwritten = false;
        }

        result.timeMs = m_nowMs;
        result.trigger = std::move(trigger);
        // Only reads follow: the keys stay where they are now.
        const std::array<qint32, TickKey::keyCount> &places = tickKeyPlaces();
        if (!unwritten)
            readResultStats(stats, places);
        result.estimatedWinRate = m_seenWinRate;
        result.estimatedDrawdown = m_seenDrawdown;
        const QCborValue *index = m_state.plainValueAt(places[TickKey::backtestIndex]);
        // The replay writes it as an integer every bar.
        result.barIndex = index && index->isInteger() ? index->toInteger()
                          : index                     ? toInt(*index, -1)
                                                      : toInt(m_state.value(Names::backtestIndex), -1);
        result.estimatedPnlDelta = match.pnlDelta;
        // Most ticks report nothing, over a result that held nothing: the
        // lists are swapped only when either holds some (what a result
        // written over held goes with the tick).
        swapUnlessBothEmpty(result.orderIntents, match.intents);
        swapUnlessBothEmpty(result.diagnostics, diagnostics);
        swapUnlessBothEmpty(result.nodeTraces, traces);
    }

    template <class T>
    static void swapUnlessBothEmpty(QList<T> &into, QList<T> &from)
    {
        if (!into.isEmpty() || !from.isEmpty())
            into.swap(from);
    }

    // The caller's state is left as the next state instead of moved into the result.
    void leaveStateInPlace() { m_stateInPlace = true; }
    // The tick runs bar after bar on the same state (BacktestTicks).
    void keepFromBarToBar() { m_keptFromBarToBar = true; }

private:
    // The tick's own keys that a bar checks against what it writes or reads
    // (the context's blueprint, mode and market, the fill rule's flag, the
    // trade counts and the drawdown), watched in the state as one group: at
    // the same layout and watch stamp none of them was written since.
    struct OwnKeysSeen {
        quint64 layout = 0;
        // -1: the keys were not all watched.
        qint64 stamp = -1;
    };
    static constexpr BlueprintRuntimeState::WatchGroup kOwnKeys = BlueprintRuntimeState::WatchGroup::tickKeys;

    Q_ALWAYS_INLINE bool unwrittenSince(const OwnKeysSeen &seen) const
    {
        return seen.stamp == m_state.watchStamp(kOwnKeys) && seen.layout == m_state.layoutStamp();
    }

    // The tick's own keys as they stand now, watched first where the state
    // does not hold them watched yet.
    OwnKeysSeen ownKeysNow()
    {
        const quint64 layout = m_state.layoutStamp();
        if (layout != m_ownKeysWatchedLayout || m_state.watchesStamp(kOwnKeys) != m_ownKeysWatches) {
            if (!watchOwnKeys())
                return {layout, -1};
            m_ownKeysWatchedLayout = layout;
            m_ownKeysWatches = m_state.watchesStamp(kOwnKeys);
        }
        return {layout, m_state.watchStamp(kOwnKeys)};
    }

    // False while the state shares its values (nothing can be watched then).
    Q_NEVER_INLINE bool watchOwnKeys()
    {
        const std::array<qint32, TickKey::keyCount> &places = tickKeyPlaces();
        for (const TickKey key :
             {TickKey::blueprintId, TickKey::runtimeMode, TickKey::marketType, TickKey::matcherInfoLogged,
              TickKey::winTrades, TickKey::lossTrades, TickKey::maxDrawdown}) {
            // An absent key has no place to watch: its coming moves the layout.
            if (places[key] >= 0 && !m_state.watchAt(places[key], kOwnKeys))
                return false;
        }
        return true;
    }

    // The win rate and drawdown from the state's counts and drawdown, read
    // again only where their stamps moved, and the tick's own keys seen then.
    void readResultStats(BlueprintRuntimePreparedContext::ResultStats &stats,
                         const std::array<qint32, TickKey::keyCount> &places)
    {
        namespace Names = BlueprintRuntimeStateNames;
        const TickStateKeys &keys = tickStateKeys();
        const qint64 winsStamp = m_state.valueRevisionAt(places[TickKey::winTrades]);
        const qint64 lossesStamp = m_state.valueRevisionAt(places[TickKey::lossTrades]);
        if (winsStamp != stats.winsStamp || lossesStamp != stats.lossesStamp) {
            const double wins = toDouble(m_state.value(keys.winTrades), 0.0);
            const double losses = toDouble(m_state.value(keys.lossTrades), 0.0);
            stats.winRate = wins + losses > 0 ? std::clamp(wins / (wins + losses) * 100.0, 0.0, 100.0) : 0.0;
            stats.winsStamp = winsStamp;
            stats.lossesStamp = lossesStamp;
        }
        if (const qint64 drawdownStamp = m_state.valueRevisionAt(places[TickKey::maxDrawdown]);
            drawdownStamp != stats.drawdownStamp) {
            stats.drawdown = toDouble(m_state.value(Names::statsMaxDrawdown), 0.0);
            stats.drawdownStamp = drawdownStamp;
        }
        m_seenWinRate = stats.winRate;
        m_seenDrawdown = stats.drawdown;
        if (m_keptFromBarToBar)
            m_resultSeen = ownKeysNow();
    }

    // The place of one of the tick's own keys among the state's keys as they
    // stand now (-1: absent), found again only when the keys moved.
    Q_ALWAYS_INLINE qint32 placeOf(TickKey key) const { return tickKeyPlaces()[key]; }

    // The places of all of the tick's own keys as the state's keys stand
    // now: they hold until a key comes or goes.
    Q_ALWAYS_INLINE const std::array<qint32, TickKey::keyCount> &tickKeyPlaces() const
    {
        BlueprintRuntimePreparedContext::TickKeyPlaces &kept = m_prepared.tickKeyPlaces;
        const quint64 layout = m_state.layoutStamp();
        if (!kept.made || kept.layout != layout) [[unlikely]]
            findTickKeyPlaces(kept, layout);
        return kept.places;
    }

    Q_NEVER_INLINE void findTickKeyPlaces(BlueprintRuntimePreparedContext::TickKeyPlaces &kept, quint64 layout) const
    {
        const auto &keys = tickKeysInPlaceOrder();
        for (size_t i = 0; i < keys.size(); ++i)
            kept.places[i] = m_state.placeOf(*keys[i]);
        kept.layout = layout;
        kept.made = true;
    }

    // The stamp of one of the tick's own keys (0: absent).
    qint64 revisionOf(TickKey key) const { return m_state.valueRevisionAt(placeOf(key)); }

    // keepOrInsert for one of the tick's own keys, where `stamp` is the key's
    // stamp when last seen holding the value: while the key keeps it, the
    // value is not compared again.
    Q_ALWAYS_INLINE void keepOrInsertAt(TickKey key, const QCborValue &value, qint64 &stamp)
    {
        keepOrInsertAt(tickKeyPlaces(), key, value, stamp);
    }
    // The same at `places` as tickKeyPlaces() gave them: a key written
    // there has them found again in place for the reads after it.
    Q_ALWAYS_INLINE void keepOrInsertAt(const std::array<qint32, TickKey::keyCount> &places, TickKey key,
                                        const QCborValue &value, qint64 &stamp)
    {
        if (stamp == 0 || m_state.valueRevisionAt(places[key]) != stamp) {
            insertUnlessHeld(key, value, stamp);
            tickKeyPlaces();
        }
    }

    Q_NEVER_INLINE void insertUnlessHeld(TickKey key, const QCborValue &value, qint64 &stamp)
    {
        const BlueprintRuntimeStateKey &stateKey = *tickKeysInPlaceOrder()[key];
        keepOrInsert(m_state, stateKey, value);
        stamp = m_state.valueRevision(stateKey);
    }

    // One prepass step: a step with a kernel runs it on a short path of its
    // own (the debug trace records every node's inputs, so it takes the
    // handler), any other step, or one whose kernel cannot run, the working path.
    Q_ALWAYS_INLINE void runPrepassStep(BlueprintRuntimePrepassStep &step)
    {
        if (step.kernel.kernel && !m_debugTrace && runKernelStep(step))
            return;
        runWorkingStep(step);
    }

    // Most steps run a node that reads its sources' outputs as they are:
    // that path stays small, the others are calls of their own.
    Q_NEVER_INLINE void runWorkingStep(BlueprintRuntimePrepassStep &step)
    {
        const BlueprintRuntimeNodeRun &run = (*m_prepassRuns)[size_t(step.run)];
        if (skipsSceneWork(run) || (m_deferring && (step.ignoresInputsWithoutEvent || step.constantOutputs))) {
            runUnfedStep(step, run);
            return;
        }
        if (m_waitingCount != 0) {
            for (const qsizetype source : step.deferrableSources)
                runWaiting(source);
        }
        if (step.readsTypedSeries || step.eventDrivenChart) {
            if (!step.eventDrivenChart && !m_debugTrace) {
                if (const BlueprintIndicatorPreparation *newest = newestFedAloneOf(step, run);
                    newest && runNewestStep(step, run, *newest))
                    return;
            }
            runTypedStep(step, run);
            return;
        }
        evaluateFed(run, step.layout, false, std::nullopt, false, prepassPhase(), true);
    }

    // The step's kernel over its sources' published scalars: the node's
    // outputs as its handler gives them, with no inputs view, call record or
    // map. False, with nothing changed, when a source has no outputs yet or
    // published something else at the port (or the kernel declines): the
    // handler runs then. Only a step that evaluates its node on its sources'
    // outputs has a kernel (not a chart node, an indicator, or one whose
    // outputs need none of its inputs).
    Q_NEVER_INLINE bool runKernelStep(BlueprintRuntimePrepassStep &step)
    {
        if (m_waitingCount != 0) {
            for (const qsizetype source : step.deferrableSources)
                runWaiting(source);
        }
        const BlueprintRuntimeKernelStep &kernel = step.kernel;
        const BlueprintRuntimeNodeRun &run = (*m_prepassRuns)[size_t(step.run)];
        BlueprintRuntimeTickScratch::Slots::PrepassRuns::OrderedStep ordered{&step,
                                                                             kernel.kernel,
                                                                             kernel.sources.data(),
                                                                             run.prepared.get(),
                                                                             &run,
                                                                             run.slot,
                                                                             sourcesRunFirst(step),
                                                                             nullptr,
                                                                             std::nullopt,
                                                                             0};
        ordered.call.emplace(kernelCallOf(ordered));
        return runOrderedKernelStep(ordered);
    }

    // The kernel step as a prepass order holds it, its waiting sources run
    // ahead of it (runKernelStep runs them for a step outside an order), its
    // call made for this tick.
    Q_ALWAYS_INLINE bool runOrderedKernelStep(
        const BlueprintRuntimeTickScratch::Slots::PrepassRuns::OrderedStep &ordered)
    {
        if (!ordered.sourcesRunFirst) {
            for (const qsizetype source : ordered.step->kernel.sourceSlots) {
                if (!m_slots.has(source))
                    return false;
            }
        }
        const BlueprintRuntimeKernelCall &call = *ordered.call;
        call.outputs.clear();
        if (!ordered.kernel(call))
            return false;
        // The map is made from what the kernel published when read (as a
        // handler that hands it over unmade leaves it; the flows read the
        // map their own evaluation gives).
        QCborMap &outputs = m_outputs[size_t(ordered.slot)];
        if (holdsContainer(outputs))
            outputs = emptyMap;
        m_slots.markWritten(ordered.slot, ++m_writeCount, ordered.run);
        return true;
    }

    // A kernel chain of a prepass order, [step, end): each kernel called on
    // its call as it stands and its slot marked written (a kernel that
    // declines has its handler run, as runOrderedKernelStep's caller does).
    Q_ALWAYS_INLINE const BlueprintRuntimeTickScratch::Slots::PrepassRuns::OrderedStep *runKernelChain(
        const BlueprintRuntimeTickScratch::Slots::PrepassRuns::OrderedStep *step,
        const BlueprintRuntimeTickScratch::Slots::PrepassRuns::OrderedStep *end)
    {
        for (; step != end; ++step) {
            const BlueprintRuntimeKernelCall &call = *step->call;
            call.outputs.clear();
            if (!step->kernel(call)) [[unlikely]] {
                runWorkingStep(*step->step);
                continue;
            }
            // The map is made from what the kernel published when read (see runOrderedKernelStep).
            QCborMap &outputs = m_outputs[size_t(step->slot)];
            if (holdsContainer(outputs))
                outputs = emptyMap;
            // Published numbers and truths are all it holds; anything else is let go of by the release.
            if (call.outputs.outputsAreScalars()) [[likely]]
                m_slots.markChainWritten(step->slot, ++m_writeCount, step->run);
            else
                m_slots.markWritten(step->slot, ++m_writeCount, step->run);
        }
        return end;
    }

    // A step whose outputs need none of its inputs: a chart node's empty
    // ones while no chart watches, or those of a node without an event,
    // which depend on its params and texts alone; or a step whose outputs
    // are the same on every tick, as are its inputs (then they are what an
    // evaluation on its inputs gives, and are marked so).
    Q_NEVER_INLINE void runUnfedStep(BlueprintRuntimePrepassStep &step, const BlueprintRuntimeNodeRun &run)
    {
        if (skipsSceneWork(run)) {
            if (step.keptAcrossTicks)
                m_slots.keep(run.slot, QCborMap(), ++m_writeCount);
            else
                setSceneless(run.slot);
            return;
        }
        const quint64 texts = Translation::revision();
        const BlueprintRuntimeNodeRun *const fedRun = step.constantOutputs ? &run : nullptr;
        if (step.keptOutputs && step.keptTextsRevision == texts) {
            if (step.keptAcrossTicks && texts == m_textsRevision)
                m_slots.keep(run.slot, *step.keptOutputs, ++m_writeCount, fedRun);
            else
                setOutputs(run.slot, *step.keptOutputs, fedRun);
            return;
        }
        if (step.constantOutputs)
            evaluateFed(run, step.layout, false, std::nullopt, false, prepassPhase(), true);
        else
            evaluateWorking(run, noInputs(), false, prepassPhase());
        step.keptOutputs = outputsAt(run.slot);
        step.keptTextsRevision = texts;
    }

    // An indicator, which takes its inputs' series as published doubles, or
    // a chart node the event flow refreshes (its side effects held back).
    Q_NEVER_INLINE void runTypedStep(BlueprintRuntimePrepassStep &step, const BlueprintRuntimeNodeRun &run)
    {
        {
            BlueprintRuntimeTypedPorts &typedInputs = step.typedInputs;
            const BlueprintRuntimeInputSources &sources = step.readsTypedSeries ? typedReaderSourcesOf(run, typedInputs)
                                                                                : sourcesOf(run);
            const QCborMap *standIns = step.readsTypedSeries ? standInInputsOf(step, run, sources) : nullptr;
            const QCborMap inputs = standIns
                                        ? *standIns
                                        : BlueprintRuntimeNodeEvaluator::collectNodeInputsFrom(run.incoming, sources,
                                                                                               *run.schema,
                                                                                               step.layout);
            const SideEffectSuppression suppression(m_state, step.eventDrivenChart);
            evaluateWorking(run, inputs, false, prepassPhase(), &typedInputs, nullptr, listsReadOf(step));
        }
        // Its inputs are read no more: the sources' lists are let go.
        step.layout.dropValues();
        step.typedInputs.dropSeries();
    }

    // Whether a reader of the indicator step's outputs takes lists out of them
    // (the debug trace shows every output as it is).
    bool listsReadOf(const BlueprintRuntimePrepassStep &step) const
    {
        return m_debugTrace || !step.onlyNumbersRead || (step.chartsRead && m_chartWatching)
               || (step.listsReadOutsideBacktests && !m_backtest);
    }

    // The preparation of an indicator whose outputs are its newest values and
    // each of whose ports they are worked out from one connection feeds: it
    // works on its sources' series as they stand (see runNewestStep); null
    // when the step takes another path.
    const BlueprintIndicatorPreparation *newestFedAloneOf(const BlueprintRuntimePrepassStep &step,
                                                          const BlueprintRuntimeNodeRun &run) const
    {
        return run.dispatch.asksIndicators
                   ? BlueprintIndicatorRegistry::newestFedAlone(run.prepared.get(), listsReadOf(step))
                   : nullptr;
    }
    // Such an indicator on the series its sources published, with no inputs
    // map made (which nothing but the node reads). False when a source
    // published no series there (it takes another path then).
    Q_NEVER_INLINE bool runNewestStep(BlueprintRuntimePrepassStep &step, const BlueprintRuntimeNodeRun &run,
                                      const BlueprintIndicatorPreparation &indicator)
    {
        const BlueprintIndicatorPreparation *prepared = &indicator;
        // Only the first fedCount are read, each looked for where its source published it last.
        std::array<const QList<double> *, BlueprintIndicatorPreparation::maxFed> series;
        const bool sourcesRan = sourcesRunFirst(step);
        for (size_t fed = 0; fed < prepared->fedCount; ++fed) {
            const size_t connection = size_t(prepared->fedConnections[fed]);
            const qsizetype source = run.sourceSlots[connection];
            if (!sourcesRan && (source < 0 || !m_slots.has(source)))
                return false;
            series[fed] = m_typedOutputs[size_t(source)].seriesAt(run.incoming.at(qsizetype(connection)).fromPortKey(),
                                                                  prepared->fedPlaces[fed]);
            if (!series[fed])
                return false;
        }
        // The node's typed ports are published anew (written over in place).
        BlueprintRuntimeTypedPorts &published = m_typedOutputs[size_t(run.slot)];
        // Handed over unmade, the outputs map is left empty (as the release leaves it).
        QCborMap &outputs = m_outputs[size_t(run.slot)];
        const bool mapMade = BlueprintIndicatorRegistry::publishNewest(*prepared, series, published, outputs);
        if (!mapMade && holdsContainer(outputs))
            outputs = emptyMap;
        // Its numbers alone, as a kernel chain's step publishes them, are
        // left as they stand by the release (see markChainWritten).
        if (!mapMade && published.outputsAreScalars()) [[likely]]
            m_slots.markChainWritten(run.slot, ++m_writeCount, nullptr);
        else
            m_slots.markWritten(run.slot, ++m_writeCount);
        if (!run.flows.empty())
            outputsAt(run.slot);
        return true;
    }

    // Whether the step's slot keeps from an earlier tick what the step would
    // give it now: a chart node's empty outputs while no chart watches, or a
    // node's outputs without an event (not for the debug trace, which
    // evaluates it). The slots keep them only for this plan, texts and chart watching.
    bool keepsOutputsFromBefore(const BlueprintRuntimePrepassStep &step) const
    {
        const BlueprintRuntimeNodeRun &run = (*m_prepassRuns)[size_t(step.run)];
        return m_slots.keptBefore(run.slot) && (m_deferring || skipsSceneWork(run));
    }

    // Whether each source of the step's node has outputs whenever a
    // deferring prepass of these visits runs the step (see settleSourcesRunFirst),
    // worked out once per plan and visits.
    Q_ALWAYS_INLINE bool sourcesRunFirst(BlueprintRuntimePrepassStep &step) const
    {
        signed char &known = step.sourcesRunFirst[m_visitsWhich];
        if (known < 0) [[unlikely]]
            known = settleSourcesRunFirst(step) ? 1 : 0;
        return known != 0;
    }

    // Whether every source of the step's node is a step before it that the
    // prepass runs, or that waits and this step runs first (its deferrable
    // sources): such a source has written its slot (or keeps outputs from an
    // earlier tick) by the time this step runs, in the prepass or on a later
    // first read, since a step that runs always writes its slot and an
    // evaluation that fails ends the tick. A source that is no step before
    // it (one after it, or one no step runs) is checked on every bar.
    Q_NEVER_INLINE bool settleSourcesRunFirst(const BlueprintRuntimePrepassStep &step) const
    {
        const std::vector<BlueprintRuntimePrepassStep> &steps = *m_prepass;
        const std::vector<BlueprintRuntimeNodeRun> &runs = *m_prepassRuns;
        const qsizetype at = &step - steps.data();
        const BlueprintRuntimeGraphContext::PrepassVisits &visits = m_prepassGraph->prepassVisits[m_visitsWhich];
        for (const qsizetype slot : runs[size_t(step.run)].sourceSlots) {
            if (slot < 0)
                return false;
            qsizetype source = 0;
            while (source < at && runs[size_t(steps[size_t(source)].run)].slot != slot)
                ++source;
            if (source == at)
                return false;
            const bool ran = std::binary_search(visits.runs.cbegin(), visits.runs.cend(), source);
            const bool waitsForIt = visits.waiting[size_t(source)]
                                    && std::find(step.deferrableSources.cbegin(), step.deferrableSources.cend(), source)
                                           != step.deferrableSources.cend();
            if (!ran && !waitsForIt)
                return false;
        }
        return true;
    }

    // Runs a deferred prepass step on its first read. Its sources keep their
    // prepass outputs all tick, so it gives what it would have in its place.
    void runWaiting(qsizetype index)
    {
        if (!m_waiting[size_t(index)])
            return;
        m_waiting[size_t(index)] = false;
        --m_waitingCount;
        runPrepassStep((*m_prepass)[size_t(index)]);
    }

    void runWaitingSources(const BlueprintRuntimeNodeRun &run)
    {
        if (m_waitingCount == 0)
            return;
        for (const qsizetype step : run.sourceSteps) {
            if (step >= 0)
                runWaiting(step);
        }
    }

    // The outputs each connection of the run reads, as they stand now.
    const BlueprintRuntimeInputSources &sourcesOf(const BlueprintRuntimeNodeRun &run)
    {
        m_sources.resize(run.sourceSlots.size());
        for (size_t i = 0; i < run.sourceSlots.size(); ++i) {
            const qsizetype slot = run.sourceSlots[i];
            m_sources[i] = slot >= 0 && m_slots.has(slot) ? &outputsAt(slot) : nullptr;
        }
        return m_sources;
    }

    // The sources of a node that takes its series from the typed ports: a
    // lazily handed over map whose port this connection reads as a published
    // series is not made, the connection's stand-in (the port with an empty
    // list) takes its place in the inputs map. The debug trace shows every input as it is.
    //
    // Gives `typed` in the same pass the series the run's input ports carry
    // as published doubles (and no other), by the inputs map's rule: the last
    // delivering connection into a single port gives the port's value (a port
    // it delivers without a series has none); a multi port collects a list,
    // never a series. Each source's series is looked up once for both.
    const BlueprintRuntimeInputSources &typedReaderSourcesOf(const BlueprintRuntimeNodeRun &run,
                                                             BlueprintRuntimeTypedPorts &typed)
    {
        m_sources.clear();
        typed.dropSeries();
        for (size_t i = 0; i < run.sourceSlots.size(); ++i) {
            const qsizetype slot = run.sourceSlots[i];
            if (slot < 0 || !m_slots.has(slot)) {
                m_sources.push_back(nullptr);
                continue;
            }
            const BlueprintConnection &connection = run.incoming.at(qsizetype(i));
            const BlueprintRuntimeTypedPorts &published = m_typedOutputs[size_t(slot)];
            const bool multi = run.multiInputs[i];
            BlueprintRuntimeTypedPorts::Series series = published.series(connection.fromPortKey());
            const QCborMap *outputs = nullptr;
            if (m_debugTrace || !published.lazyOutputs() || multi || !series) {
                outputs = &outputsAt(slot);
                m_sources.push_back(outputs);
            } else {
                m_sources.push_back(&run.seriesStandIns[i]);
            }
            // A published series names a port the outputs hold, made or not.
            if (!series && !outputs->contains(connection.fromPortKey()))
                continue;
            if (published.isEmpty() || multi)
                typed.remove(connection.toPortKey());
            else
                typed.setSeries(connection.toPortKey(), std::move(series));
        }
        return m_sources;
    }

    // The step's inputs map when each of the sources is the connection's
    // stand-in or null (kept in the step while they stay so); null when a
    // source's outputs map is among them.
    const QCborMap *standInInputsOf(BlueprintRuntimePrepassStep &step, const BlueprintRuntimeNodeRun &run,
                                    const BlueprintRuntimeInputSources &sources)
    {
        const size_t count = sources.size();
        bool same = step.standInInputs && step.standInSources.size() == count;
        for (size_t i = 0; i < count; ++i) {
            const bool standIn = sources[i] == &run.seriesStandIns[i];
            if (sources[i] && !standIn)
                return nullptr;
            same = same && step.standInSources[i] == char(standIn);
        }
        if (same)
            return &*step.standInInputs;
        step.standInSources.resize(count);
        for (size_t i = 0; i < count; ++i)
            step.standInSources[i] = char(sources[i] != nullptr);
        step.standInInputs = BlueprintRuntimeNodeEvaluator::collectNodeInputsFrom(run.incoming, sources, *run.schema);
        return &*step.standInInputs;
    }

    QCborMap collectInputs(const BlueprintRuntimeNodeRun &run, bool runSources = true)
    {
        if (runSources)
            runWaitingSources(run);
        return BlueprintRuntimeNodeEvaluator::collectNodeInputsFrom(run.incoming, sourcesOf(run), *run.schema,
                                                                    run.layout);
    }

    // Evaluates the run on what its sources gave (running the waiting ones
    // first when `runSources`): a node that reads its inputs by port reads
    // them where they are, unless the debug trace records every node's
    // inputs; any other gets the inputs map (with "eventIn" when given).
    // Inlined, as evaluate() is: most callers pass constants (a prepass step
    // has no event and runs no sources), and their branches fold away.
    // `sceneChecked`: the caller found that the run does its scene work.
    Q_ALWAYS_INLINE const QCborMap &evaluateFed(const BlueprintRuntimeNodeRun &run, BlueprintRuntimeInputLayout &layout,
                                                bool runSources, std::optional<bool> eventIn, bool eventActive,
                                                const QString &phase, bool sceneChecked = false)
    {
        if (runSources)
            runWaitingSources(run);
        // A chart node while no chart watches reads nothing.
        if (!sceneChecked && skipsSceneWork(run))
            return evaluate(run, noInputs(), eventActive, phase);
        const BlueprintRuntimeNodeRun *const fedRun = eventIn ? nullptr : &run;
        if (run.readsByPort && !m_debugTrace) {
            const SourcePorts ports(run, eventIn, *this);
            return evaluateWorking(run, noInputs(), eventActive, phase, nullptr, &ports, true, fedRun);
        }
        const QCborMap &outputs = evaluateWorking(run, inputsMapOf(run, sourcesOf(run), eventIn, &layout), eventActive,
                                                  phase, nullptr, nullptr, true, fedRun);
        layout.dropValues();
        return outputs;
    }

    // Whether the run's outputs are what evaluating it again now gives: its
    // family's outputs depend on its inputs alone, it made them from its
    // inputs this tick, and no source of it was written since. The debug
    // trace shows every evaluation, so it sees each one made.
    bool keepsOutputsOfInputs(const BlueprintRuntimeNodeRun &run) const
    {
        if (m_debugTrace || !run.dispatch.inputsAlone || !m_slots.has(run.slot)
            || m_textsRevision != Translation::revision())
            return false;
        const BlueprintRuntimeTickScratch::Slots::Write &own = m_slots.writes[size_t(run.slot)];
        if (own.fedRun != &run)
            return false;
        return std::none_of(run.sourceSlots.cbegin(), run.sourceSlots.cend(), [&](qsizetype source) {
            return source >= 0 && m_slots.has(source) && m_slots.writes[size_t(source)].order > own.order;
        });
    }

    // Outputs given without an evaluation publish nothing beside them.
    void setOutputs(qsizetype slot, const QCborMap &outputs, const BlueprintRuntimeNodeRun *fedRun = nullptr)
    {
        m_outputs[size_t(slot)] = outputs;
        m_slots.markWritten(slot, ++m_writeCount, fedRun);
        m_typedOutputs[size_t(slot)].clear();
    }

    // The slot's outputs, made first when its node handed them over to be
    // made on first read.
    const QCborMap &outputsAt(qsizetype slot) const override
    {
        BlueprintRuntimeTypedPorts &typed = m_typedOutputs[size_t(slot)];
        if (typed.outputsUnmade()) {
            QCborMap made = typed.makeOutputs();
            m_outputs[size_t(slot)].swap(made);
        }
        return m_outputs[size_t(slot)];
    }

    // A chart node's empty outputs while no chart watches; a slot that keeps
    // outputs from the prepass holds those already (kept only while no chart
    // watches), and its write order is read no more once the risk refresh is done.
    void setSceneless(qsizetype slot)
    {
        if (!m_slots.writes[size_t(slot)].kept)
            setOutputs(slot, {});
    }

    // A chart node while no chart watches: its outputs stay empty.
    bool skipsSceneWork(const BlueprintRuntimeNodeRun &run) const { return !m_chartWatching && run.chartNode; }

    // The node's outputs, in its slot (made there for the trace and the
    // flows, which read them, when handed over to be made on first read).
    Q_ALWAYS_INLINE const QCborMap &evaluate(const BlueprintRuntimeNodeRun &run, const QCborMap &inputs,
                                             bool eventActive, const QString &phase,
                                             const BlueprintRuntimeTypedPorts *typedInputs = nullptr,
                                             const BlueprintRuntimeInputView *inputView = nullptr,
                                             bool outputListsRead = true)
    {
        if (skipsSceneWork(run)) {
            setSceneless(run.slot);
            return m_outputs[size_t(run.slot)];
        }
        return evaluateWorking(run, inputs, eventActive, phase, typedInputs, inputView, outputListsRead);
    }

    // The same for a run known to do its scene work (see skipsSceneWork);
    // `fedRun` is the run when it evaluates on its inputs without "eventIn".
    Q_ALWAYS_INLINE const QCborMap &evaluateWorking(const BlueprintRuntimeNodeRun &run, const QCborMap &inputs,
                                                    bool eventActive, const QString &phase,
                                                    const BlueprintRuntimeTypedPorts *typedInputs = nullptr,
                                                    const BlueprintRuntimeInputView *inputView = nullptr,
                                                    bool outputListsRead = true,
                                                    const BlueprintRuntimeNodeRun *fedRun = nullptr)
    {
        const BlueprintNodeSchema &schema = *run.schema;
        QCborMap &outputs = m_outputs[size_t(run.slot)];
        // Timed only for the debug trace, which shows it.
        QElapsedTimer timer;
        if (m_debugTrace)
            timer.start();
        // A node's typed ports go with its outputs: a new evaluation
        // replaces them (written in place, keeping their capacity).
        BlueprintRuntimeTypedPorts &published = m_typedOutputs[size_t(run.slot)];
        published.clear();
        const BlueprintRuntimeNodeCall call{m_service.m_extensions,
                                            eventActive,
                                            *m_gateway,
                                            inputs,
                                            *m_snapshot,
                                            run.node,
                                            m_nowMs,
                                            m_mode,
                                            m_state,
                                            schema,
                                            typedInputs,
                                            &published,
                                            inputView,
                                            run.prepared.get(),
                                            outputListsRead};
        // Swapped in: a map has no move assignment, and a copy costs two reference counts.
        QCborMap made = m_service.m_evaluator->evaluateNode(call, run.dispatch);
        outputs.swap(made);
        m_slots.markWritten(run.slot, ++m_writeCount, fedRun);
        // The flows read what they need (see flowPasses).
        if (m_debugTrace) {
            outputsAt(run.slot);
            appendTrace(run, timer, eventActive, inputs, phase);
        }
        return outputs;
    }

    // Kept apart from the evaluation, which runs for every node.
    Q_NEVER_INLINE void appendTrace(const BlueprintRuntimeNodeRun &run, const QElapsedTimer &timer, bool eventActive,
                                    const QCborMap &inputs, const QString &phase)
    {
        traces.append(buildNodeTrace(timer.nsecsElapsed() / 1000, eventActive, inputs, run.node,
                                     m_outputs[size_t(run.slot)], phase, *run.schema));
    }

    const BlueprintRuntimeService &m_service;
    const BlueprintRuntimePreparedContext &m_prepared;
    // The tick's trading context and market: its Market's, or for a
    // backtest the plan's context and no market.
    std::optional<Market> m_market;
    const BlueprintRuntimeGatewayContext *m_gateway = nullptr;
    const BlueprintRuntimeMarketSnapshot *m_snapshot = &noMarket;
    bool m_debugTrace;
    const QString &m_mode;
    bool m_backtest;
    qint64 m_nowMs;
    BlueprintRuntimeState &m_state;
    // Whether finish leaves m_state where it is (executeBacktestInPlace).
    bool m_stateInPlace = false;
    // A tick kept from bar to bar (BacktestTicks) watches its own keys (see
    // OwnKeysSeen): each seen as the bar's context writes and the result's
    // reads left them, and the numbers the result read then.
    bool m_keptFromBarToBar = false;
    OwnKeysSeen m_contextSeen;
    OwnKeysSeen m_resultSeen;
    quint64 m_ownKeysWatchedLayout = 0;
    qint64 m_ownKeysWatches = -1;
    double m_seenWinRate = 0.0;
    double m_seenDrawdown = 0.0;
    // Whether this bar found its context keys as the last bar's writes left them.
    bool m_contextUnwritten = false;
    bool m_chartWatching;
    // The tick's storage: the scratch given when no other tick holds it, else its own.
    std::optional<BlueprintRuntimeTickScratch::Slots> m_ownSlots;
    BlueprintRuntimeTickScratch::Slots &m_slots;
    std::vector<QCborMap> &m_outputs;
    std::vector<BlueprintRuntimeTypedPorts> &m_typedOutputs;
    BlueprintRuntimeInputSources &m_sources;
    // The entry graph's prepass and which of its steps wait for a first read.
    bool m_deferring = false;
    std::vector<BlueprintRuntimePrepassStep> *m_prepass = nullptr;
    const std::vector<BlueprintRuntimeNodeRun> *m_prepassRuns = nullptr;
    const BlueprintRuntimeGraphContext *m_prepassGraph = nullptr;
    // Which of the graph's prepass visits the prepass takes (with or without the indicators only charts read).
    size_t m_visitsWhich = 0;
    std::vector<char> &m_waiting;
    qsizetype m_waitingCount = 0;
    // The order of the tick's last slot write (its writes come after kept outputs).
    quint64 m_writeCount = BlueprintRuntimeTickScratch::Slots::keptOrder;
    // The texts revision when the tick began: outputs kept within the tick
    // are handed out again only while it stays.
    quint64 m_textsRevision = Translation::revision();

    // Ready for a tick of the plan at the texts revision and chart watching it begins with.
    void prepareSlots()
    {
        m_slots.prepare(size_t(m_prepared.slotNodeIds.size()), m_prepared.serial, m_textsRevision, m_chartWatching);
        if (const bool idle = !(m_chartWatching || m_debugTrace); m_prepared.chartReadersIdle != qint8(idle))
            noteChartReadersIdle(m_prepared, idle);
    }

    BlueprintRuntimeTickScratch::Slots &claim(BlueprintRuntimeTickScratch *scratch)
    {
        if (scratch && !scratch->m_slots->held) {
            scratch->m_slots->held = true;
            return *scratch->m_slots;
        }
        return m_ownSlots.emplace();
    }
};

BlueprintRuntimeService::BlueprintRuntimeService(Options options)
    : m_evaluator(options.evaluator
                      ? std::make_shared<const BlueprintRuntimeNodeEvaluator>(std::move(*options.evaluator))
                      : standardEvaluator())
{
    m_extensions.catalog = options.catalog ? options.catalog : &BlueprintNodeCatalog::instance();
    m_extensions.trading = std::move(options.trading);
    m_extensions.chart = std::move(options.chart);
    Q_ASSERT(m_extensions.trading && m_extensions.chart);
}

BlueprintRuntimePreparedContextPtr BlueprintRuntimeService::resolvePreparedContext(const CompiledBlueprintPtr &compiled)
{
    return m_preparedContexts.resolve(compiled, [this, &compiled] { return buildPreparedContext(*compiled); });
}

BlueprintRuntimePreparedContextPtr BlueprintRuntimeService::buildPreparedContext(const CompiledBlueprint &compiled)
{
    static std::atomic<quint64> lastSerial{0};
    auto prepared = std::make_shared<BlueprintRuntimePreparedContext>();
    prepared->serial = ++lastSerial;
    prepared->blueprintIdValue = compiled.document.id();
    prepared->graphContexts = BlueprintRuntimePreparation::keptRuntimeGraphContexts(compiled, *m_extensions.catalog);
    BlueprintRuntimeState emptyState;
    prepared->backtestGatewayContext = m_extensions.trading->resolveContext(compiled.document.metadata(),
                                                                            QStringLiteral("backtest"), emptyState);
    prepared->backtestExecutionConfig = m_extensions.trading->resolveExecutionConfig(compiled.document.metadata(),
                                                                                     QStringLiteral("backtest"));
    QHash<QString, qsizetype> slotOfNode;
    for (qsizetype i = 0; i < prepared->graphContexts.size(); ++i) {
        const BlueprintRuntimeGraphContext &graph = prepared->graphContexts.at(i);
        if (graph.graphId == compiled.entryGraphId && prepared->entryGraphIndex < 0)
            prepared->entryGraphIndex = i;
        for (const QString &id : graph.nodeIds) {
            if (const BlueprintNodeSchemaPtr schema = graph.schema(id))
                prepared->allSchemas.insert(id, schema);
            if (!slotOfNode.contains(id)) {
                slotOfNode.insert(id, prepared->slotNodeIds.size());
                prepared->slotNodeIds.append(id);
            }
        }
    }
    for (const QString &id : prepared->allSchemas.order) {
        const BlueprintNodeCategory category = prepared->allSchemas.byId.value(id)->category;
        if (category == BlueprintNodeCategory::order || category == BlueprintNodeCategory::function)
            prepared->intentSlots.push_back(slotOfNode.value(id));
    }
    prepared->intentPositions.assign(prepared->intentSlots.size(), -1);
    for (BlueprintRuntimeGraphContext &graph : prepared->graphContexts) {
        buildNodeRuns(graph, slotOfNode, *m_evaluator);
        buildRefreshRuns(graph);
    }
    const ReadPorts readPorts = dataReadPorts(prepared->graphContexts);
    if (prepared->entryGraphIndex >= 0) {
        BlueprintRuntimeGraphContext &entry = prepared->graphContexts[prepared->entryGraphIndex];
        entry.prepassSteps = prepassSteps(entry, prepared->graphContexts, readPorts);
        buildPrepassVisits(entry);
        for (BlueprintRuntimeGraphContext &graph : prepared->graphContexts)
            linkPrepassSources(graph, entry);
    }
    noteReadPorts(prepared->graphContexts, readPorts);
    noteReadPortsWithoutCharts(prepared->graphContexts, prepared->entryGraphIndex);
    prepared->staticSymbols = BlueprintRuntimePreparation::collectDocumentStaticSymbols(compiled.document);
    prepared->ohlcvRequests =
        BlueprintRuntimePreparation::collectDocumentOhlcvRequests(prepared->backtestGatewayContext.interval,
                                                                  compiled.document);
    return prepared;
}

BlueprintRuntimeExecuteResult BlueprintRuntimeService::missingEntryGraphResult(qint64 nowMs,
                                                                               BlueprintRuntimeState state)
{
    BlueprintRuntimeExecuteResult result;
    result.timeMs = nowMs;
    result.trigger = QStringLiteral("NoTrigger");
    result.diagnostics.append(
        BlueprintRuntimeDiagnostic::error(i18n(QStringLiteral("blueprint_runtime_main_graph_context_missing"))));
    result.nextRuntimeState = std::move(state);
    return result;
}

QCoro::Task<BlueprintRuntimeExecuteResult> BlueprintRuntimeService::executeOnce(CompiledBlueprintPtr compiled,
                                                                                bool debugTrace, QString runtimeMode,
                                                                                BlueprintRuntimeState runtimeState,
                                                                                BlueprintRuntimeTickOptions options)
{
    if (runtimeMode == u"backtest")
        co_return executeBacktestOnce(compiled, debugTrace, std::move(runtimeState), options);
    const qint64 nowMs = options.nowMs ? *options.nowMs : Clock::current().nowMs();
    const BlueprintRuntimePreparedContextPtr prepared = resolvePreparedContext(compiled);
    if (!prepared->entryGraph())
        co_return missingEntryGraphResult(nowMs, std::move(runtimeState));

    // runtimeState is this tick's own copy; the caller's map is untouched.
    BlueprintRuntimeState &state = runtimeState;
    const QCborMap &metadata = compiled->document.metadata();
    const std::shared_ptr<BlueprintRuntimeTradingExtension> trading = m_extensions.trading;
    const bool live = runtimeMode == u"live";
    Tick tick(*this, *prepared, debugTrace, runtimeMode, false, nowMs, state, options.chartWatching, options.scratch);
    tick.enter();
    Tick::Market &market = tick.enterMarket();
    market.gateway = trading->resolveContext(metadata, runtimeMode, state);
    const QStringList symbols = BlueprintRuntimePreparation::collectRuntimeSymbolsFromBase(prepared->staticSymbols,
                                                                                           state);
    const BlueprintRuntimeGatewayContext context = market.gateway;
    const BlueprintRuntimeOhlcvRequests requests = prepared->ohlcvRequests;
    market.snapshot = co_await trading->buildMarketSnapshot(context, requests, symbols);
    tick.diagnostics.append(
        BlueprintRuntimeDiagnostic::info(QStringLiteral("Market snapshot loaded: symbol=%1, kline=%2")
                                             .arg(market.snapshot.lastPrices.size())
                                             .arg(market.snapshot.closes.size())));
    if (!market.snapshot.account.isEmpty())
        tick.diagnostics.append(
            BlueprintRuntimeDiagnostic::info(QStringLiteral("Account snapshot attached to runtime context")));

    Tick::Evaluated evaluated = tick.evaluateGraphs();
    BlueprintRuntimeMatchResult match;
    if (evaluated.onlyExecution) {
        // Evaluate but match nothing (the mounts' chart warm-up tick).
    } else if (live) {
        const BlueprintRuntimeGatewayContext gateway = market.gateway;
        const BlueprintRuntimeMarketSnapshot snapshot = market.snapshot;
        match = co_await trading->matchOrderIntentsLive(gateway, evaluated.intents, snapshot, nowMs, state);
    } else {
        match = trading->matchOrderIntents(trading->resolveExecutionConfig(metadata, runtimeMode), evaluated.intents,
                                           market.snapshot, nowMs, runtimeMode, state);
    }
    co_return tick.finish(std::move(evaluated.trigger), std::move(match));
}

BlueprintRuntimeExecuteResult BlueprintRuntimeService::executeBacktestOnce(const CompiledBlueprintPtr &compiled,
                                                                           bool debugTrace,
                                                                           BlueprintRuntimeState runtimeState,
                                                                           BlueprintRuntimeTickOptions options)
{
    // runtimeState is this tick's own copy; the caller's map is untouched.
    BlueprintRuntimeExecuteResult result = executeBacktestInPlace(compiled, debugTrace, runtimeState, options);
    result.nextRuntimeState = std::move(runtimeState);
    return result;
}

BlueprintRuntimeExecuteResult BlueprintRuntimeService::executeBacktestInPlace(const CompiledBlueprintPtr &compiled,
                                                                              bool debugTrace,
                                                                              BlueprintRuntimeState &state,
                                                                              BlueprintRuntimeTickOptions options)
{
    BlueprintRuntimeExecuteResult result;
    executeBacktestInPlace(compiled, debugTrace, state, options, result);
    return result;
}

void BlueprintRuntimeService::writeMissingEntryGraph(qint64 nowMs, BlueprintRuntimeExecuteResult &result)
{
    BlueprintRuntimeState kept = std::move(result.nextRuntimeState);
    result = missingEntryGraphResult(nowMs, std::move(kept));
}

void BlueprintRuntimeService::executeBacktestInPlace(const CompiledBlueprintPtr &compiled, bool debugTrace,
                                                     BlueprintRuntimeState &state, BlueprintRuntimeTickOptions options,
                                                     BlueprintRuntimeExecuteResult &result)
{
    const qint64 nowMs = options.nowMs ? *options.nowMs : Clock::current().nowMs();
    const BlueprintRuntimePreparedContextPtr prepared = resolvePreparedContext(compiled);
    if (!prepared->entryGraph()) {
        writeMissingEntryGraph(nowMs, result);
        return;
    }

    Tick tick(*this, *prepared, debugTrace, backtestModeText(), true, nowMs, state, options.chartWatching,
              options.scratch);
    tick.leaveStateInPlace();
    runBacktestTick(tick, *prepared, nowMs, result);
}

void BlueprintRuntimeService::runBacktestTick(Tick &tick, const BlueprintRuntimePreparedContext &prepared, qint64 nowMs,
                                              BlueprintRuntimeExecuteResult &result)
{
    tick.enter();
    tick.enterBacktest();
    Tick::Evaluated evaluated = tick.evaluateGraphs();
    BlueprintRuntimeMatchResult match;
    // A backtest bar without intents books nothing: most bars are not matched at all.
    if (!evaluated.onlyExecution && !evaluated.intents.isEmpty())
        match = m_extensions.trading->matchOrderIntents(prepared.backtestExecutionConfig, evaluated.intents,
                                                        tick.snapshot(), nowMs, backtestModeText(), tick.state());
    tick.finishInto(result, std::move(evaluated.trigger), std::move(match));
}

BlueprintRuntimeService::BacktestTicks::BacktestTicks(BlueprintRuntimeService &service, CompiledBlueprintPtr compiled,
                                                      bool debugTrace, BlueprintRuntimeState &state)
    : m_service(service),
      m_compiled(std::move(compiled)),
      m_prepared(service.resolvePreparedContext(m_compiled)),
      m_state(state),
      m_debugTrace(debugTrace)
{
}

BlueprintRuntimeService::BacktestTicks::~BacktestTicks() = default;

void BlueprintRuntimeService::BacktestTicks::run(qint64 nowMs, bool chartWatching,
                                                 BlueprintRuntimeExecuteResult &result)
{
    if (!m_prepared->entryGraph()) {
        writeMissingEntryGraph(nowMs, result);
        return;
    }
    if (m_tick) {
        m_tick->beginAgain(nowMs, chartWatching);
    } else {
        // Made at the first bar, in storage of its own.
        m_tick = std::make_unique<Tick>(m_service, *m_prepared, m_debugTrace, backtestModeText(), true, nowMs, m_state,
                                        chartWatching, nullptr);
        m_tick->leaveStateInPlace();
        m_tick->keepFromBarToBar();
    }
    Tick &tick = *m_tick;
    // A tick that fails still leaves nothing behind for the next bar.
    const auto ended = qScopeGuard([&tick] { tick.end(); });
    m_service.runBacktestTick(tick, *m_prepared, nowMs, result);
}

bool BlueprintRuntimeService::shouldRefreshChartNodeAfterEventFlow(const BlueprintRuntimeGraphContext &graph,
                                                                   const QList<BlueprintConnection> &incoming)
{
    return std::any_of(incoming.cbegin(), incoming.cend(), [&graph](const BlueprintConnection &connection) {
        const BlueprintNodeSchemaPtr source = graph.schema(connection.fromNodeId());
        if (!source)
            return false;
        return source->category == BlueprintNodeCategory::order || source->category == BlueprintNodeCategory::function
               || source->isRiskNode || source->isEventSource || hasNonDataInput(*source);
    });
}

BlueprintRuntimeNodeTrace BlueprintRuntimeService::buildNodeTrace(qint64 elapsedUs, bool eventActive,
                                                                  const QCborMap &inputs,
                                                                  const BlueprintNodeInstance &node,
                                                                  const QCborMap &outputs, const QString &phase,
                                                                  const BlueprintNodeSchema &schema)
{
    BlueprintRuntimeNodeTrace trace;
    trace.nodeId = node.id();
    trace.nodeName = schema.displayName;
    trace.schemaId = schema.id;
    trace.category = blueprintEnumName(schema.category);
    trace.phase = phase;
    trace.eventActive = eventActive;
    trace.elapsedUs = elapsedUs;
    const QString conditionKey = QStringLiteral("condition");
    const QString resultKey = QStringLiteral("result");
    const QString trueOutKey = QStringLiteral("trueOut");
    const QString falseOutKey = QStringLiteral("falseOut");
    if (outputs.contains(conditionKey)) {
        trace.conditionMatched = toNullableBool(outputs.value(conditionKey));
    } else if (outputs.contains(resultKey)) {
        trace.conditionMatched = toNullableBool(outputs.value(resultKey));
    } else if (outputs.contains(trueOutKey) || outputs.contains(falseOutKey)) {
        const bool trueOut = outputs.value(trueOutKey).isTrue();
        const bool falseOut = outputs.value(falseOutKey).isTrue();
        if (trueOut && !falseOut)
            trace.conditionMatched = true;
        else if (falseOut)
            trace.conditionMatched = false;
    }
    trace.emittedIntent = outputs.value(QStringLiteral("intent")).isMap();
    trace.sideEffectTriggered = outputs.value(QStringLiteral("eventOut")).isTrue()
                                || outputs.value(QStringLiteral("_visualUpdated")).isTrue();
    trace.inputs = BlueprintRuntimeRecords::normalizeDebugValue(inputs).toMap();
    trace.outputs = BlueprintRuntimeRecords::normalizeDebugValue(outputs).toMap();
    return trace;
}
