#include "strategy/runtime/blueprint_runtime_node_families.h"

#include "core/i18n/translation.h"
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/runtime/blueprint_runtime_kept_keyed_map.h"
#include "strategy/runtime/blueprint_runtime_kept_text.h"
#include "strategy/runtime/blueprint_runtime_node_evaluator.h"
#include "strategy/runtime/blueprint_runtime_order_intents.h"
#include "strategy/runtime/blueprint_runtime_port_sources.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <QCborArray>
#include <QHash>

#include <array>
#include <cstring>
#include <iterator>
#include <optional>

using namespace BlueprintRuntimeValues;
using Call = BlueprintRuntimeNodeCall;

namespace {

// The node's param under the key; a strategy function of a plan reads the
// ones it fires with from its preparation, where they were looked up once.
QCborValue paramOf(const Call &call, const char *key);

QString textParam(const Call &call, const char *key, const QString &fallback = {})
{
    return textOr(paramOf(call, key), fallback);
}

QCborValue nullValue()
{
    return QCborValue(QCborValue::Null);
}

// The node's symbol with the running one in place of an unconnected
// "symbol" port; none when its schema has no such port.
std::optional<QString> runningSymbol(const Call &call)
{
    if (!call.schema.inputByKey(u"symbol"))
        return std::nullopt;
    return BlueprintRuntimeNodeEvaluator::resolveNodeSymbol(call);
}

// The inputs with the running symbol in place of an unconnected "symbol" port.
QCborMap inputsWithSymbol(const Call &call)
{
    QCborMap inputs = call.inputs;
    if (const std::optional<QString> symbol = runningSymbol(call))
        inputs.insert(QStringLiteral("symbol"), *symbol);
    return inputs;
}

// Text that is not null and not blank.
bool usable(const QCborValue &value)
{
    return !BlueprintJson::isAbsent(value) && !(value.isString() && value.toString().trimmed().isEmpty());
}

struct Released {
    std::optional<QCborMap> intent;
    // Why the rules rejected it; empty for an intent that survived.
    QString message;
};

// Attaches the order-marker references of input "plot" (unless the builder
// did) and applies the risk descriptors of input "riskInputs".
Released release(const Call &call, const QCborMap &inputs, const QCborMap &intent, bool attachPlotRefs)
{
    BlueprintRuntimeTradingExtension &trading = *call.extensions.trading;
    const QCborMap withRefs = attachPlotRefs ? trading.attachOrderPlotRefsToIntent(inputs, intent) : intent;
    const QCborMap result = trading.applyAttachedRiskRules(inputs, withRefs, call.nowMs, call.state);
    const QCborValue surviving = result.value(QLatin1StringView("intent"));
    // The message is read only for an intent the rules rejected: no caller
    // shows it for one that survived.
    if (surviving.isMap())
        return {surviving.toMap(), {}};
    return {std::nullopt, BlueprintJson::text(result.value(QLatin1StringView("message")))};
}

QCborMap withExtra(QCborMap intent, const QList<std::pair<QLatin1StringView, QCborValue>> &entries, bool withParams,
                   const Call &call)
{
    return withExtraEntries(std::move(intent), entries, withParams ? &call.node.params() : nullptr);
}

// The side in lower case as a value: the two sides the nodes fire with are
// made once, any other text each time.
QCborValue lowerSideValue(const QString &side)
{
    static const QCborValue buy(QStringLiteral("buy"));
    static const QCborValue sell(QStringLiteral("sell"));
    if (side == u"BUY")
        return buy;
    if (side == u"SELL")
        return sell;
    return keptTextValue(side.toLower());
}

// The catalog's schema of an order kind a strategy node fires with. Every
// order looks one up and a catalog walks its schemas for it: the answers of
// this thread are kept per catalog while the texts (and so the catalog's
// language) stay the same.
BlueprintNodeSchemaPtr orderSchemaOf(BlueprintNodeCatalog &catalog, const QString &schemaId)
{
    struct Kept {
        const BlueprintNodeCatalog *catalog = nullptr;
        quint64 textsRevision = 0;
        QString schemaId;
        BlueprintNodeSchemaPtr schema;
    };
    // The strategy nodes fire with three order kinds.
    thread_local std::array<Kept, 4> kept;
    thread_local size_t next = 0;
    const quint64 revision = Translation::revision();
    for (const Kept &entry : kept) {
        if (entry.catalog == &catalog && entry.textsRevision == revision && entry.schemaId == schemaId)
            return entry.schema;
    }
    BlueprintNodeSchemaPtr schema = catalog.schemaById(schemaId);
    kept[next] = {&catalog, revision, schemaId, schema};
    next = (next + 1) % kept.size();
    return schema;
}

// A substitute order node of the given schema that carries the strategy
// node's id, position and note, built into an intent by the trading extension.
// `entries` go into the intent's "extra" after it is made, as withExtra puts them.
QCborMap buildStrategyOrderIntent(const Call &call, const QString &orderType, double limitOffsetPct, double qty,
                                  const QString &qtyMode, const QString &orderSchemaId, const QString &side,
                                  const BlueprintRuntimeTradingExtension::ExtraEntries &entries = {})
{
    const BlueprintNodeSchemaPtr orderSchema = orderSchemaOf(*call.extensions.catalog, orderSchemaId);
    if (!orderSchema)
        return entries.isEmpty() ? QCborMap() : withExtra({}, entries, false, call);
    // Made from maps of their keys, so no key is made or searched for, and
    // the same map again while the node's settings stay.
    thread_local BlueprintRuntimeKeptKeyedMap closeParams(keysWithNulls(
                                                              {"qtyMode", "qty", "priceOffsetPct", "orderType"}),
                                                          {0, 1, 2, 3});
    thread_local BlueprintRuntimeKeptKeyedMap sideParams(keysWithNulls({"qtyMode", "qty", "priceOffsetPct", "side"}),
                                                         {0, 1, 2, 3});
    // Order after order repeats these texts: each one's last ones are compared, not hashed.
    enum Text { QtyMode, Symbol, Side, TextCount };
    thread_local std::array<BlueprintRuntimeKeptTextSlot, TextCount> orderTexts;
    const QCborMap params =
        orderSchemaId == u"order.close_position"
            ? closeParams.make({orderTexts[QtyMode].of(qtyMode), qty, limitOffsetPct,
                                keptTextValue(orderType.trimmed().toLower() == u"limit" ? QStringLiteral("limit")
                                                                                        : QStringLiteral("market"))})
            : sideParams.make({orderTexts[QtyMode].of(qtyMode), qty, limitOffsetPct, lowerSideValue(side)});
    const BlueprintNodeInstance substitute(call.node.id(), orderSchemaId, call.node.position(), call.node.note(),
                                           params);
    // Only "symbol" (as inputsWithSymbol gives it) and "price" are passed on.
    const std::optional<QString> running = runningSymbol(call);
    // The running symbol is the same text bar after bar: its value is kept, not made again.
    const QCborValue symbol = running ? orderTexts[Symbol].of(*running) : call.input("symbol");
    const QCborValue price = call.input("price");
    QCborMap inputs;
    if (usable(symbol) && !usable(price)) {
        // Mostly so: made from a map of its keys.
        thread_local BlueprintRuntimeKeptKeyedMap symbolInputs(keysWithNulls({"symbol"}), {0});
        thread_local BlueprintRuntimeKeptKeyedMap symbolSideInputs(keysWithNulls({"symbol", "sideInput"}), {0, 1});
        inputs = side.isEmpty() ? symbolInputs.make({symbol})
                                : symbolSideInputs.make({symbol, orderTexts[Side].of(side)});
    } else {
        for (const auto &[key, value] :
             {std::pair(QLatin1StringView("symbol"), symbol), std::pair(QLatin1StringView("price"), price)}) {
            if (usable(value))
                inputs.insert(key, value);
        }
        if (!side.isEmpty())
            inputs.insert(QLatin1StringView("sideInput"), orderTexts[Side].of(side));
    }
    if (entries.isEmpty())
        return call.extensions.trading->buildOrderIntent(inputs, call.snapshot, substitute, call.nowMs, call.mode,
                                                         call.state, *orderSchema);
    return call.extensions.trading->buildOrderIntentWithExtra(inputs, call.snapshot, substitute, call.nowMs, call.mode,
                                                              call.state, *orderSchema, entries);
}

// The order settings "strategy.entry" and the entry block share.
QCborMap buildEntryIntent(const Call &call, const QString &side,
                          const BlueprintRuntimeTradingExtension::ExtraEntries &entries = {})
{
    const QString orderType = textParam(call, "orderType", QStringLiteral("market"));
    return buildStrategyOrderIntent(call, orderType, toDouble(paramOf(call, "limitOffsetPct"), 0.1),
                                    toDouble(paramOf(call, "qty"), 1.0),
                                    textParam(call, "qtyMode", QStringLiteral("fixed")),
                                    orderType == u"limit" ? QStringLiteral("order.place_limit")
                                                          : QStringLiteral("order.place_market"),
                                    side, entries);
}

// The close settings "strategy.close" and the exit block share.
QCborMap buildCloseIntent(const Call &call, double qtyFallback = 100.0,
                          const BlueprintRuntimeTradingExtension::ExtraEntries &entries = {})
{
    return buildStrategyOrderIntent(call, textParam(call, "orderType", QStringLiteral("market")),
                                    toDouble(paramOf(call, "limitOffsetPct"), 0.1),
                                    toDouble(paramOf(call, "qty"), qtyFallback),
                                    textParam(call, "qtyMode", QStringLiteral("all")),
                                    QStringLiteral("order.close_position"), {}, entries);
}

// The outputs of most bars are the same few maps, kept per message text.
constexpr qsizetype kKeptMessages = 64;

// An order or block node that gives no intent.
QCborMap noIntent(const QString &message)
{
    thread_local QHash<QString, QCborMap> maps;
    return keptPerText(maps, message, kKeptMessages, [&message] {
        return QCborMap{{QStringLiteral("intent"), nullValue()}, {QStringLiteral("_message"), message}};
    });
}

QCborMap orderNode(const Call &call)
{
    if (!call.eventActive)
        return noIntent(keptText("blueprint_runtime_order_node_skipped_no_event"));
    const QCborMap intent = call.extensions.trading->buildOrderIntent(inputsWithSymbol(call), call.snapshot, call.node,
                                                                      call.nowMs, call.mode, call.state, call.schema);
    const Released released = release(call, call.inputs, intent, false);
    if (!released.intent)
        return noIntent(released.message);
    return {{QStringLiteral("intent"), *released.intent},
            {QStringLiteral("_message"), keptText("blueprint_runtime_order_intent_generated")}};
}

// What a risk node keeps per node of a plan: without data connections its
// inputs are its ports' type defaults on every bar, worked out once; and its
// last outputs, handed out again while its inputs and the texts stay the same
// (its params are the plan's and do not change). Only the runtime service
// that owns the plan evaluates its nodes, one tick at a time.
class RiskNodePreparation final : public BlueprintRuntimeNodePreparation {
public:
    explicit RiskNodePreparation(std::optional<QCborMap> inputs) : constantInputs(std::move(inputs)) {}
    const std::optional<QCborMap> constantInputs;
    struct Last {
        quint64 textsRevision = 0;
        QCborMap inputs;
        QCborMap outputs;
    };
    mutable std::optional<Last> last;
};

std::shared_ptr<const BlueprintRuntimeNodePreparation> prepareRiskNode(const BlueprintNodeInstance &,
                                                                       const BlueprintNodeSchema &schema,
                                                                       const QList<BlueprintConnection> &incoming)
{
    if (!incoming.isEmpty())
        return std::make_shared<const RiskNodePreparation>(std::nullopt);
    return std::make_shared<const RiskNodePreparation>(
        BlueprintRuntimeNodeEvaluator::collectNodeInputsFrom(incoming, {}, schema));
}

// The inputs map the node reads, made only when it has data connections.
QCborMap riskNodeInputs(const Call &call, const RiskNodePreparation *prepared)
{
    if (!call.inputView)
        return call.inputs;
    if (prepared && prepared->constantInputs)
        return *prepared->constantInputs;
    return call.inputView->map();
}

QCborMap buildRiskNode(const Call &call, const QCborMap &nodeInputs, const QString &message)
{
    QCborMap inputs = nodeInputs;
    inputs.remove(QStringLiteral("__connectedPorts"));
    inputs.remove(QStringLiteral("intent"));
    const QCborMap descriptor{{QStringLiteral("__riskDescriptor"), true},
                              {QStringLiteral("riskNodeId"), call.node.id()},
                              {QStringLiteral("riskSchemaId"), call.schema.id},
                              {QStringLiteral("params"), call.node.params()},
                              {QStringLiteral("inputs"), inputs}};
    return {{QStringLiteral("intent"), descriptor}, {QStringLiteral("_message"), message}};
}

// Its inputs looked at (when not constant) and its outputs made anew where they changed.
Q_NEVER_INLINE QCborMap refreshedRiskNode(const Call &call, const RiskNodePreparation &prepared, quint64 texts)
{
    const bool constant = call.inputView && prepared.constantInputs;
    const QCborMap inputs = riskNodeInputs(call, &prepared);
    if (!constant && prepared.last && prepared.last->textsRevision == texts && sameBits(prepared.last->inputs, inputs))
        return prepared.last->outputs;
    const QCborMap outputs = buildRiskNode(call, inputs, keptText("blueprint_runtime_risk_node_mounted"));
    prepared.last = RiskNodePreparation::Last{texts, inputs, outputs};
    return outputs;
}

// A risk node of a plan: its last outputs while nothing they are made of changed.
Q_ALWAYS_INLINE QCborMap preparedRiskNode(const Call &call, const RiskNodePreparation &prepared)
{
    const quint64 texts = Translation::revision();
    // Mostly a node without data connections, on a bar after its first.
    if (call.inputView && prepared.constantInputs && prepared.last && prepared.last->textsRevision == texts)
        return prepared.last->outputs;
    return refreshedRiskNode(call, prepared, texts);
}

// A risk node outside a plan: its last outputs kept per node id and thread.
Q_NEVER_INLINE QCborMap unplannedRiskNode(const Call &call)
{
    struct Last {
        QString schemaId;
        QCborMap inputs;
        QCborMap params;
        QString message;
        QCborMap outputs;
    };
    thread_local QHash<QString, Last> last;
    const QString message = keptText("blueprint_runtime_risk_node_mounted");
    const QCborMap inputs = riskNodeInputs(call, nullptr);
    const auto found = last.constFind(call.node.id());
    if (found != last.cend() && found->schemaId == call.schema.id && found->message == message
        && sameBits(found->inputs, inputs) && sameBits(found->params, call.node.params()))
        return found->outputs;
    if (last.size() >= 256)
        last.clear();
    const QCborMap outputs = buildRiskNode(call, inputs, message);
    last.insert(call.node.id(), {call.schema.id, inputs, call.node.params(), message, outputs});
    return outputs;
}

// A risk node gives the same descriptor on every bar while its inputs and
// params stay the same: the map of the last evaluation is handed out again.
QCborMap riskNode(const Call &call)
{
    // Only this family's preparer makes the preparation of these nodes.
    if (call.prepared)
        return preparedRiskNode(call, static_cast<const RiskNodePreparation &>(*call.prepared));
    return unplannedRiskNode(call);
}

// The message keys of one strategy function node.
struct StrategyTexts {
    const char *generated;
    const char *notTriggered;
    const char *disabled;
};

QCborMap notFiring(const QString &message)
{
    thread_local QHash<QString, QCborMap> maps;
    return keptPerText(maps, message, kKeptMessages, [&message] {
        return QCborMap{{QStringLiteral("eventOut"), false},
                        {QStringLiteral("intent"), nullValue()},
                        {QStringLiteral("triggered"), false},
                        {QStringLiteral("label"), QString()},
                        {QStringLiteral("_message"), message}};
    });
}

QCborMap releaseInputsOf(const Call &call);

// The language's text of a message key as a value, made once per key and
// language instead of on every firing.
QCborValue keptMessageValue(const char *key)
{
    return keptForTexts<QCborValue>(key, [](const QString &text) { return QCborValue(text); });
}

QCborMap releaseStrategyIntent(const Call &call, const QCborMap &intent, const QString &label,
                               const StrategyTexts &texts, bool debugOnReject = false)
{
    const Released released = release(call, releaseInputsOf(call), intent, true);
    if (!released.intent) {
        QCborMap outputs = notFiring(released.message);
        if (debugOnReject)
            outputs.insert(QStringLiteral("debugIntent"), intent);
        return outputs;
    }
    thread_local BlueprintRuntimeKeptKeyedMap outputs(keysWithNulls(
                                                          {"eventOut", "intent", "triggered", "label", "_message"}),
                                                      {0, 1, 2, 3, 4});
    thread_local BlueprintRuntimeKeptTextSlot labelText;
    return outputs.make({true, *released.intent, true, labelText.of(label), keptMessageValue(texts.generated)});
}

// enabled, the event flag and "when" (a connected "when" that delivers null reads as true).
bool whenHolds(const Call &call)
{
    return toBool(call.input("when"), true);
}

// What a strategy function node keeps per node of a plan: its "enabled"
// param (a plan's params never change), its "when" port resolved, and the
// outputs of an evaluation that does not fire, kept until the texts change.
// Only the runtime service that owns the plan evaluates its nodes, one tick
// at a time.
class StrategyFunctionPreparation final : public BlueprintRuntimeNodePreparation {
public:
    StrategyFunctionPreparation(const BlueprintNodeInstance &node, const BlueprintNodeSchema &schema,
                                const QList<BlueprintConnection> &incoming)
        : enabled(toBool(node.params().value(QLatin1StringView("enabled")), true)),
          m_when(QStringLiteral("when"), schema, incoming)
    {
        for (size_t at = 0; at < std::size(keptParams); ++at)
            m_params[at] = node.params().value(QLatin1StringView(keptParams[at]));
        for (const char *key : {"plot", "riskInputs"}) {
            ReleasePort port;
            port.key = QLatin1String(key);
            for (qsizetype i = 0; i < incoming.size(); ++i) {
                if (incoming.at(i).toPortKey() == port.key)
                    port.connections.push_back(i);
            }
            if (const BlueprintPortSchema *input = schema.inputByKey(port.key)) {
                port.isPort = true;
                port.multi = input->multi;
                port.fallback = BlueprintRuntimeNodeEvaluator::defaultInputValue(input->valueType);
            }
            m_releasePorts.push_back(std::move(port));
        }
    }

