#pragma once

#include "strategy/model/blueprint_runtime_state.h"

#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>

#include <optional>

// The records a tick returns. Plain values with a JSON form, because they
// travel: the replay worker sends them in its messages and the trade mounts
// write diagnostics and intents into their logs. Readers are lenient about
// absent keys but throw BlueprintJsonTypeError for a number, list or map of
// the wrong kind.

struct BlueprintRuntimeDiagnostic {
    // "INFO", "WARN" or "ERROR".
    QString level;
    QString message;

    static BlueprintRuntimeDiagnostic info(const QString &message) { return {QStringLiteral("INFO"), message}; }
    static BlueprintRuntimeDiagnostic warn(const QString &message) { return {QStringLiteral("WARN"), message}; }
    static BlueprintRuntimeDiagnostic error(const QString &message) { return {QStringLiteral("ERROR"), message}; }

    QCborMap toJson() const;
    static BlueprintRuntimeDiagnostic fromJson(const QCborMap &json);
    friend bool operator==(const BlueprintRuntimeDiagnostic &, const BlueprintRuntimeDiagnostic &) = default;
};

struct BlueprintRuntimeOrderIntent {
    QString intentId;
    QString sourceNodeId;
    QString symbol;
    // "BUY" or "SELL".
    QString side;
    double qty = 0.0;
    double requestedPrice = 0.0;
    // Equals the requested price until a matcher sets it.
    double fillPrice = 0.0;
    QString orderType;
    // "INTENT" when collected; the matchers' outcome afterwards.
    QString status;
    QString reason;
    double realizedPnl = 0.0;
    double fee = 0.0;
    QCborMap extra;

    QCborMap toJson() const;
    static BlueprintRuntimeOrderIntent fromJson(const QCborMap &json);
    friend bool operator==(const BlueprintRuntimeOrderIntent &, const BlueprintRuntimeOrderIntent &) = default;
};

struct BlueprintRuntimeNodeTrace {
    QString nodeId;
    // The schema's short name ("OnBar").
    QString nodeName;
    QString schemaId;
    QString category;
    // "data_prepass", "event_flow", "risk_refresh", "chart_refresh" or "chart_force_refresh".
    QString phase;
    bool eventActive = false;
    qint64 elapsedUs = 0;
    std::optional<bool> conditionMatched;
    bool emittedIntent = false;
    bool sideEffectTriggered = false;
    QCborMap inputs;
    QCborMap outputs;

    QCborMap toJson() const;
    static BlueprintRuntimeNodeTrace fromJson(const QCborMap &json);
    friend bool operator==(const BlueprintRuntimeNodeTrace &, const BlueprintRuntimeNodeTrace &) = default;
};

struct BlueprintRuntimeExecuteResult {
    qint64 timeMs = 0;
    // State "backtest.index" at the end of the tick, -1 when absent.
    qint64 barIndex = -1;
    // Short name of the first active event source, or "NoTrigger".
    QString trigger;
    QList<BlueprintRuntimeOrderIntent> orderIntents;
    double estimatedPnlDelta = 0.0;
    double estimatedDrawdown = 0.0;
    double estimatedWinRate = 0.0;
    QList<BlueprintRuntimeDiagnostic> diagnostics;
    QList<BlueprintRuntimeNodeTrace> nodeTraces;
    BlueprintRuntimeState nextRuntimeState;

    struct JsonOptions {
        bool includeRuntimeState = true;
    };
    QCborMap toJson(const JsonOptions &options) const;
    QCborMap toJson() const { return toJson(JsonOptions{}); }
    static BlueprintRuntimeExecuteResult fromJson(const QCborMap &json);
    friend bool operator==(const BlueprintRuntimeExecuteResult &, const BlueprintRuntimeExecuteResult &) = default;
};

// What a matcher made of the tick's intents. No JSON form.
struct BlueprintRuntimeMatchResult {
    QList<BlueprintRuntimeOrderIntent> intents;
    double pnlDelta = 0.0;
    QList<BlueprintRuntimeDiagnostic> diagnostics;
};

namespace BlueprintRuntimeRecords {

// A JSON-safe copy (traces, the key-value store): map keys as text, absent
// values as null, date-times as ISO-8601 text, other tagged or binary values
// as their text form.
QCborValue normalizeDebugValue(const QCborValue &value);
// A map taken as it is; anything else gives none.
std::optional<QCborMap> toIntent(const QCborValue &value);

} // namespace BlueprintRuntimeRecords
