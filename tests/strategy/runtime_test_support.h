#pragma once

#include "core/i18n/translation.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/live/blueprint_runtime_gateway_snapshots.h"
#include "strategy/live/blueprint_runtime_live_gateway.h"
#include "strategy/runtime/blueprint_runtime_service.h"
#include "tests/strategy/blueprint_test_support.h"

#include <QCoroTimer>

#include "tests/support/task_runner.h"

#include <chrono>

// Fakes of the runtime's trading and chart halves that record what the tick
// asked of them.
class FakeTradingExtension : public BlueprintRuntimeTradingExtension {
public:
    int resolveContextCalls = 0;
    int backtestContextCalls = 0;
    int snapshotCalls = 0;
    int liveMatchCalls = 0;
    int simulatedMatchCalls = 0;
    BlueprintRuntimeGatewayContext context;
    BlueprintRuntimeMarketSnapshot snapshot;
    BlueprintRuntimeOhlcvRequests lastRequests;
    QStringList lastSymbols;
    QList<BlueprintRuntimeOrderIntent> lastMatched;

    BlueprintRuntimeGatewayContext resolveContext(const QCborMap &, const QString &mode,
                                                  BlueprintRuntimeState &state) override
    {
        ++resolveContextCalls;
        if (mode == u"backtest")
            ++backtestContextCalls;
        BlueprintRuntimeGatewayContext resolved = context;
        resolved.runtimeMode = mode;
        state.insert(QStringLiteral("context.interval"), resolved.interval);
        return resolved;
    }

    QCoro::Task<BlueprintRuntimeMarketSnapshot> buildMarketSnapshot(BlueprintRuntimeGatewayContext,
                                                                    BlueprintRuntimeOhlcvRequests requests,
                                                                    QStringList symbols) override
    {
        ++snapshotCalls;
        lastRequests = requests;
        lastSymbols = symbols;
        // A real wait: the tick must survive a suspension.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return snapshot;
    }

    void ensureBacktestSpotCashState(BlueprintRuntimeState &) override {}

    QList<BlueprintRuntimeOrderIntent> collectOrderIntents(const BlueprintRuntimeNodeOutputs &outputs,
                                                           const BlueprintRuntimeSchemaMap &schemas) override
    {
        QList<BlueprintRuntimeOrderIntent> intents;
        for (auto it = schemas.order.crbegin(); it != schemas.order.crend(); ++it) {
            const BlueprintNodeSchemaPtr schema = schemas.byId.value(*it);
            if (schema->category != BlueprintNodeCategory::order && schema->category != BlueprintNodeCategory::function)
                continue;
            const QCborValue intent = outputs.value(*it).value(QStringLiteral("intent"));
            if (!intent.isMap())
                continue;
            const QCborMap map = intent.toMap();
            BlueprintRuntimeOrderIntent collected;
            collected.intentId = QStringLiteral("intent_") + *it;
            collected.sourceNodeId = *it;
            collected.symbol = map.value(QStringLiteral("symbol")).toString(QStringLiteral("BTCUSDT"));
            collected.extra = map.value(QStringLiteral("extra")).toMap();
            collected.side = QStringLiteral("BUY");
            collected.qty = 1.0;
            collected.requestedPrice = collected.fillPrice = map.value(QStringLiteral("price")).toDouble();
            collected.orderType = QStringLiteral("market");
            collected.status = QStringLiteral("INTENT");
            intents.append(collected);
        }
        return intents;
    }

    QCborMap resolveExecutionConfig(const QCborMap &, const QString &) override { return {}; }