    const bool enabled;

    // The param under one of the keys a firing node reads (its params are
    // the plan's and do not change); none for any other key.
    const QCborValue *param(const char *key) const
    {
        for (size_t at = 0; at < std::size(keptParams); ++at) {
            if (std::strcmp(key, keptParams[at]) == 0)
                return &m_params[at];
        }
        return nullptr;
    }

    // "when" read as whenHolds reads it (through the input view when there is one).
    bool whenHolds(const Call &call) const
    {
        if (!call.inputView)
            return ::whenHolds(call);
        return toBool(m_when.plainOrValue(*call.inputView), true);
    }
    // What notFiring() gives for the node's message: the same map on every
    // such evaluation while the texts stay the same.
    const QCborMap &notFiringOutputs(const StrategyTexts &texts) const
    {
        const quint64 revision = Translation::revision();
        if (m_revision != revision) {
            m_notFiring = notFiring(keptText(enabled ? texts.notTriggered : texts.disabled));
            m_revision = revision;
        }
        return m_notFiring;
    }

    // The inputs an intent's release reads ("plot" for the order markers,
    // "riskInputs" for the risk rules), each as the node's inputs map holds
    // it: a multi port lists what its connections deliver in connection
    // order, any other takes the last delivering connection's value, and a
    // port nothing delivers to has its type default. Made by connection from
    // the view, without the rest of the map.
    QCborMap releaseInputs(const BlueprintRuntimeInputView &view) const
    {
        std::optional<QCborValue> values[2];
        for (size_t at = 0; at < 2; ++at) {
            const ReleasePort &port = m_releasePorts[at];
            if (port.multi) {
                QCborArray listed;
                for (const qsizetype connection : port.connections) {
                    if (std::optional<QCborValue> value = view.delivered(connection))
                        listed.append(std::move(*value));
                }
                values[at] = listed.isEmpty() ? port.fallback : QCborValue(listed);
                continue;
            }
            for (auto connection = port.connections.crbegin(); !values[at] && connection != port.connections.crend();
                 ++connection)
                values[at] = view.delivered(*connection);
            if (!values[at] && port.isPort)
                values[at] = port.fallback;
        }
        // Mostly both: made from a map of their keys.
        if (values[0] && values[1]) {
            static const QCborMap keys = keysWithNulls({"plot", "riskInputs"});
            return keyedMap(keys, {*values[0], *values[1]});
        }
        QCborMap inputs;
        for (size_t at = 0; at < 2; ++at) {
            if (values[at])
                inputs.insert(m_releasePorts[at].key, *values[at]);
        }
        return inputs;
    }

private:
    static constexpr const char *keptParams[] = {"comment", "entryId",        "direction", "orderType",
                                                 "qtyMode", "limitOffsetPct", "qty",       "orderId"};
    QCborValue m_params[std::size(keptParams)];
    struct ReleasePort {
        QString key;
        // The connections into it, in connection order.
        std::vector<qsizetype> connections;
        bool isPort = false;
        bool multi = false;
        QCborValue fallback;
    };
    std::vector<ReleasePort> m_releasePorts;
    const BlueprintRuntimePortSources m_when;
    mutable std::optional<quint64> m_revision;
    mutable QCborMap m_notFiring;
};

std::shared_ptr<const BlueprintRuntimeNodePreparation> prepareStrategyFunction(
    const BlueprintNodeInstance &node, const BlueprintNodeSchema &schema, const QList<BlueprintConnection> &incoming)
{
    return std::make_shared<const StrategyFunctionPreparation>(node, schema, incoming);
}

// Most bars do not fire: "when" is read by port, and the inputs map is made
// only for a node that fires.
QCborMap strategyFunction(const Call &call, const StrategyTexts &texts,
                          const std::function<QCborMap(const Call &fed, const QString &comment)> &fire)
{
    // Only this family's preparer makes the preparation of these nodes.
    if (const auto *prepared = static_cast<const StrategyFunctionPreparation *>(call.prepared)) {
        if (!(prepared->enabled && call.eventActive && prepared->whenHolds(call)))
            return prepared->notFiringOutputs(texts);
    } else if (const bool enabled = toBool(call.param("enabled"), true);
               !(enabled && call.eventActive && whenHolds(call))) {
        return notFiring(keptText(enabled ? texts.notTriggered : texts.disabled));
    }
    const QString comment = textParam(call, "comment").trimmed();
    // A node of a plan reads what it fires with by port (releaseInputsOf).
    if (!call.inputView || call.prepared)
        return fire(call, comment);
    const QCborMap inputs = call.inputView->map();
    return fire(call.withInputs(inputs), comment);
}

QCborValue paramOf(const Call &call, const char *key)
{
    // Only the strategy functions' preparer makes the preparations of the nodes asking here.
    if (call.prepared) {
        if (const QCborValue *kept = static_cast<const StrategyFunctionPreparation &>(*call.prepared).param(key))
            return *kept;
    }
    return call.param(key);
}

// The inputs an intent's release reads: for a strategy function of a plan
// read by port, the part of its inputs map the release reads; else the map.
QCborMap releaseInputsOf(const Call &call)
{
    // Only the strategy functions' preparer makes the preparations that reach here.
    if (call.inputView && call.prepared)
        return static_cast<const StrategyFunctionPreparation &>(*call.prepared).releaseInputs(*call.inputView);
    return call.inputs;
}

QString labelOr(const QString &comment, const QString &label)
{
    return comment.isEmpty() ? label : comment;
}

QCborMap strategyEntry(const Call &call)
{
    const StrategyTexts texts{"blueprint_runtime_strategy_entry_intent_generated",
                              "blueprint_runtime_strategy_entry_condition_not_triggered",
                              "blueprint_runtime_strategy_entry_disabled"};
    return strategyFunction(call, texts, [&texts](const Call &call, const QString &comment) {
        const QString entryId = textParam(call, "entryId", QStringLiteral("Entry"));
        const bool sell = textParam(call, "direction", QStringLiteral("long")).trimmed().toLower() == u"short";
        const QString label = labelOr(comment, entryId);
        // Entry after entry repeats these texts: each one's last ones are compared, not hashed.
        thread_local std::array<BlueprintRuntimeKeptTextSlot, 5> extraTexts;
        const QCborMap intent =
            buildEntryIntent(call, sell ? QStringLiteral("SELL") : QStringLiteral("BUY"),
                             {{QLatin1StringView("label"), extraTexts[0].of(label)},
                              {QLatin1StringView("entryId"), extraTexts[1].of(entryId)},
                              {QLatin1StringView("comment"), extraTexts[2].of(comment)},
                              {QLatin1StringView("strategyFunction"), extraTexts[3].of(call.schema.id)},
                              {QLatin1StringView("trigger"),
                               extraTexts[4].of(sell ? QStringLiteral("short") : QStringLiteral("long"))}});
        return releaseStrategyIntent(call, intent, label, texts, true);
    });
}

QCborMap strategyClose(const Call &call)
{
    const StrategyTexts texts{"blueprint_runtime_strategy_close_intent_generated",
                              "blueprint_runtime_strategy_close_condition_not_triggered",
                              "blueprint_runtime_strategy_close_disabled"};
    return strategyFunction(call, texts, [&texts](const Call &call, const QString &comment) {
        const QString entryId = textParam(call, "entryId", QStringLiteral("Entry"));
        const QString label = labelOr(comment, QStringLiteral("Close ") + entryId);
        thread_local std::array<BlueprintRuntimeKeptTextSlot, 5> extraTexts;
        const QCborMap intent =
            buildCloseIntent(call, 100.0,
                             {{QLatin1StringView("label"), extraTexts[0].of(label)},
                              {QLatin1StringView("entryId"), extraTexts[1].of(entryId)},
                              {QLatin1StringView("comment"), extraTexts[2].of(comment)},
                              {QLatin1StringView("strategyFunction"), extraTexts[3].of(call.schema.id)},
                              {QLatin1StringView("trigger"), extraTexts[4].of(QStringLiteral("close"))}});
        return releaseStrategyIntent(call, intent, label, texts);
    });
}

QCborMap strategyCloseAll(const Call &call)
{
    const StrategyTexts texts{"blueprint_runtime_strategy_close_all_intent_generated",
                              "blueprint_runtime_strategy_close_all_condition_not_triggered",
                              "blueprint_runtime_strategy_close_all_disabled"};
    return strategyFunction(call, texts, [&texts](const Call &call, const QString &comment) {
        const QString label = labelOr(comment, QStringLiteral("Close All"));
        const QCborMap built = buildStrategyOrderIntent(call, textParam(call, "orderType", QStringLiteral("market")),
                                                        toDouble(paramOf(call, "limitOffsetPct"), 0.1), 100.0,
                                                        QStringLiteral("all"), QStringLiteral("order.close_position"),
                                                        {});
        const QCborMap intent = withExtra(built,
                                          {{QLatin1StringView("label"), label},
                                           {QLatin1StringView("comment"), comment},
                                           {QLatin1StringView("strategyFunction"), call.schema.id},
                                           {QLatin1StringView("trigger"), QStringLiteral("close_all")}},
                                          false, call);
        return releaseStrategyIntent(call, intent, label, texts);
    });
}

QCborMap baseIntent(const Call &call, const char *orderType, const QString &symbol, const QCborValue &price)
{
    return {{QStringLiteral("intentId"), BlueprintRuntimeOrderIntents::intentIdOf(call.node.id(), call.nowMs)},
            {QStringLiteral("sourceNodeId"), call.node.id()},
            {QStringLiteral("orderType"), QLatin1String(orderType)},
            {QStringLiteral("symbol"), symbol},
            {QStringLiteral("side"), QStringLiteral("BUY")},
            {QStringLiteral("qty"), 1.0},
            {QStringLiteral("price"), price},
            {QStringLiteral("extra"), QCborMap()}};
}

QCborValue referencePrice(const Call &call, const QString &symbol)
{
    const std::optional<double> price = resolveMarketPrice(call.snapshot, symbol,
                                                           resolveBacktestOrMockPrice(call.nowMs, call.mode, call.state,
                                                                                      symbol));
    return price ? QCborValue(*price) : QCborValue(QCborValue::Null);
}

QCborMap strategyCancel(const Call &call)
{
    const StrategyTexts texts{"blueprint_runtime_strategy_cancel_intent_generated",
                              "blueprint_runtime_strategy_cancel_condition_not_triggered",
                              "blueprint_runtime_strategy_cancel_disabled"};
    return strategyFunction(call, texts, [&texts](const Call &call, const QString &comment) {
        const BlueprintNodeSchemaPtr cancelSchema = call.extensions.catalog->schemaById(
            QStringLiteral("order.cancel_order"));
        if (!cancelSchema)
            return notFiring(keptText("blueprint_runtime_cancel_order_schema_missing"));
        const QString orderId = textParam(call, "orderId").trimmed();
        const QString label = labelOr(comment, orderId.isEmpty() ? QStringLiteral("Cancel")
                                                                 : QStringLiteral("Cancel ") + orderId);
        const BlueprintNodeInstance substitute(call.node.id(), QStringLiteral("order.cancel_order"),
                                               call.node.position(), call.node.note(),
                                               {{QStringLiteral("orderId"), orderId}});
        const QCborMap built = call.extensions.trading->buildOrderIntent({}, call.snapshot, substitute, call.nowMs,
                                                                         call.mode, call.state, *cancelSchema);
        const QCborMap intent = withExtra(built,
                                          {{QLatin1StringView("label"), label},
                                           {QLatin1StringView("comment"), comment},
                                           {QLatin1StringView("strategyFunction"), call.schema.id}},
                                          false, call);
        return releaseStrategyIntent(call, intent, label, texts);
    });
}

QCborMap strategyCancelAll(const Call &call)
{
    const StrategyTexts texts{"blueprint_runtime_strategy_cancel_all_intent_generated",
                              "blueprint_runtime_strategy_cancel_all_condition_not_triggered",
                              "blueprint_runtime_strategy_cancel_all_disabled"};
    return strategyFunction(call, texts, [&texts](const Call &call, const QString &comment) {
        QString symbol = normalizeSymbol(call.state.value(QStringLiteral("context.symbol")));
        if (symbol.isEmpty())
            symbol = QStringLiteral("BTCUSDT");
        const std::optional<double> price = resolveBacktestOrMockPrice(call.nowMs, call.mode, call.state, symbol);
        const QString label = labelOr(comment, QStringLiteral("Cancel All"));
        const QCborMap intent = withExtra(baseIntent(call, "cancel_all", symbol,
                                                     price ? QCborValue(*price) : nullValue()),
                                          {{QLatin1StringView("label"), label},
                                           {QLatin1StringView("comment"), comment},
                                           {QLatin1StringView("strategyFunction"), call.schema.id}},
                                          true, call);
        return releaseStrategyIntent(call, intent, label, texts);
    });
}

QCborMap strategyExit(const Call &call)
{
    const StrategyTexts texts{"blueprint_runtime_strategy_exit_intent_generated",
                              "blueprint_runtime_strategy_exit_condition_not_triggered",
                              "blueprint_runtime_strategy_exit_disabled"};
    const char *ruleKeys[] = {"stop", "limit", "profit", "loss", "trailPoints", "trailOffset"};
    bool hasRule = false;
    for (const char *key : ruleKeys)
        hasRule = hasRule || toDouble(call.param(key), 0.0) > 0;
    const bool enabled = toBool(call.param("enabled"), true);
    const bool triggered = call.eventActive && whenHolds(call);
    if (!enabled)
        return notFiring(keptText(texts.disabled));
    if (!triggered)
        return notFiring(keptText(texts.notTriggered));
    if (!hasRule)
        return notFiring(keptText("blueprint_runtime_strategy_exit_no_rule_configured"));
    const QString comment = textParam(call, "comment").trimmed();
    const QString exitId = textParam(call, "exitId", QStringLiteral("Exit"));
    const QString label = labelOr(comment, exitId);
    const QString symbol = BlueprintRuntimeNodeEvaluator::resolveNodeSymbol(call.inputs, call.state);
    QList<std::pair<QLatin1StringView, QCborValue>> extra{{QLatin1StringView("label"), label},
                                                          {QLatin1StringView("exitId"), exitId},
                                                          {QLatin1StringView("fromEntry"),
                                                           textParam(call, "fromEntry")},
                                                          {QLatin1StringView("comment"), comment}};
    for (const char *key : ruleKeys)
        extra.append({QLatin1StringView(key), toDouble(call.param(key), 0.0)});
    extra.append({QLatin1StringView("strategyFunction"), call.schema.id});
    const QCborMap intent = withExtra(baseIntent(call, "set_tpsl", symbol, referencePrice(call, symbol)), extra, true,
                                      call);
    return releaseStrategyIntent(call, intent, label, texts);
}

// Entry and exit blocks: "intent" and "_message" only.
QCborMap block(const Call &call, bool entryBlock)
{
    const bool enabled = toBool(call.param("enabled"), true);
    const bool active = enabled && call.eventActive;
    const bool longSide = active && toBool(call.inputs.value(QStringLiteral("longCondition")));
    const bool shortSide = active && toBool(call.inputs.value(QStringLiteral("shortCondition")));
    if (!longSide && !shortSide) {
        const char *key = entryBlock ? (enabled ? "blueprint_runtime_entry_block_condition_not_triggered"
                                                : "blueprint_runtime_entry_block_disabled")
                                     : (enabled ? "blueprint_runtime_exit_block_condition_not_triggered"
                                                : "blueprint_runtime_exit_block_disabled");
        return noIntent(keptText(key));
    }
    QCborMap intent;
    if (entryBlock) {
        const bool buy = longSide && shortSide ? toBool(call.param("preferLongWhenBoth"), true) : longSide;
        const QString label = buy ? textParam(call, "longLabel", QStringLiteral("Long"))
                                  : textParam(call, "shortLabel", QStringLiteral("Short"));
        intent = withExtra(buildEntryIntent(call, buy ? QStringLiteral("BUY") : QStringLiteral("SELL")),
                           {{QLatin1StringView("label"), label},
                            {QLatin1StringView("trigger"), buy ? QStringLiteral("long") : QStringLiteral("short")}},
                           false, call);
    } else {
        const QString label = longSide ? textParam(call, "longLabel", QStringLiteral("Exit Long"))
                                       : textParam(call, "shortLabel", QStringLiteral("Exit Short"));
        intent = withExtra(buildCloseIntent(call),
                           {{QLatin1StringView("label"), label},
                            {QLatin1StringView("trigger"),
                             longSide ? QStringLiteral("exit_long") : QStringLiteral("exit_short")}},
                           false, call);
    }
    const Released released = release(call, call.inputs, intent, true);
    if (!released.intent)
        return noIntent(released.message);
    return {{QStringLiteral("intent"), *released.intent},
            {QStringLiteral("_message"), keptText(entryBlock ? "blueprint_runtime_entry_block_intent_generated"
                                                             : "blueprint_runtime_exit_block_intent_generated")}};
}

} // namespace

