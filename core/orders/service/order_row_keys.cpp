#include "core/orders/service/order_row_keys.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_policy.h"

#include <QRegularExpression>
#include <QSet>

namespace {

bool keyedByGroup(const QString &platform)
{
    return OrderPolicies::of(platform)->keysOrdersByGroup();
}

QString groupAudioKey(const QString &accountKey, const QString &platform, const QVariantMap &order,
                      const QString &group)
{
    return QStringList{accountKey,
                       platform,
                       OrderRowKeys::orderSymbol(order),
                       QStringLiteral("gk"),
                       group,
                       RowReaders::upper(order.value(QStringLiteral("side"))),
                       RowReaders::upper(order.value(QStringLiteral("type")))}
        .join(QStringLiteral("::"));
}

} // namespace

QString OrderRowKeys::platformOf(const QVariantMap &row)
{
    return RowReaders::upper(row.value(QStringLiteral("platform")));
}

QString OrderRowKeys::groupKey(const QVariantMap &row)
{
    const QString explicitKey = RowReaders::trimmed(row.value(QStringLiteral("groupKey")));
    if (!explicitKey.isEmpty())
        return explicitKey;
    const QString id = RowReaders::firstNonEmptyText(row,
                                                     {QStringLiteral("clientAlgoId"), QStringLiteral("clientOrderId")});
    if (id.isEmpty())
        return {};
    // Order-entry legs are "lm_otsl_<ms>_main|_tp|_sl": the group is the id
    // without its leg suffix.
    if (id.startsWith(QLatin1String("lm_otsl_")))
        return id.left(id.lastIndexOf(QLatin1Char('_')));
    const QString upper = id.toUpper();
    if (upper.contains(QLatin1String("OTOCO")) || upper.contains(QLatin1String("OCO"))) {
        static const QRegularExpression legSuffix(QStringLiteral("_\\d+$"));
        QString group = id;
        group.remove(legSuffix);
        return group;
    }
    return {};
}

QString OrderRowKeys::identityKey(const QVariantMap &row)
{
    const QString symbol = RowReaders::text(row.value(QStringLiteral("symbol"))).toUpper();
    for (const char *key : {"orderId", "clientOrderId", "algoId", "clientAlgoId"}) {
        const QString id = RowReaders::text(row.value(QLatin1String(key)));
        if (!id.isEmpty())
            return symbol + QLatin1Char('|') + id;
    }
    if (keyedByGroup(platformOf(row))) {
        const QString group = groupKey(row);
        if (!group.isEmpty())
            return symbol + QStringLiteral("|group:") + group;
    }
    return symbol;
}

QString OrderRowKeys::orderSymbol(const QVariantMap &row)
{
    return RowReaders::normalizeSymbolPair(
        RowReaders::firstPresent(row,
                                 {QStringLiteral("symbol"), QStringLiteral("rawSymbol"), QStringLiteral("instId")}));
}

QString OrderRowKeys::positionAudioKey(const QVariantMap &position)
{
    const QString symbol = RowReaders::rowSymbolPair(position);
    if (symbol.isEmpty())
        return {};
    QString side = RowReaders::upper(position.value(QStringLiteral("positionSide")));
    if (side.isEmpty() || side == QLatin1String("BOTH") || side == QLatin1String("NET"))
        side = RowReaders::upper(position.value(QStringLiteral("side")));
    const QString mode = RowReaders::upper(
        RowReaders::firstPresent(position, {QStringLiteral("productType"), QStringLiteral("mode")}));
    return QStringList{symbol, side, mode}.join(QLatin1Char('|'));
}

QString OrderRowKeys::pendingPositionTpSlCueKey(const QString &accountKey, bool takeProfit, const QVariantMap &position)
{
    const QString audioKey = positionAudioKey(position);
    if (accountKey.isEmpty() || audioKey.isEmpty())
        return {};
    return QStringList{accountKey, audioKey, takeProfit ? QStringLiteral("TP") : QStringLiteral("SL")}.join(
        QStringLiteral("::"));
}

QString OrderRowKeys::openOrderAudioKey(const QString &accountKey, const QVariantMap &order)
{
    const QString platform = platformOf(order);
    if (keyedByGroup(platform)) {
        const QString group = groupKey(order);
        if (!group.isEmpty())
            return groupAudioKey(accountKey, platform, order, group);
    }
    QSet<QString> ids;
    for (const char *key : {"orderId", "clientOrderId", "algoId", "clientAlgoId", "ordId", "clOrdId", "algoClOrdId"}) {
        const QString id = RowReaders::trimmed(order.value(QLatin1String(key)));
        if (!id.isEmpty())
            ids.insert(id);
    }
    QStringList sortedIds(ids.begin(), ids.end());
    sortedIds.sort();
    return QStringList{accountKey,
                       platform,
                       orderSymbol(order),
                       sortedIds.join(QLatin1Char('|')),
                       RowReaders::upper(order.value(QStringLiteral("side"))),
                       RowReaders::upper(order.value(QStringLiteral("type")))}
        .join(QStringLiteral("::"));
}

QString OrderRowKeys::pendingOrderTpSlCueKey(const QString &accountKey, bool takeProfit, const QVariantMap &order)
{
    return openOrderAudioKey(accountKey, order) + QStringLiteral("::")
           + (takeProfit ? QStringLiteral("TP") : QStringLiteral("SL"));
}

QStringList OrderRowKeys::openOrderLifecycleKeys(const QString &accountKey, const QVariantMap &order)
{
    const QString symbol = orderSymbol(order);
    const QString platform = platformOf(order);
    if (accountKey.isEmpty() || symbol.isEmpty() || platform.isEmpty())
        return {};
    const QString side = RowReaders::upper(order.value(QStringLiteral("side")));
    const QString type = RowReaders::upper(order.value(QStringLiteral("type")));
    struct Tag {
        const char *tag;
        QStringList keys;
    };
    const Tag tags[] = {
        {"oid", {QStringLiteral("orderId"), QStringLiteral("ordId")}},
        {"cid", {QStringLiteral("clientOrderId"), QStringLiteral("clOrdId")}},
        {"aid", {QStringLiteral("algoId")}},
        {"caid", {QStringLiteral("clientAlgoId"), QStringLiteral("algoClOrdId")}},
    };
    QStringList keys;
    for (const Tag &tag : tags) {
        const QString id = RowReaders::trimmed(RowReaders::firstPresent(order, tag.keys));
        if (!id.isEmpty())
            keys << QStringList{accountKey, platform, symbol, QLatin1String(tag.tag), id, side, type}.join(
                QStringLiteral("::"));
    }
    if (keyedByGroup(platform)) {
        const QString group = groupKey(order);
        if (!group.isEmpty())
            keys << groupAudioKey(accountKey, platform, order, group);
    }
    if (keys.isEmpty())
        keys << openOrderAudioKey(accountKey, order);
    return keys;
}