    // Intents as plain maps; a kill switch that is on rejects.
    QList<QCborMap> builtIntentInputs;
    QCborMap buildOrderIntent(const QCborMap &inputs, const BlueprintRuntimeMarketSnapshot &,
                              const BlueprintNodeInstance &node, qint64 nowMs, const QString &,
                              BlueprintRuntimeState &state, const BlueprintNodeSchema &orderSchema) override
    {
        builtIntentInputs.append(inputs);
        const QString symbol =
            inputs.value(QStringLiteral("symbol"))
                .toString(state.value(QStringLiteral("context.symbol")).toString(QStringLiteral("BTCUSDT")));
        QCborMap extra = node.params();
        return {{QStringLiteral("intentId"), QStringLiteral("intent_%1_%2").arg(node.id()).arg(nowMs)},
                {QStringLiteral("sourceNodeId"), node.id()},
                {QStringLiteral("orderType"), orderSchema.id.mid(6)},
                {QStringLiteral("symbol"), symbol},
                {QStringLiteral("side"), inputs.value(QStringLiteral("sideInput")).toString(QStringLiteral("BUY"))},
                {QStringLiteral("qty"), 1.0},
                {QStringLiteral("price"), 100.0},
                {QStringLiteral("extra"), extra}};
    }
    // Variables are the inputs as they are; a series is made when any input is a list.
    BlueprintExpressionResult evaluateExpression(const QCborMap &inputs, const BlueprintNodeInstance &node) override
    {
        return BlueprintExpressionEvaluator(node.params().value(QStringLiteral("expression")).toString(), inputs)
            .evaluate();
    }
    std::optional<QCborMap> evaluateExpressionNumericSeries(const QCborMap &inputs,
                                                            const BlueprintNodeInstance &) override
    {
        for (auto it = inputs.cbegin(); it != inputs.cend(); ++it) {
            if (it.value().isArray())
                return QCborMap{{QStringLiteral("value"), 2.0}, {QStringLiteral("series"), QCborArray{1.0, 2.0}}};
        }
        return std::nullopt;
    }
    QCborMap attachOrderPlotRefsToIntent(const QCborMap &, const QCborMap &intent) override { return intent; }
    QCborMap applyAttachedRiskRules(const QCborMap &inputs, const QCborMap &intent, qint64,
                                    BlueprintRuntimeState &) override
    {
        for (const QCborValue &descriptor : inputs.value(QStringLiteral("riskInputs")).toArray()) {
            const QCborMap rule = descriptor.toMap();
            if (rule.value(QStringLiteral("riskSchemaId")) == QCborValue(QStringLiteral("risk.kill_switch"))
                && rule.value(QStringLiteral("params")).toMap().value(QStringLiteral("enabled")).toBool())
                return {{QStringLiteral("intent"), QCborValue(QCborValue::Null)},
                        {QStringLiteral("message"), QStringLiteral("killed")}};
        }
        return {{QStringLiteral("intent"), intent}, {QStringLiteral("message"), QStringLiteral("passed")}};
    }

    BlueprintRuntimeMatchResult matchOrderIntents(const QCborMap &, const QList<BlueprintRuntimeOrderIntent> &intents,
                                                  const BlueprintRuntimeMarketSnapshot &, qint64, const QString &,
                                                  BlueprintRuntimeState &state) override
    {
        ++simulatedMatchCalls;
        return fill(intents, QStringLiteral("FILLED_MARKET"), 2.5, state);
    }

    QCoro::Task<BlueprintRuntimeMatchResult> matchOrderIntentsLive(BlueprintRuntimeGatewayContext,
                                                                   QList<BlueprintRuntimeOrderIntent> intents,
                                                                   BlueprintRuntimeMarketSnapshot, qint64,
                                                                   BlueprintRuntimeState &state) override
    {
        ++liveMatchCalls;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        co_return fill(intents, QStringLiteral("LIVE_ACCEPTED"), 0.0, state);
    }

private:
    BlueprintRuntimeMatchResult fill(const QList<BlueprintRuntimeOrderIntent> &intents, const QString &status,
                                     double pnl, BlueprintRuntimeState &state)
    {
        BlueprintRuntimeMatchResult result;
        for (BlueprintRuntimeOrderIntent intent : intents) {
            intent.status = status;
            const QString prefix = QStringLiteral("position.") + intent.symbol;
            state.insert(prefix + QStringLiteral(".qty"), intent.qty);
            state.insert(prefix + QStringLiteral(".avgPrice"), intent.fillPrice);
            result.intents.append(intent);
            result.pnlDelta += pnl;
        }
        if (!intents.isEmpty())
            result.diagnostics.append(BlueprintRuntimeDiagnostic::info(QStringLiteral("matched")));
        lastMatched = result.intents;
        return result;
    }
};

class FakeChartSceneBuilder : public BlueprintRuntimeChartSceneBuilder {
public:
    struct Call {
        QString nodeId;
        bool eventActive;
        QCborValue suppression;
        QCborMap inputs;
    };
    QList<Call> calls;