namespace BlueprintRuntimeNodeFamilies {

void addOrderAndRiskNodes(BlueprintRuntimeNodeEvaluator &evaluator)
{
    const QStringList riskIds{QStringLiteral("risk.max_order_rate"),      QStringLiteral("risk.kill_switch"),
                              QStringLiteral("risk.order_validation"),    QStringLiteral("risk.max_position_size"),
                              QStringLiteral("risk.cooldown_after_loss"), QStringLiteral("risk.stop_take_rule"),
                              QStringLiteral("strategy.atr_stop_block")};
    evaluator.add(riskIds, riskNode, BlueprintRuntimeNodeEvaluator::InputUse::byPort, prepareRiskNode);
    // A risk node's descriptor is made of its inputs and params alone.
    evaluator.setInputsAlone(riskIds);
    evaluator.add({QStringLiteral("order.place_market"), QStringLiteral("order.place_limit"),
                   QStringLiteral("order.cancel_order"), QStringLiteral("order.close_position"),
                   QStringLiteral("order.set_tpsl")},
                  orderNode);
    // They read "when" by port and make the inputs map when they fire.
    constexpr auto whenFirst = BlueprintRuntimeNodeEvaluator::InputUse::byPortThenMap;
    evaluator.add({QStringLiteral("strategy.entry")}, strategyEntry, whenFirst, prepareStrategyFunction);
    evaluator.add({QStringLiteral("strategy.close")}, strategyClose, whenFirst, prepareStrategyFunction);
    evaluator.add({QStringLiteral("strategy.close_all")}, strategyCloseAll, whenFirst, prepareStrategyFunction);
    evaluator.add({QStringLiteral("strategy.cancel")}, strategyCancel, whenFirst, prepareStrategyFunction);
    evaluator.add({QStringLiteral("strategy.cancel_all")}, strategyCancelAll, whenFirst, prepareStrategyFunction);
    evaluator.add({QStringLiteral("strategy.exit")}, strategyExit);
    evaluator.add({QStringLiteral("strategy.entry_block")}, [](const Call &call) { return block(call, true); });
    evaluator.add({QStringLiteral("strategy.exit_block")}, [](const Call &call) { return block(call, false); });
}

} // namespace BlueprintRuntimeNodeFamilies
