#pragma once

#include "strategy/compiler/blueprint_expression_evaluator.h"
#include "strategy/model/blueprint_node_instance.h"
#include "strategy/model/blueprint_node_schema.h"
#include "strategy/model/blueprint_runtime_gateway_context.h"
#include "strategy/model/blueprint_runtime_market_snapshot.h"
#include "strategy/model/blueprint_runtime_records.h"
#include "strategy/model/blueprint_runtime_state.h"
#include "strategy/runtime/blueprint_runtime_typed_ports.h"

#include <QCborMap>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <utility>

class BlueprintNodeCatalog;
class BlueprintRuntimeTradingExtension;
class BlueprintRuntimeChartSceneBuilder;

// Node id to the output map of its latest evaluation in this tick.
using BlueprintRuntimeNodeOutputs = QHash<QString, QCborMap>;

// Node id to schema over all graphs of a plan, in first-insertion order (a
// later graph's schema replaces an earlier one in place).
struct BlueprintRuntimeSchemaMap {
    QStringList order;
    QHash<QString, BlueprintNodeSchemaPtr> byId;

    void insert(const QString &nodeId, const BlueprintNodeSchemaPtr &schema)
    {
        if (!byId.contains(nodeId))
            order.append(nodeId);
        byId.insert(nodeId, schema);
    }
};

// What a node evaluation may reach beyond its arguments.
struct BlueprintRuntimeExtensions {
    BlueprintNodeCatalog *catalog = nullptr;
    std::shared_ptr<BlueprintRuntimeTradingExtension> trading;
    std::shared_ptr<BlueprintRuntimeChartSceneBuilder> chart;
};

// A node's inputs read one port at a time where its sources left them, for
// nodes that read nothing else of their inputs: no inputs map is made. A
// port's value follows the inputs map's rule (the last delivering connection,
// else the port type's default; undefined for a key that is no input port).
class BlueprintRuntimeInputView {
public:
    virtual ~BlueprintRuntimeInputView() = default;
    virtual QCborValue value(QLatin1StringView port) const = 0;
    // Whether a data connection arrives at the port (the map's "__connectedPorts").
    virtual bool connected(QLatin1StringView port) const = 0;
    // What the node's incoming data connection at the index delivers (its
    // source's output under the connection's port); none while the source
    // has no such output.
    virtual std::optional<QCborValue> delivered(qsizetype connection) const = 0;
    // What the source of the connection published beside its outputs map
    // (its typed ports), null when it has no outputs or published nothing. A
    // port's published value is what delivered() gives for it.
    virtual const BlueprintRuntimeTypedPorts *published(qsizetype connection) const
    {
        Q_UNUSED(connection);
        return nullptr;
    }
    // The inputs map the node would have been given, for the rare call that needs all of it.
    virtual QCborMap map() const = 0;
    // The outputs map of the port's source while the port has one data
    // connection alone and its source gave outputs this tick; null
    // otherwise, or where the view reads no sources' maps. The port's value
    // is read out of that map, so a map sharing its data with one held from
    // a read before gives the value read then.
    virtual const QCborMap *soleSourceOutputs(QLatin1StringView port) const
    {
        Q_UNUSED(port);
        return nullptr;
    }
    // The port's value (by value()'s rule) when its source published it as a
    // number or boolean (see published()); none for any other value.
    virtual std::optional<BlueprintExpressionScalar> plainValue(QLatin1StringView port) const
    {
        Q_UNUSED(port);
        return std::nullopt;
    }
    // The port's value (by value()'s rule) read as a number
    // (BlueprintRuntimeValues::toDouble) where its source published it: a
    // number or boolean (see plainValue), or a map's number under "value";
    // none for any other value.
    virtual std::optional<double> publishedNumber(QLatin1StringView port) const
    {
        const std::optional<BlueprintExpressionScalar> plain = plainValue(port);
        return plain ? std::optional(plain->toDouble()) : std::nullopt;
    }
    // The port's value (by value()'s rule) where its source published it: a
    // number or boolean (see plainValue) as it is, or a map's number under
    // "value" (see publishedNumber) as that number; none for any other value.
    virtual std::optional<BlueprintExpressionScalar> publishedScalar(QLatin1StringView port) const
    {
        if (const std::optional<BlueprintExpressionScalar> plain = plainValue(port))
            return plain;
        const std::optional<double> number = publishedNumber(port);
        return number ? std::optional(BlueprintExpressionScalar::fromNumber(*number)) : std::nullopt;
    }
};

// What a node family works out once per node of a plan (its state keys, a
// compiled formula) and hands to each evaluation of that node.
class BlueprintRuntimeNodePreparation {
public:
    virtual ~BlueprintRuntimeNodePreparation() = default;
    // Told once per plan, when every graph is built: the node's output ports
    // some data connection of the plan reads. Only those are read as
    // published values; a node may leave the others out, a reader of the
    // outputs map still finds them there. Until told, every port may be read.
    virtual void noteReadPorts(const QSet<QString> &) const {}
    // Told once per plan after noteReadPorts: the ports read on a tick that
    // runs neither chart nodes nor the indicators only charts read (no chart
    // watches, no debug trace). A reader may still find a port left out
    // there in the outputs map.
    virtual void noteReadPortsWithoutCharts(const QSet<QString> &) const {}
    // Told before a tick whenever that changes from the tick before: whether
    // the chart readers stay idle, so a node may publish only the ports
    // noteReadPortsWithoutCharts named.
    virtual void noteChartReadersIdle(bool) const {}
};