    QCborMap evaluateChartNode(const BlueprintRuntimeNodeCall &call) override
    {
        calls.append({call.node.id(), call.eventActive,
                      call.state.value(QStringLiteral("_chart.visual.suppressSideEffects")), call.inputsMap()});
        return {{QStringLiteral("_visualUpdated"), true}};
    }
};

// One last price for every symbol and flat candles at it: live ticks of
// tests price their orders from it.
class FixedPriceSource final : public BlueprintRuntimeMarketSource {
public:
    explicit FixedPriceSource(double price = 30'000.0) : m_price(price) {}

    std::optional<double> cachedPrice(const BlueprintRuntimeGatewayContext &, const QString &) override
    {
        return m_price;
    }
    QCoro::Task<QList<KLineEntity>> fetchCandles(BlueprintRuntimeGatewayContext, QString, QString, int count) override
    {
        co_return QList<KLineEntity>(count, KLineEntity{m_price, m_price, m_price, m_price, 1.0, 0});
    }

private:
    double m_price;
};

// Messages are compared in English.
// A live mount's limit buy of 0.029 BTCUSDT (base asset) at 65000.5.
inline BlueprintRuntimeLiveOrderSubmission liveLimitBuy()
{
    BlueprintRuntimeLiveOrderSubmission order;
    order.intentId = QStringLiteral("intent-1");
    order.action = QStringLiteral("place_limit");
    order.quantityUnit = QStringLiteral("base");
    order.price = 65000.5;
    order.quantity = 0.029;
    order.side = QStringLiteral("BUY");
    order.symbol = QStringLiteral("BTCUSDT");
    return order;
}

// What the connection delivers out of its source's outputs (none when the
// source has no such port), as the runtime's input views read it.
inline std::optional<QCborValue> deliveredBy(const BlueprintConnection &into,
                                             const BlueprintRuntimeNodeOutputs &outputs)
{
    const QCborMap source = outputs.value(into.fromNodeId());
    if (!source.contains(into.fromPortKey()))
        return std::nullopt;
    return source.value(into.fromPortKey());
}

// A node of a hand-made plan: its id, schema and params, no position or label.
inline BlueprintNodeInstance planNode(const char *id, const char *type, QCborMap params = {})
{
    return BlueprintNodeInstance(QLatin1String(id), QLatin1String(type), {}, {}, params);
}

// The data connection from `from`'s `fromPort` into `to`'s `port`, named "from>to.port".
inline BlueprintConnection dataConnection(const char *from, const char *fromPort, const char *to, const char *port)
{
    return BlueprintConnection(QLatin1String(from) + u'>' + QLatin1String(to) + u'.' + QLatin1String(port),
                               QLatin1String(from), QLatin1String(fromPort), QLatin1String(to), QLatin1String(port),
                               BlueprintFlowKind::data);
}

inline void useEnglishTexts()
{
    Translation::ensureRegistered();
    Translation::setCurrentLocale(QStringLiteral("en_US"));
}

struct RuntimeHarness {
    std::shared_ptr<FakeTradingExtension> trading = std::make_shared<FakeTradingExtension>();
    std::shared_ptr<FakeChartSceneBuilder> chart = std::make_shared<FakeChartSceneBuilder>();
    BlueprintRuntimeService service;

    RuntimeHarness() : service(options(trading, chart)) { useEnglishTexts(); }

