#pragma once

#include <QCborMap>
#include <QList>
#include <QString>

#include <optional>

class BlueprintDocument;

enum class BlueprintTradeMountStatus { stopped, running, paused, error };
enum class BlueprintTradeMountRuntimeMode { paper, live };
enum class BlueprintTradeMountMarketType { spot, futures };

// The value names ("running", "live", "spot", …), as the mounts file writes them.
inline QString enumName(BlueprintTradeMountStatus value)
{
    switch (value) {
    case BlueprintTradeMountStatus::running:
        return QStringLiteral("running");
    case BlueprintTradeMountStatus::paused:
        return QStringLiteral("paused");
    case BlueprintTradeMountStatus::error:
        return QStringLiteral("error");
    case BlueprintTradeMountStatus::stopped:
        break;
    }
    return QStringLiteral("stopped");
}

inline QString enumName(BlueprintTradeMountRuntimeMode value)
{
    return value == BlueprintTradeMountRuntimeMode::live ? QStringLiteral("live") : QStringLiteral("paper");
}

inline QString enumName(BlueprintTradeMountMarketType value)
{
    return value == BlueprintTradeMountMarketType::spot ? QStringLiteral("spot") : QStringLiteral("futures");
}

// "spot" (trimmed, any case) is spot; anything else futures.
BlueprintTradeMountMarketType resolveBlueprintTradeMountMarketType(const QString &text);
QString normalizeBlueprintTradeMountMarketTypeName(const QString &text);
// "spot", "futures" (also "future" and "contract") or "all".
QString normalizeBlueprintTradeMountMarketScope(const QString &text);
// The markets the document's "projectMarketScope" (else "marketScope") allows.
QList<BlueprintTradeMountMarketType> blueprintTradeMountMarketOptionsForDocument(const BlueprintDocument &document);
bool blueprintSupportsTradeMountMarket(const BlueprintDocument &document, BlueprintTradeMountMarketType market);

// A blueprint bound to one account and symbol, run periodically in paper or
// live mode with its own parameter values and risk settings. The JSON form is
// one record of the mounts file; reading is lenient (see fromJson).
struct BlueprintTradeMount {
    QString id;
    QString accountKey;
    QString accountName;
    QString accountPlatform;
    QString blueprintId;
    QString blueprintName;
    QString blueprintVersion = QStringLiteral("0.1.0");
    QString blueprintHash;
    QString symbol;
    BlueprintTradeMountMarketType marketType = BlueprintTradeMountMarketType::futures;
    BlueprintTradeMountRuntimeMode runtimeMode = BlueprintTradeMountRuntimeMode::paper;
    BlueprintTradeMountStatus status = BlueprintTradeMountStatus::stopped;
    // Project parameter values keyed "<nodeId>::<paramKey>".
    QCborMap parameterValues;
    // "leverage" (else "lever"), "maxOrderValue", "maxDailyOrders", "allowReverse", "liveConfirmed".
    QCborMap riskConfig;
    qint64 createdAtMs = 0;
    qint64 updatedAtMs = 0;
    std::optional<qint64> startedAtMs;
    std::optional<qint64> stoppedAtMs;
    QString lastError;
    QCborMap chartVisualScene;

    bool isLive() const { return runtimeMode == BlueprintTradeMountRuntimeMode::live; }
    // 1..125; 10 when unset or unreadable.
    int leverage() const;
    qint64 maxDailyOrders() const;
    double maxOrderValue() const;
    // Only the stored "liveConfirmed" true confirms, also for a live mount:
    // live orders stay refused until the user has confirmed.
    bool liveConfirmed() const;

    struct Changes {
        std::optional<QString> accountKey;
        std::optional<QString> accountPlatform;
        std::optional<QString> blueprintHash;
        std::optional<QString> blueprintName;
        std::optional<QString> blueprintVersion;
        std::optional<QCborMap> chartVisualScene;
        std::optional<QString> lastError;
        std::optional<QCborMap> parameterValues;
        std::optional<QCborMap> riskConfig;
        std::optional<qint64> startedAtMs;
        std::optional<BlueprintTradeMountStatus> status;
        std::optional<qint64> stoppedAtMs;
        std::optional<qint64> updatedAtMs;
    };
    // Fields not given keep their value (so the optional times and the error
    // cannot be cleared through it).
    BlueprintTradeMount copyWith(const Changes &changes) const;

    // The twenty keys in declaration order; the optional times as null when unset.
    QCborMap toJson() const;
    // Throws BlueprintJsonTypeError when a map field is present but no map.
    static BlueprintTradeMount fromJson(const QCborMap &json);

    friend bool operator==(const BlueprintTradeMount &, const BlueprintTradeMount &) = default;
};

// The last published state of a mount, for the views.
struct BlueprintTradeRuntimeSnapshot {
    QString mountId;
    BlueprintTradeMountStatus status = BlueprintTradeMountStatus::stopped;
    QString lastTrigger;
    QString lastError;
    qint64 orderCount = 0;
    qint64 diagnosticCount = 0;
    QCborMap chartVisualScene;

    friend bool operator==(const BlueprintTradeRuntimeSnapshot &, const BlueprintTradeRuntimeSnapshot &) = default;
};

// The lenient integer of the mount records: a number truncated, a text parsed
// as a decimal integer, else 0.
qint64 blueprintMountInt(const QCborValue &value);
