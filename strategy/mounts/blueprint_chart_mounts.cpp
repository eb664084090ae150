#include "strategy/mounts/blueprint_chart_mounts.h"

#include "core/accounts/account_key_utils.h"

#include <algorithm>

QString normalizeMountedBlueprintSymbol(const QString &value)
{
    QString normalized = value.trimmed().toUpper();
    normalized.remove(QLatin1Char('-'));
    normalized.remove(QLatin1Char('/'));
    normalized.remove(QLatin1Char('_'));
    return normalized;
}

QString normalizeMountedBlueprintMarketType(const QString &value)
{
    return value.trimmed().toLower() == QLatin1String("spot") ? QStringLiteral("spot") : QStringLiteral("futures");
}

bool mountedBlueprintBelongsToAccount(const BlueprintTradeMount &mount, const QString &accountKey)
{
    if (mount.accountKey.trimmed().isEmpty())
        return true;
    if (accountKey.isEmpty())
        return false;
    return AccountKeyUtils::keysReferToSameAccount(mount.accountKey, accountKey, mount.accountPlatform);
}

std::optional<BlueprintTradeRuntimeSnapshot> resolveMountedBlueprintRuntimeSnapshot(
    const QList<BlueprintTradeMount> &mounts, const QMap<QString, BlueprintTradeRuntimeSnapshot> &snapshots,
    const QString &tileSymbol, const QString &tileType, const QString &accountKey)
{
    const QString wantedSymbol = normalizeMountedBlueprintSymbol(tileSymbol);
    const QString wantedType = normalizeMountedBlueprintMarketType(tileType);
    QList<BlueprintTradeMount> candidates;
    for (const BlueprintTradeMount &mount : mounts) {
        if (mount.status == BlueprintTradeMountStatus::running && mountedBlueprintBelongsToAccount(mount, accountKey)
            && normalizeMountedBlueprintSymbol(mount.symbol) == wantedSymbol
            && enumName(mount.marketType) == wantedType)
            candidates.append(mount);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto &a, const auto &b) { return a.updatedAtMs > b.updatedAtMs; });
    for (const BlueprintTradeMount &mount : candidates) {
        const auto found = snapshots.constFind(mount.id);
        if (found != snapshots.cend() && found->status == BlueprintTradeMountStatus::running)
            return *found;
    }
    return std::nullopt;
}