    static BlueprintRuntimeService::Options options(const std::shared_ptr<FakeTradingExtension> &trading,
                                                    const std::shared_ptr<FakeChartSceneBuilder> &chart)
    {
        return {.catalog = nullptr, .trading = trading, .chart = chart};
    }
};

// The document with the param set on every node of the schema.
inline BlueprintDocument withNodeParam(const BlueprintDocument &document, QStringView schemaId, const QString &key,
                                       const QCborValue &value)
{
    QList<BlueprintNodeInstance> nodes;
    for (const BlueprintNodeInstance &node : document.nodes()) {
        QCborMap params = node.params();
        if (node.schemaId() == schemaId)
            params.insert(key, value);
        nodes.append(node.copyWith({.params = params}));
    }
    return document.copyWith({.nodes = nodes});
}

inline CompiledBlueprintPtr compileBlueprint(const BlueprintDocument &document)
{
    const BlueprintCompileResult result = BlueprintCompilerService().compile(document);
    EXPECT_TRUE(result.ok) << "fixture does not compile";
    return result.compiled;
}

// A plan made by hand, for graphs the compiler refuses (event cycles,
// unconnected chart nodes): the document's own order, no graph plans.
inline CompiledBlueprintPtr uncompiledPlan(const BlueprintDocument &document)
{
    auto plan = std::make_shared<CompiledBlueprint>();
    plan->document = document;
    plan->entryGraphId = document.entryGraphId();
    return plan;
}

// The hand-made plan of a document "bp_<name>" of these nodes and connections.
inline CompiledBlueprintPtr uncompiledPlan(const QString &name, const QList<BlueprintNodeInstance> &nodes,
                                           const QList<BlueprintConnection> &connections)
{
    return uncompiledPlan(
        BlueprintDocument(QStringLiteral("bp_") + name, name, QStringLiteral("1.0.0"), 1, nodes, connections, {}));
}

inline CompiledBlueprintPtr compileFixture(const QString &name)
{
    return compileBlueprint(loadBlueprintFixture(name));
}

// Evaluates single nodes through the standard families, one shared state.
struct NodeRunner {
    RuntimeHarness harness;
    BlueprintRuntimeState state;
    QString mode = QStringLiteral("backtest");
    BlueprintRuntimeMarketSnapshot snapshot;
    BlueprintRuntimeGatewayContext gateway;

    // One evaluation's arguments for the node over `inputs`, publishing into `typedOutputs` when given.
    BlueprintRuntimeNodeCall call(const BlueprintNodeInstance &node, const BlueprintNodeSchema &schema,
                                  const QCborMap &inputs, BlueprintRuntimeTypedPorts *typedOutputs = nullptr,
                                  qint64 nowMs = 1'700'000'000'000)
    {
        return {harness.service.extensions(),
                false,
                gateway,
                inputs,
                snapshot,
                node,
                nowMs,
                mode,
                state,
                schema,
                nullptr,
                typedOutputs};
    }

    // A node of a plan: prepared once by its family, as a plan's nodes are.
    struct PlanNode {
        BlueprintNodeInstance node;
        BlueprintNodeSchemaPtr schema;
        BlueprintRuntimeNodeEvaluator::Dispatch dispatch;
        std::shared_ptr<const BlueprintRuntimeNodePreparation> prepared;
    };
    PlanNode planNode(const QString &schemaId, const QCborMap &params = {})
    {
        PlanNode planned{BlueprintNodeInstance(QStringLiteral("n1"), schemaId, {}, {}, params),
                         BlueprintNodeCatalog::instance().schemaById(schemaId),
                         harness.service.evaluator().resolve(schemaId), nullptr};
        if (planned.dispatch.preparer)
            planned.prepared = (*planned.dispatch.preparer)(planned.node, *planned.schema, {});
        return planned;
    }
    // Evaluates the planned node over `inputs`, its typed outputs published
    // into `typedOutputs` when given.
    QCborMap run(const PlanNode &planned, const QCborMap &inputs, BlueprintRuntimeTypedPorts *typedOutputs = nullptr)
    {
        BlueprintRuntimeNodeCall evaluation = call(planned.node, *planned.schema, inputs, typedOutputs);
        evaluation.prepared = planned.prepared.get();
        return harness.service.evaluator().evaluateNode(evaluation, planned.dispatch);
    }

    QCborMap run(const QString &schemaId, const QCborMap &inputs, const QCborMap &params = {}, bool eventActive = false,
                 qint64 nowMs = 1'700'000'000'000, const QString &nodeId = QStringLiteral("n1"))
    {
        BlueprintNodeSchemaPtr schema = BlueprintNodeCatalog::instance().schemaById(schemaId);
        if (!schema)
            schema = std::make_shared<BlueprintNodeSchema>(BlueprintNodeSchema{.id = schemaId});
        const BlueprintNodeInstance node(nodeId, schemaId, {}, {}, params);
        const BlueprintRuntimeNodeCall call{
            harness.service.extensions(), eventActive, gateway, inputs, snapshot, node, nowMs, mode, state, *schema};
        return harness.service.evaluator().evaluateNode(call);
    }
};
