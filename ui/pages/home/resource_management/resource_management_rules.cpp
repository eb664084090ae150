#include "ui/pages/home/resource_management/resource_management_rules.h"

#include "core/accounts/account_key_utils.h"
#include "core/i18n/translation.h"
#include "core/net/trade_platform.h"

#include <QDateTime>
#include <QTime>

#include <algorithm>

namespace ResourceManagementRules {

namespace {
const QString kPlatform = QStringLiteral("platform");
const QString kName = QStringLiteral("name");
const QString kId = QStringLiteral("id");

int positiveId(const QVariantMap &entry)
{
    bool ok = false;
    const int id = text(entry, kId).toInt(&ok);
    return ok && id > 0 ? id : 0;
}

bool containsAny(const QString &text, const QStringList &needles)
{
    return std::any_of(needles.begin(), needles.end(),
                       [&](const QString &needle) { return !needle.trimmed().isEmpty() && text.contains(needle); });
}

QString connectionFailedText()
{
    return i18n(QStringLiteral("account_connection_failed_check_permission_or_network"));
}
} // namespace

QString text(const QVariantMap &entry, const QString &key)
{
    const QVariant value = entry.value(key);
    return value.isNull() ? QString() : value.toString().trimmed();
}

QString accountKey(const QVariantMap &entry)
{
    return AccountKeyUtils::resolve(entry);
}

int accountStatus(const QVariantMap &entry)
{
    const QVariant value = entry.value(QStringLiteral("status"));
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toInt();
    default:
        break;
    }
    bool ok = false;
    const int parsed = text(entry, QStringLiteral("status")).toInt(&ok);
    return ok ? parsed : 0;
}

bool isHealthy(const QVariantMap &entry)
{
    return accountStatus(entry) == 1 && text(entry, QStringLiteral("message")).isEmpty();
}

bool isCurrentAccount(const QVariantMap &entry, const std::optional<QVariantMap> &current)
{
    if (!current)
        return false;
    return AccountKeyUtils::keysReferToSameAccount(accountKey(*current), accountKey(entry), text(*current, kPlatform),
                                                   text(entry, kPlatform));
}

QList<QVariantMap> sortAccounts(QList<QVariantMap> accounts)
{
    std::stable_sort(accounts.begin(), accounts.end(), [](const QVariantMap &a, const QVariantMap &b) {
        const int idA = positiveId(a);
        const int idB = positiveId(b);
        if (idA > 0 && idB > 0 && idA != idB)
            return idA < idB;
        const int byPlatform = text(a, kPlatform).compare(text(b, kPlatform));
        if (byPlatform != 0)
            return byPlatform < 0;
        return text(a, kName).compare(text(b, kName)) < 0;
    });
    return accounts;
}

QString accountNodeId(const QVariantMap &entry)
{
    return QStringLiteral("resource_account_") + accountKey(entry);
}

int statusRank(BlueprintTradeMountStatus status)
{
    switch (status) {
    case BlueprintTradeMountStatus::running:
        return 0;
    case BlueprintTradeMountStatus::paused:
        return 1;
    case BlueprintTradeMountStatus::error:
        return 2;
    case BlueprintTradeMountStatus::stopped:
        break;
    }
    return 3;
}

QRgb statusColor(BlueprintTradeMountStatus status)
{
    switch (status) {
    case BlueprintTradeMountStatus::running:
        return 0xFF5ECC89;
    case BlueprintTradeMountStatus::paused:
        return 0xFFFF5714;
    case BlueprintTradeMountStatus::error:
        return 0xFFED201D;
    case BlueprintTradeMountStatus::stopped:
        break;
    }
    return 0xFF808080;
}

bool mountBelongsToAccount(const QString &nodeKey, const QString &nodePlatform, const QString &currentKey,
                           const BlueprintTradeMount &mount)
{
    const QString mountKey = mount.accountKey.trimmed();
    if (!mountKey.isEmpty())
        return AccountKeyUtils::keysReferToSameAccount(mountKey, nodeKey, mount.accountPlatform, nodePlatform);
    if (!currentKey.isEmpty())
        return AccountKeyUtils::keysReferToSameAccount(nodeKey, currentKey, nodePlatform);
    return false;
}

QList<BlueprintTradeMount> mountsForAccount(const QVariantMap &entry, const QList<BlueprintTradeMount> &mounts,
                                            const QString &currentKey)
{
    const QString nodeKey = accountKey(entry);
    const QString nodePlatform = text(entry, kPlatform);
    QList<BlueprintTradeMount> result;
    for (const BlueprintTradeMount &mount : mounts)
        if (mountBelongsToAccount(nodeKey, nodePlatform, currentKey, mount))
            result << mount;
    std::stable_sort(result.begin(), result.end(), [](const BlueprintTradeMount &a, const BlueprintTradeMount &b) {
        const int rankA = statusRank(a.status);
        const int rankB = statusRank(b.status);
        if (rankA != rankB)
            return rankA < rankB;
        return a.updatedAtMs > b.updatedAtMs;
    });
    return result;
}

