#include "strategy/live/blueprint_runtime_live_gateway.h"

#include "core/trading/trading_row_policy.h"

namespace BlueprintRuntimeLiveOrderIds {

namespace {

// Ids the terminal itself makes for manual orders and edits, and that an
// exchange's adapters make for the spot order groups they name themselves.
bool isManualClientOrderId(const QString &id)
{
    static const QStringList prefixes{QStringLiteral("lm_otsl_"), QStringLiteral("lm_mod_"),
                                      QStringLiteral("lm_tpsl_drag_"), QStringLiteral("lm_spot_tpsl_")};
    for (const QString &prefix : prefixes) {
        if (id.startsWith(prefix))
            return true;
    }
    for (const std::shared_ptr<TradingRowPolicy> &policy : TradingRowPolicies::all()) {
        const QString prefix = policy->ownSpotGroupClientIdPrefix();
        if (!prefix.isEmpty() && id.startsWith(prefix))
            return true;
    }
    return false;
}

// FNV-1a over the UTF-16 units: stable across runs and builds, unlike qHash.
quint32 stableHash(const QString &text)
{
    quint32 hash = 2166136261u;
    for (const QChar unit : text) {
        hash ^= unit.unicode();
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

QString mountFragment(const QString &mountId)
{
    QString fragment;
    for (const QChar c : mountId) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            fragment.append(c.toLower());
    }
    return fragment.size() > 8 ? fragment.right(8) : fragment;
}

std::optional<QString> buildClientOrderId(const QString &intentId, const QString &mountId, qint64 nowUs)
{
    const QString fragment = mountFragment(mountId);
    if (fragment.isEmpty())
        return std::nullopt;
    const QString hash = QString::number(stableHash(intentId), 36).rightJustified(4, u'0');
    return QStringLiteral("omb_%1_%2_%3").arg(fragment, hash, QString::number(qMax<qint64>(nowUs, 0), 36));
}

QStringList mountPrefixes(const QString &mountId)
{
    const QString fragment = mountFragment(mountId);
    if (fragment.isEmpty())
        return {};
    return {QStringLiteral("omb_") + fragment + u'_', QStringLiteral("lm_") + fragment + u'_'};
}

bool isMountClientOrderId(const QString &mountId, const QString &clientOrderId)
{
    const QString id = clientOrderId.trimmed();
    if (isManualClientOrderId(id))
        return false;
    for (const QString &prefix : mountPrefixes(mountId)) {
        if (id.startsWith(prefix))
            return true;
    }
    // An exchange that keeps only the letters and digits of a client id
    // echoes the mount's "omb_<m>_…" as "omb<m>…". Recognised for a full
    // 8-character fragment only (no other full fragment can then be a prefix
    // of it), and only with the hash and time after it.
    const QString echoed = QStringLiteral("omb") + mountFragment(mountId);
    return echoed.size() == 11 && !id.contains(u'_') && id.size() >= echoed.size() + 5 && id.startsWith(echoed);
}

bool orderBelongsToMount(const QString &mountId, const QVariantMap &row)
{
    const QString mount = mountId.trimmed();
    if (mount.isEmpty())
        return false;
    const QVariantMap extra = row.value(QStringLiteral("extra")).toMap();
    for (const QVariant &named :
         {row.value(QStringLiteral("mountId")), row.value(QStringLiteral("blueprintMountId")),
          extra.value(QStringLiteral("mountId")), extra.value(QStringLiteral("blueprintMountId"))}) {
        const QString text = named.toString().trimmed();
        if (!text.isEmpty())
            return text == mount;
    }
    for (const char *key : {"clientOrderId", "clOrdId", "clientOid", "orderLinkId", "clientAlgoId", "algoClOrdId"}) {
        const QString clientId = row.value(QLatin1String(key)).toString().trimmed();
        if (!clientId.isEmpty())
            return isMountClientOrderId(mount, clientId.toLower());
    }
    return false;
}

} // namespace BlueprintRuntimeLiveOrderIds