// The arguments of one node evaluation. References live for the call only.
struct BlueprintRuntimeNodeCall {
    const BlueprintRuntimeExtensions &extensions;
    // True when the node runs in an active event flow (and in the forced
    // table refresh); false in the data prepass and the other refreshes.
    bool eventActive;
    const BlueprintRuntimeGatewayContext &gateway;
    const QCborMap &inputs;
    const BlueprintRuntimeMarketSnapshot &snapshot;
    const BlueprintNodeInstance &node;
    qint64 nowMs;
    // "live", "paper" or "backtest".
    const QString &mode;
    // The tick's runtime state, read and written in place.
    BlueprintRuntimeState &state;
    const BlueprintNodeSchema &schema;
    // The series the input ports carry as doubles; null when the caller
    // resolved none (the inputs map then holds everything).
    const BlueprintRuntimeTypedPorts *typedInputs = nullptr;
    // Where the node may publish its output ports' series; null when no
    // reader takes them. A node publishing there may hand its outputs map
    // over unmade (an empty map given back): the caller makes it with
    // BlueprintRuntimeTypedPorts::makeOutputs() where outputsUnmade().
    BlueprintRuntimeTypedPorts *typedOutputs = nullptr;
    // Where input() reads instead of `inputs` (then empty), for the handlers
    // added as reading their inputs by port; null otherwise.
    const BlueprintRuntimeInputView *inputView = nullptr;
    // What the node's family prepared for this node of the plan; null
    // outside a plan or when the family prepares nothing for it.
    const BlueprintRuntimeNodePreparation *prepared = nullptr;
    // False when every reader of the outputs this tick takes numbers out of
    // them, never a list: a node may leave its series lists out.
    bool outputListsRead = true;

    // The input or param under a key (undefined when absent).
    QCborValue input(const char *key) const
    {
        return inputView ? inputView->value(QLatin1String(key)) : inputs.value(QLatin1String(key));
    }
    QCborValue param(const char *key) const { return node.params().value(QLatin1String(key)); }
    // All inputs as a map (made from the view when the node reads by port).
    QCborMap inputsMap() const { return inputView ? inputView->map() : inputs; }
    // The call with its inputs given as a map (which must outlive it), for a
    // node read by port that needs its whole inputs map after all.
    BlueprintRuntimeNodeCall withInputs(const QCborMap &map) const
    {
        return {extensions, eventActive, gateway,     map,          snapshot, node,     nowMs,          mode,
                state,      schema,      typedInputs, typedOutputs, nullptr,  prepared, outputListsRead};
    }
    // The input as its source published it, when a number or boolean (see BlueprintRuntimeInputView::plainValue).
    std::optional<BlueprintExpressionScalar> plainInput(const char *key) const
    {
        return inputView ? inputView->plainValue(QLatin1String(key)) : std::nullopt;
    }
    // The input read as a number where its source published it (see BlueprintRuntimeInputView::publishedNumber).
    std::optional<double> publishedNumberInput(const char *key) const
    {
        return inputView ? inputView->publishedNumber(QLatin1String(key)) : std::nullopt;
    }
};

// The runtime's trading half: gateway (trading context, market and account
// snapshots), order-intent collection and the simulated and live matchers.
// The tick calls these in a fixed order (see BlueprintRuntimeService); an
// exception from any of them ends the tick and reaches the caller.
class BlueprintRuntimeTradingExtension {
public:
    virtual ~BlueprintRuntimeTradingExtension() = default;

