#include "strategy/model/blueprint_runtime_records.h"

#include "strategy/model/blueprint_json.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <QCborArray>
#include <QDateTime>

using namespace BlueprintJson;

namespace {

QString textOf(const QCborMap &json, const char *key)
{
    return textOr(json, QLatin1String(key), QString());
}

double numberOf(const QCborMap &json, const char *key, double fallback = 0.0)
{
    return optionalNumber(json, QLatin1String(key)).value_or(fallback);
}

qint64 integerOf(const QCborMap &json, const char *key, qint64 fallback)
{
    return optionalInteger(json, QLatin1String(key)).value_or(fallback);
}

bool exactlyTrue(const QCborMap &json, const char *key)
{
    return json.value(QLatin1String(key)).isTrue();
}

template <class Record>
QList<Record> recordsOf(const QCborMap &json, const char *key)
{
    return readRecords<Record>(json, QLatin1String(key));
}

} // namespace

QCborMap BlueprintRuntimeDiagnostic::toJson() const
{
    return {{QStringLiteral("level"), level}, {QStringLiteral("message"), message}};
}

BlueprintRuntimeDiagnostic BlueprintRuntimeDiagnostic::fromJson(const QCborMap &json)
{
    return {textOf(json, "level"), textOf(json, "message")};
}

QCborMap BlueprintRuntimeOrderIntent::toJson() const
{
    QCborMap json;
    json.insert(QStringLiteral("intentId"), intentId);
    json.insert(QStringLiteral("sourceNodeId"), sourceNodeId);
    json.insert(QStringLiteral("symbol"), symbol);
    json.insert(QStringLiteral("side"), side);
    json.insert(QStringLiteral("qty"), qty);
    json.insert(QStringLiteral("requestedPrice"), requestedPrice);
    json.insert(QStringLiteral("fillPrice"), fillPrice);
    json.insert(QStringLiteral("orderType"), orderType);
    json.insert(QStringLiteral("status"), status);
    json.insert(QStringLiteral("reason"), reason);
    json.insert(QStringLiteral("realizedPnl"), realizedPnl);
    json.insert(QStringLiteral("fee"), fee);
    json.insert(QStringLiteral("extra"), extra);
    return json;
}

BlueprintRuntimeOrderIntent BlueprintRuntimeOrderIntent::fromJson(const QCborMap &json)
{
    BlueprintRuntimeOrderIntent intent;
    intent.intentId = textOf(json, "intentId");
    intent.sourceNodeId = textOf(json, "sourceNodeId");
    intent.symbol = textOf(json, "symbol");
    intent.side = textOf(json, "side");
    intent.qty = numberOf(json, "qty");
    intent.requestedPrice = numberOf(json, "requestedPrice");
    intent.fillPrice = numberOf(json, "fillPrice");
    intent.orderType = textOf(json, "orderType");
    intent.status = textOf(json, "status");
    intent.reason = textOf(json, "reason");
    intent.realizedPnl = numberOf(json, "realizedPnl");
    intent.fee = numberOf(json, "fee");
    intent.extra = mapOrEmpty(json, QStringLiteral("extra"));
    return intent;
}

QCborMap BlueprintRuntimeNodeTrace::toJson() const
{
    QCborMap json;
    json.insert(QStringLiteral("nodeId"), nodeId);
    json.insert(QStringLiteral("nodeName"), nodeName);
    json.insert(QStringLiteral("schemaId"), schemaId);
    json.insert(QStringLiteral("category"), category);
    json.insert(QStringLiteral("phase"), phase);
    json.insert(QStringLiteral("eventActive"), eventActive);
    json.insert(QStringLiteral("elapsedUs"), elapsedUs);
    json.insert(QStringLiteral("conditionMatched"),
                conditionMatched ? QCborValue(*conditionMatched) : QCborValue(QCborValue::Null));
    json.insert(QStringLiteral("emittedIntent"), emittedIntent);
    json.insert(QStringLiteral("sideEffectTriggered"), sideEffectTriggered);
    json.insert(QStringLiteral("inputs"), BlueprintRuntimeRecords::normalizeDebugValue(inputs));
    json.insert(QStringLiteral("outputs"), BlueprintRuntimeRecords::normalizeDebugValue(outputs));
    return json;
}

