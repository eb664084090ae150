#pragma once

#include "core/accounts/api_key_verify_service.h"
#include "strategy/mounts/blueprint_trade_mount.h"
#include "strategy/workspace/blueprint_quick_replay.h"

#include <QDate>
#include <QList>
#include <QRgb>
#include <QString>
#include <QVariantMap>

#include <optional>

// The resource tree's decisions without widgets: account order and status,
// which mounts an account lists and in which order, the blueprint launch
// rules and the outcomes of an account's key verification.
namespace ResourceManagementRules {

// ---- accounts ----

// A value of an account entry as trimmed text; null reads as "".
QString text(const QVariantMap &entry, const QString &key);
QString accountKey(const QVariantMap &entry);
// "status" as an integer (number or numeric text); anything else is 0.
int accountStatus(const QVariantMap &entry);
// Verified keys and no message.
bool isHealthy(const QVariantMap &entry);
bool isCurrentAccount(const QVariantMap &entry, const std::optional<QVariantMap> &current);
// By numeric id when both ids are positive and differ, else by platform, then name.
QList<QVariantMap> sortAccounts(QList<QVariantMap> accounts);
QString accountNodeId(const QVariantMap &entry);

// ---- mounted blueprints ----

int statusRank(BlueprintTradeMountStatus status);
QRgb statusColor(BlueprintTradeMountStatus status);
// A mount with an account key belongs to that account; one without belongs
// to the current account alone.
bool mountBelongsToAccount(const QString &nodeKey, const QString &nodePlatform, const QString &currentKey,
                           const BlueprintTradeMount &mount);
// The account's mounts, running first, then paused, failed and stopped; the
// most recently updated first within a status.
QList<BlueprintTradeMount> mountsForAccount(const QVariantMap &entry, const QList<BlueprintTradeMount> &mounts,
                                            const QString &currentKey);
// "<blueprint>  <symbol> / <market>", translated.
QString mountTitle(const BlueprintTradeMount &mount);

// ---- blueprints ----

// "projectMarketScope", else "marketScope", else "all"; trimmed, lower-cased.
QString marketScope(const QVariantMap &metadata);
// "spot" for a spot market, "futures" for anything else.
QString normalizeMountMarket(const QString &marketType);
bool supportsMountMarket(const QString &scope, const QString &marketType);

struct ChartTileRef {
    QString key;
    QString symbol;
    QString type;
};
struct MountTarget {
    QString marketType;
    QString symbol;
    bool operator==(const MountTarget &) const = default;
};
// The active tile's market and symbol ("-", "/", "_" removed) when the
// blueprint's market scope accepts it.
std::optional<MountTarget> focusedChartMountTarget(const QString &scope, const QList<ChartTileRef> &tiles,
                                                   const QString &activeKey);

// The blueprint launch rules are shared with the blueprint page's list.
using BlueprintQuickReplay::IntervalDateRule;
using BlueprintQuickReplay::intervalDateRule;
using BlueprintQuickReplay::quickReplayRange;
using BlueprintQuickReplay::ReplayRange;
using BlueprintQuickReplay::replaySymbol;
using BlueprintQuickReplay::shiftDateByRule;

// ---- key verification ----

bool needsPassphrase(const QString &platform);
bool credentialsUsable(const QString &apiKey, const QString &apiSecret, const QString &apiPassphrase,
                       const QString &platform);
// The first non-blank message of spot, futures, withdrawals (as it stands).
QString pickPermissionMessage(const PermissionCheckResult &result);
// Whether the exchange refused a permission, as the menu's check decides: the
// keywords of the current language only. (The switch's precheck decides with
// ApiKeyVerification::isPermissionMessage, whose fixed network words in both
// languages win over permission words.)
bool isMenuPermissionIssue(const QString &message);

// What a verification stores: the message, and the status when it changes.
struct VerifyOutcome {
    QString message;
    std::optional<int> status;
    bool operator==(const VerifyOutcome &) const = default;
};
// The switch's precheck after a probe answered: an empty message lets the switch go on.
VerifyOutcome precheckOutcome(const PermissionCheckResult &result);
// The precheck when the probe failed with `error`.
VerifyOutcome precheckFailure(const QString &error);

enum class CheckAlert { Success, Warning };
struct MenuCheckOutcome {
    VerifyOutcome stored;
    CheckAlert alert = CheckAlert::Success;
    QString alertText; // translated
};
// The four outcomes of the menu's permission check.
MenuCheckOutcome menuCheckOutcome(const PermissionCheckResult &result);

} // namespace ResourceManagementRules