QString mountTitle(const BlueprintTradeMount &mount)
{
    const QString name = mount.blueprintName.trimmed();
    const QString symbol = mount.symbol.trimmed();
    const bool spot = mount.marketType == BlueprintTradeMountMarketType::spot;
    return (name.isEmpty() ? i18n(QStringLiteral("blueprint")) : name) + QStringLiteral("  ")
           + (symbol.isEmpty() ? QStringLiteral("--") : symbol) + QStringLiteral(" / ")
           + i18n(spot ? QStringLiteral("spot_label") : QStringLiteral("futures_label"));
}

QString marketScope(const QVariantMap &metadata)
{
    for (const char *key : {"projectMarketScope", "marketScope"}) {
        const QString value = metadata.value(QString::fromLatin1(key)).toString().trimmed();
        if (!value.isEmpty())
            return value.toLower();
    }
    return QStringLiteral("all");
}

QString normalizeMountMarket(const QString &marketType)
{
    return marketType.trimmed().toLower() == u"spot" ? QStringLiteral("spot") : QStringLiteral("futures");
}

bool supportsMountMarket(const QString &scope, const QString &marketType)
{
    const QString market = normalizeMountMarket(marketType);
    if (scope == u"spot")
        return market == u"spot";
    if (scope == u"futures" || scope == u"contract")
        return market == u"futures";
    return true;
}

std::optional<MountTarget> focusedChartMountTarget(const QString &scope, const QList<ChartTileRef> &tiles,
                                                   const QString &activeKey)
{
    const QString key = activeKey.trimmed();
    if (key.isEmpty())
        return std::nullopt;
    const auto tile = std::find_if(tiles.begin(), tiles.end(), [&](const ChartTileRef &t) { return t.key == key; });
    if (tile == tiles.end())
        return std::nullopt;
    QString symbol = tile->symbol.trimmed().toUpper();
    symbol.remove(QLatin1Char('-')).remove(QLatin1Char('/')).remove(QLatin1Char('_'));
    const QString market = normalizeMountMarket(tile->type);
    if (symbol.isEmpty() || !supportsMountMarket(scope, market))
        return std::nullopt;
    return MountTarget{market, symbol};
}

bool needsPassphrase(const QString &platform)
{
    return TradePlatform::requiresApiPassphrase(platform);
}

bool credentialsUsable(const QString &apiKey, const QString &apiSecret, const QString &apiPassphrase,
                       const QString &platform)
{
    if (apiKey.trimmed().isEmpty() || apiSecret.trimmed().isEmpty())
        return false;
    return !needsPassphrase(platform) || !apiPassphrase.trimmed().isEmpty();
}

QString pickPermissionMessage(const PermissionCheckResult &result)
{
    for (const QString &message : {result.spotMessage, result.futuresMessage, result.withdrawalsMessage})
        if (!message.trimmed().isEmpty())
            return message;
    return {};
}

bool isMenuPermissionIssue(const QString &message)
{
    const QString trimmed = message.trimmed();
    if (trimmed.isEmpty())
        return false;
    const QString lower = trimmed.toLower();
    auto lowered = [](const char *key) { return i18n(QString::fromLatin1(key)).toLower(); };
    const QStringList network = {lowered("network_keyword"),    lowered("timeout_keyword"),
                                 QStringLiteral("timed out"),   QStringLiteral("connection"),
                                 QStringLiteral("socket"),      QStringLiteral("dns"),
                                 QStringLiteral("unreachable"), lowered("connection_failed_keyword")};
    if (containsAny(lower, network))
        return false;
    const QStringList permission = {lowered("no_permission_keyword"), lowered("not_enabled_keyword"),
                                    lowered("permission_keyword"),    QStringLiteral("permission"),
                                    QStringLiteral("not permitted"),  QStringLiteral("no permission"),
                                    QStringLiteral("access denied")};
    return containsAny(lower, permission);
}

VerifyOutcome precheckOutcome(const PermissionCheckResult &result)
{
    if (result.usable())
        return {QString(), 1};
    const QString picked = pickPermissionMessage(result).trimmed();
    const bool issue = ApiKeyVerification::isPermissionMessage(picked);
    const QString message = picked.isEmpty() ? connectionFailedText() : picked;
    return {message, issue ? std::optional<int>(0) : std::nullopt};
}

VerifyOutcome precheckFailure(const QString &error)
{
    const QString trimmed = error.trimmed();
    return {trimmed.isEmpty() ? connectionFailedText() : error, std::nullopt};
}

MenuCheckOutcome menuCheckOutcome(const PermissionCheckResult &result)
{
    const QString ok = i18n(QStringLiteral("permission_ok"));
    if (result.usable())
        return {{QString(), 1}, CheckAlert::Success, ok};
    const QString picked = pickPermissionMessage(result);
    if (isMenuPermissionIssue(picked))
        return {{picked, 0}, CheckAlert::Warning, picked};
    if (!picked.trimmed().isEmpty())
        return {{picked, std::nullopt},
                CheckAlert::Warning,
                i18n(QStringLiteral("permission_check_failed_keep_status"), {{QStringLiteral("message"), picked}})};
    return {{QString(), std::nullopt}, CheckAlert::Success, ok};
}

} // namespace ResourceManagementRules