BlueprintRuntimeNodeTrace BlueprintRuntimeNodeTrace::fromJson(const QCborMap &json)
{
    BlueprintRuntimeNodeTrace trace;
    trace.nodeId = textOf(json, "nodeId");
    trace.nodeName = textOf(json, "nodeName");
    trace.schemaId = textOf(json, "schemaId");
    trace.category = textOf(json, "category");
    trace.phase = textOf(json, "phase");
    trace.eventActive = exactlyTrue(json, "eventActive");
    trace.elapsedUs = integerOf(json, "elapsedUs", 0);
    const QString conditionKey = QStringLiteral("conditionMatched");
    if (json.contains(conditionKey))
        trace.conditionMatched = BlueprintRuntimeValues::toNullableBool(json.value(conditionKey));
    trace.emittedIntent = exactlyTrue(json, "emittedIntent");
    trace.sideEffectTriggered = exactlyTrue(json, "sideEffectTriggered");
    trace.inputs = mapOrEmpty(json, QStringLiteral("inputs"));
    trace.outputs = mapOrEmpty(json, QStringLiteral("outputs"));
    return trace;
}

QCborMap BlueprintRuntimeExecuteResult::toJson(const JsonOptions &options) const
{
    QCborMap json;
    json.insert(QStringLiteral("timeMs"), timeMs);
    json.insert(QStringLiteral("barIndex"), barIndex);
    json.insert(QStringLiteral("trigger"), trigger);
    json.insert(QStringLiteral("orderIntents"), writeRecords(orderIntents));
    json.insert(QStringLiteral("estimatedPnlDelta"), estimatedPnlDelta);
    json.insert(QStringLiteral("estimatedDrawdown"), estimatedDrawdown);
    json.insert(QStringLiteral("estimatedWinRate"), estimatedWinRate);
    json.insert(QStringLiteral("diagnostics"), writeRecords(diagnostics));
    json.insert(QStringLiteral("nodeTraces"), writeRecords(nodeTraces));
    if (options.includeRuntimeState)
        json.insert(QStringLiteral("nextRuntimeState"), nextRuntimeState.toJson());
    return json;
}

BlueprintRuntimeExecuteResult BlueprintRuntimeExecuteResult::fromJson(const QCborMap &json)
{
    BlueprintRuntimeExecuteResult result;
    result.timeMs = integerOf(json, "timeMs", 0);
    result.barIndex = integerOf(json, "barIndex", -1);
    result.trigger = textOf(json, "trigger");
    result.orderIntents = recordsOf<BlueprintRuntimeOrderIntent>(json, "orderIntents");
    result.estimatedPnlDelta = numberOf(json, "estimatedPnlDelta");
    result.estimatedDrawdown = numberOf(json, "estimatedDrawdown");
    result.estimatedWinRate = numberOf(json, "estimatedWinRate");
    result.diagnostics = recordsOf<BlueprintRuntimeDiagnostic>(json, "diagnostics");
    result.nodeTraces = recordsOf<BlueprintRuntimeNodeTrace>(json, "nodeTraces");
    result.nextRuntimeState = BlueprintRuntimeState::fromJson(mapOrEmpty(json, QStringLiteral("nextRuntimeState")));
    return result;
}

namespace BlueprintRuntimeRecords {

QCborValue normalizeDebugValue(const QCborValue &value)
{
    switch (value.type()) {
    case QCborValue::Undefined:
        return QCborValue(QCborValue::Null);
    case QCborValue::Null:
    case QCborValue::False:
    case QCborValue::True:
    case QCborValue::Integer:
    case QCborValue::Double:
    case QCborValue::String:
        return value;
    case QCborValue::DateTime:
        return value.toDateTime().toString(Qt::ISODateWithMs);
    case QCborValue::Map: {
        QCborMap normalized;
        const QCborMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            normalized.insert(text(it.key()), normalizeDebugValue(it.value()));
        return normalized;
    }
    case QCborValue::Array: {
        QCborArray normalized;
        for (const QCborValue &member : value.toArray())
            normalized.append(normalizeDebugValue(member));
        return normalized;
    }
    default:
        return value.toDiagnosticNotation();
    }
}

std::optional<QCborMap> toIntent(const QCborValue &value)
{
    if (!value.isMap())
        return std::nullopt;
    return value.toMap();
}

} // namespace BlueprintRuntimeRecords