    // The trading context of a paper or live tick (and, once per plan, of
    // backtests with an empty state). Writes the "context." keys it resolves.
    virtual BlueprintRuntimeGatewayContext resolveContext(const QCborMap &metadata, const QString &mode,
                                                          BlueprintRuntimeState &state) = 0;
    // Last prices, candles of the requested timeframes and counts, and the
    // account snapshot of the symbols.
    virtual QCoro::Task<BlueprintRuntimeMarketSnapshot> buildMarketSnapshot(BlueprintRuntimeGatewayContext context,
                                                                            BlueprintRuntimeOhlcvRequests requests,
                                                                            QStringList symbols) = 0;
    // Seeds the simulated spot cash balance of a spot backtest when missing
    // (asked on spot ticks only).
    virtual void ensureBacktestSpotCashState(BlueprintRuntimeState &state) = 0;
    // The "intent" outputs of order and function nodes as intents with status
    // "INTENT" (not asked on a tick with no outputs to look at).
    virtual QList<BlueprintRuntimeOrderIntent> collectOrderIntents(const BlueprintRuntimeNodeOutputs &outputs,
                                                                   const BlueprintRuntimeSchemaMap &schemas) = 0;
    // {"slippageBps", "makerFeeBps", "takerFeeBps"} of the document's execution settings.
    virtual QCborMap resolveExecutionConfig(const QCborMap &metadata, const QString &mode) = 0;
    // The simulated matcher of paper and backtest ticks; books fills into the
    // state (not asked on a backtest tick without intents).
    virtual BlueprintRuntimeMatchResult matchOrderIntents(const QCborMap &executionConfig,
                                                          const QList<BlueprintRuntimeOrderIntent> &intents,
                                                          const BlueprintRuntimeMarketSnapshot &snapshot, qint64 nowMs,
                                                          const QString &mode, BlueprintRuntimeState &state) = 0;
    // Node-level operations of the order, strategy and risk nodes.
    // The order intent of an order node (or of a strategy node's substitute
    // order node): {"intentId", "sourceNodeId", "orderType", "symbol", "side",
    // "qty", "price", "extra"}, with the order-marker references of input
    // "plot" attached. Never empty.
    virtual QCborMap buildOrderIntent(const QCborMap &inputs, const BlueprintRuntimeMarketSnapshot &snapshot,
                                      const BlueprintNodeInstance &node, qint64 nowMs, const QString &mode,
                                      BlueprintRuntimeState &state, const BlueprintNodeSchema &orderSchema) = 0;
    // Adds the order-marker templates of input "plot" to "extra" "plotRefs".
    virtual QCborMap attachOrderPlotRefsToIntent(const QCborMap &inputs, const QCborMap &intent) = 0;
    // Applies the risk descriptors of input "riskInputs" in order:
    // {"intent": the surviving intent or null, "message": text}.
    virtual QCborMap applyAttachedRiskRules(const QCborMap &inputs, const QCborMap &intent, qint64 nowMs,
                                            BlueprintRuntimeState &state) = 0;
    // The node's "expression" param over its inputs and alias names.
    virtual BlueprintExpressionResult evaluateExpression(const QCborMap &inputs, const BlueprintNodeInstance &node) = 0;
    // The expression once per bar over the series its inputs carry:
    // {"value": last, "series": results}, or none.
    virtual std::optional<QCborMap> evaluateExpressionNumericSeries(const QCborMap &inputs,
                                                                    const BlueprintNodeInstance &node) = 0;
    // Sends the intents as real orders. `state` is the tick's own and stays
    // alive until the task completes.
    virtual QCoro::Task<BlueprintRuntimeMatchResult> matchOrderIntentsLive(BlueprintRuntimeGatewayContext context,
                                                                           QList<BlueprintRuntimeOrderIntent> intents,
                                                                           BlueprintRuntimeMarketSnapshot snapshot,
                                                                           qint64 nowMs,
                                                                           BlueprintRuntimeState &state) = 0;
    // buildOrderIntent's intent with `entries` then inserted into its "extra"
    // in turn (a key it holds keeps its place, a new one goes last).
    using ExtraEntries = QList<std::pair<QLatin1StringView, QCborValue>>;
    virtual QCborMap buildOrderIntentWithExtra(const QCborMap &inputs, const BlueprintRuntimeMarketSnapshot &snapshot,
                                               const BlueprintNodeInstance &node, qint64 nowMs, const QString &mode,
                                               BlueprintRuntimeState &state, const BlueprintNodeSchema &orderSchema,
                                               const ExtraEntries &entries);
};

// The intent with `entries` inserted into its "extra" in turn (a key it holds
// keeps its place, a new one goes last), then the keys of `params` when given.
inline QCborMap withExtraEntries(QCborMap intent, const BlueprintRuntimeTradingExtension::ExtraEntries &entries,
                                 const QCborMap *params = nullptr)
{
    // The intent gives up its hold on "extra" first, so the map grows in
    // place unless someone else still holds it.
    QCborValueRef slot = intent[QLatin1StringView("extra")];
    QCborMap extra = slot.toMap();
    slot = QCborValue();
    for (const auto &[key, value] : entries)
        extra.insert(key, value);
    if (params) {
        for (auto it = params->cbegin(); it != params->cend(); ++it)
            extra.insert(it.key(), it.value());
    }
    slot = extra;
    return intent;
}

inline QCborMap BlueprintRuntimeTradingExtension::buildOrderIntentWithExtra(
    const QCborMap &inputs, const BlueprintRuntimeMarketSnapshot &snapshot, const BlueprintNodeInstance &node,
    qint64 nowMs, const QString &mode, BlueprintRuntimeState &state, const BlueprintNodeSchema &orderSchema,
    const ExtraEntries &entries)
{
    return withExtraEntries(buildOrderIntent(inputs, snapshot, node, nowMs, mode, state, orderSchema), entries);
}

// The runtime's chart half: evaluates the sixteen chart node types into the
// visual scene kept in state "chart.visual.scene". While state
// "_chart.visual.suppressSideEffects" is true it adds no text or shape items.
class BlueprintRuntimeChartSceneBuilder {
public:
    virtual ~BlueprintRuntimeChartSceneBuilder() = default;

    // The output map of a chart node, never empty; the evaluator returns it unchanged.
    virtual QCborMap evaluateChartNode(const BlueprintRuntimeNodeCall &call) = 0;
};
