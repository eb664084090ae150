#pragma once

#include "strategy/mounts/blueprint_trade_mount.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// Which mounts a chart of one symbol and market belongs to: symbols compared
// upper-cased without "-", "/" and "_", markets as "spot" or else "futures".

QString normalizeMountedBlueprintSymbol(const QString &symbol);
QString normalizeMountedBlueprintMarketType(const QString &type);
// A mount without an account key belongs to every account; one with a key
// never to an empty key.
bool mountedBlueprintBelongsToAccount(const BlueprintTradeMount &mount, const QString &accountKey);
// The snapshot a chart of the symbol and market shows for the account: that
// of the most recently updated running mount on them whose snapshot runs.
std::optional<BlueprintTradeRuntimeSnapshot> resolveMountedBlueprintRuntimeSnapshot(
    const QList<BlueprintTradeMount> &mounts, const QMap<QString, BlueprintTradeRuntimeSnapshot> &snapshots,
    const QString &symbol, const QString &type, const QString &accountKey);
