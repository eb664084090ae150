#include "strategy/mounts/blueprint_trade_mount.h"

#include "strategy/model/blueprint_document.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/model/blueprint_sem_ver.h"

#include <cmath>

namespace {

QString text(const QCborValue &value)
{
    return BlueprintJson::text(value);
}

QCborMap mapField(const QCborMap &json, const QString &key)
{
    const QCborValue value = json.value(key);
    if (BlueprintJson::isAbsent(value))
        return {};
    if (!value.isMap())
        throw BlueprintJsonTypeError(QStringLiteral("\"%1\" is not an object").arg(key));
    return value.toMap();
}

std::optional<qint64> optionalTime(const QCborValue &value)
{
    if (BlueprintJson::isAbsent(value))
        return std::nullopt;
    return blueprintMountInt(value);
}

QCborValue timeOrNull(const std::optional<qint64> &value)
{
    return value ? QCborValue(*value) : QCborValue(QCborValue::Null);
}

BlueprintTradeMountStatus statusFromText(const QString &raw)
{
    const QString name = raw.trimmed().toLower();
    for (auto status : {BlueprintTradeMountStatus::stopped, BlueprintTradeMountStatus::running,
                        BlueprintTradeMountStatus::paused, BlueprintTradeMountStatus::error})
        if (enumName(status) == name)
            return status;
    return BlueprintTradeMountStatus::stopped;
}

} // namespace

BlueprintTradeMountMarketType resolveBlueprintTradeMountMarketType(const QString &text)
{
    return text.trimmed().compare(QLatin1String("spot"), Qt::CaseInsensitive) == 0
               ? BlueprintTradeMountMarketType::spot
               : BlueprintTradeMountMarketType::futures;
}

QString normalizeBlueprintTradeMountMarketTypeName(const QString &text)
{
    return enumName(resolveBlueprintTradeMountMarketType(text));
}

QString normalizeBlueprintTradeMountMarketScope(const QString &text)
{
    const QString scope = text.trimmed().toLower();
    if (scope == u"spot")
        return QStringLiteral("spot");
    if (scope == u"futures" || scope == u"future" || scope == u"contract")
        return QStringLiteral("futures");
    return QStringLiteral("all");
}

QList<BlueprintTradeMountMarketType> blueprintTradeMountMarketOptionsForDocument(const BlueprintDocument &document)
{
    QCborValue scope = document.metadata().value(QStringLiteral("projectMarketScope"));
    if (BlueprintJson::isAbsent(scope))
        scope = document.metadata().value(QStringLiteral("marketScope"));
    const QString normalized = normalizeBlueprintTradeMountMarketScope(text(scope));
    if (normalized == u"spot")
        return {BlueprintTradeMountMarketType::spot};
    if (normalized == u"futures")
        return {BlueprintTradeMountMarketType::futures};
    return {BlueprintTradeMountMarketType::spot, BlueprintTradeMountMarketType::futures};
}

bool blueprintSupportsTradeMountMarket(const BlueprintDocument &document, BlueprintTradeMountMarketType market)
{
    return blueprintTradeMountMarketOptionsForDocument(document).contains(market);
}

qint64 blueprintMountInt(const QCborValue &value)
{
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble())
        return BlueprintJson::truncateToInteger(value.toDouble());
    if (BlueprintJson::isAbsent(value))
        return 0;
    bool ok = false;
    const qint64 parsed = text(value).trimmed().toLongLong(&ok);
    return ok ? parsed : 0;
}

int BlueprintTradeMount::leverage() const
{
    QCborValue raw = riskConfig.value(QStringLiteral("leverage"));
    if (BlueprintJson::isAbsent(raw))
        raw = riskConfig.value(QStringLiteral("lever"));
    qint64 value = 10;
    if (raw.isInteger()) {
        value = raw.toInteger();
    } else if (raw.isDouble()) {
        const double number = raw.toDouble();
        value = std::isfinite(number) ? static_cast<qint64>(std::round(number)) : 10;
    } else if (!BlueprintJson::isAbsent(raw)) {
        bool ok = false;
        const qint64 parsed = text(raw).trimmed().toLongLong(&ok);
        value = ok ? parsed : 10;
    }
    return static_cast<int>(std::clamp<qint64>(value, 1, 125));
}

qint64 BlueprintTradeMount::maxDailyOrders() const
{
    return blueprintMountInt(riskConfig.value(QStringLiteral("maxDailyOrders")));
}

double BlueprintTradeMount::maxOrderValue() const
{
    const QCborValue raw = riskConfig.value(QStringLiteral("maxOrderValue"));
    if (raw.isInteger() || raw.isDouble())
        return raw.toDouble();
    bool ok = false;
    const double parsed = text(raw).trimmed().toDouble(&ok);
    return ok ? parsed : 0.0;
}

bool BlueprintTradeMount::liveConfirmed() const
{
    return riskConfig.value(QStringLiteral("liveConfirmed")).isTrue();
}

BlueprintTradeMount BlueprintTradeMount::copyWith(const Changes &changes) const
{
    BlueprintTradeMount next = *this;
    if (changes.accountKey)
        next.accountKey = *changes.accountKey;
    if (changes.accountPlatform)
        next.accountPlatform = *changes.accountPlatform;
    if (changes.blueprintHash)
        next.blueprintHash = *changes.blueprintHash;
    if (changes.blueprintName)
        next.blueprintName = *changes.blueprintName;
    if (changes.blueprintVersion)
        next.blueprintVersion = *changes.blueprintVersion;
    if (changes.chartVisualScene)
        next.chartVisualScene = *changes.chartVisualScene;
    if (changes.lastError)
        next.lastError = *changes.lastError;
    if (changes.parameterValues)
        next.parameterValues = *changes.parameterValues;
    if (changes.riskConfig)
        next.riskConfig = *changes.riskConfig;
    if (changes.startedAtMs)
        next.startedAtMs = changes.startedAtMs;
    if (changes.status)
        next.status = *changes.status;
    if (changes.stoppedAtMs)
        next.stoppedAtMs = changes.stoppedAtMs;
    if (changes.updatedAtMs)
        next.updatedAtMs = *changes.updatedAtMs;
    return next;
}

QCborMap BlueprintTradeMount::toJson() const
{
    QCborMap json;
    json.insert(QStringLiteral("id"), id);
    json.insert(QStringLiteral("accountKey"), accountKey);
    json.insert(QStringLiteral("accountName"), accountName);
    json.insert(QStringLiteral("accountPlatform"), accountPlatform);
    json.insert(QStringLiteral("blueprintId"), blueprintId);
    json.insert(QStringLiteral("blueprintName"), blueprintName);
    json.insert(QStringLiteral("blueprintVersion"), blueprintVersion);
    json.insert(QStringLiteral("blueprintHash"), blueprintHash);
    json.insert(QStringLiteral("symbol"), symbol);
    json.insert(QStringLiteral("marketType"), enumName(marketType));
    json.insert(QStringLiteral("runtimeMode"), enumName(runtimeMode));
    json.insert(QStringLiteral("status"), enumName(status));
    json.insert(QStringLiteral("parameterValues"), parameterValues);
    json.insert(QStringLiteral("riskConfig"), riskConfig);
    json.insert(QStringLiteral("createdAtMs"), createdAtMs);
    json.insert(QStringLiteral("updatedAtMs"), updatedAtMs);
    json.insert(QStringLiteral("startedAtMs"), timeOrNull(startedAtMs));
    json.insert(QStringLiteral("stoppedAtMs"), timeOrNull(stoppedAtMs));
    json.insert(QStringLiteral("lastError"), lastError);
    json.insert(QStringLiteral("chartVisualScene"), chartVisualScene);
    return json;
}

BlueprintTradeMount BlueprintTradeMount::fromJson(const QCborMap &json)
{
    BlueprintTradeMount mount;
    mount.id = text(json.value(QStringLiteral("id")));
    mount.accountKey = text(json.value(QStringLiteral("accountKey"))).trimmed();
    mount.accountName = text(json.value(QStringLiteral("accountName"))).trimmed();
    mount.accountPlatform = text(json.value(QStringLiteral("accountPlatform"))).trimmed();
    mount.blueprintId = text(json.value(QStringLiteral("blueprintId")));
    mount.blueprintName = text(json.value(QStringLiteral("blueprintName")));
    mount.blueprintVersion = BlueprintSemVer::normalize(json.value(QStringLiteral("blueprintVersion")));
    mount.blueprintHash = text(json.value(QStringLiteral("blueprintHash")));
    mount.symbol = text(json.value(QStringLiteral("symbol"))).trimmed().toUpper().remove(QLatin1Char('-'));
    mount.marketType = resolveBlueprintTradeMountMarketType(text(json.value(QStringLiteral("marketType"))));
    mount.runtimeMode =
        text(json.value(QStringLiteral("runtimeMode"))).trimmed().compare(QLatin1String("live"), Qt::CaseInsensitive)
                == 0
            ? BlueprintTradeMountRuntimeMode::live
            : BlueprintTradeMountRuntimeMode::paper;
    mount.status = statusFromText(text(json.value(QStringLiteral("status"))));
    mount.parameterValues = mapField(json, QStringLiteral("parameterValues"));
    mount.riskConfig = mapField(json, QStringLiteral("riskConfig"));
    mount.createdAtMs = blueprintMountInt(json.value(QStringLiteral("createdAtMs")));
    mount.updatedAtMs = blueprintMountInt(json.value(QStringLiteral("updatedAtMs")));
    mount.startedAtMs = optionalTime(json.value(QStringLiteral("startedAtMs")));
    mount.stoppedAtMs = optionalTime(json.value(QStringLiteral("stoppedAtMs")));
    mount.lastError = text(json.value(QStringLiteral("lastError")));
    mount.chartVisualScene = mapField(json, QStringLiteral("chartVisualScene"));
    return mount;
}
