#include "core/orders/service/order_row_identity.h"

#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_row_keys.h"
#include "core/orders/service/order_row_prices.h"

#include <QSet>

#include <cstdlib>

namespace {

const QString kHtx = QStringLiteral("HTX");
const QString kOkx = QStringLiteral("OKX");

QSet<QString> idSet(const QVariantMap &row, std::initializer_list<const char *> keys)
{
    QSet<QString> ids;
    for (const char *key : keys) {
        const QString id = RowReaders::trimmed(row.value(QLatin1String(key)));
        if (!id.isEmpty())
            ids.insert(id);
    }
    return ids;
}

bool shareId(const QSet<QString> &a, const QSet<QString> &b)
{
    return !a.isEmpty() && !b.isEmpty() && a.intersects(b);
}

// Equal when both are non-empty; one empty side never conflicts.
bool compatibleText(const QVariantMap &a, const QVariantMap &b, const QString &key)
{
    const QString left = RowReaders::upper(a.value(key));
    const QString right = RowReaders::upper(b.value(key));
    return left.isEmpty() || right.isEmpty() || left == right;
}

// Near-equal when both are above 0; a missing side never conflicts.
bool compatibleNumber(double a, double b)
{
    return !(a > 0 && b > 0) || RowReaders::isNear(a, b);
}

bool planOrAlgo(const QVariantMap &row)
{
    return RowReaders::flag(row, QStringLiteral("isAlgo")) || RowReaders::flag(row, QStringLiteral("isPlan"));
}

bool reducing(const QVariantMap &row)
{
    return RowReaders::flag(row, QStringLiteral("reduceOnly"))
           || RowReaders::flag(row, QStringLiteral("closePosition"));
}

bool timesWithin(const QVariantMap &a, const QVariantMap &b, qint64 windowMs)
{
    const qint64 left = RowReaders::rowTimeMs(a);
    const qint64 right = RowReaders::rowTimeMs(b);
    return left < 1 || right < 1 || std::llabs(left - right) <= windowMs;
}

template <class SameOrder>
QList<QVariantMap> foldInto(const QList<QVariantMap> &rows, SameOrder sameOrder)
{
    QList<QVariantMap> result;
    result.reserve(rows.size());
    for (const QVariantMap &row : rows) {
        const qsizetype match = sameOrder(result, row);
        if (match >= 0)
            result[match] = OrderRowIdentity::mergeOrderRowsPreferRich(result[match], row);
        else
            result.append(row);
    }
    return result;
}

template <class Predicate>
qsizetype indexWhere(const QList<QVariantMap> &rows, Predicate predicate)
{
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (predicate(rows[i]))
            return i;
    return -1;
}

bool labelContainsAny(const QString &label, const QStringList &keys)
{
    for (const QString &key : keys) {
        const QString text = i18n(key);
        if (!text.isEmpty() && label.contains(text))
            return true;
    }
    return false;
}

} // namespace

bool OrderRowIdentity::sameIdentityKey(const QVariantMap &a, const QVariantMap &b)
{
    const QString key = OrderRowKeys::identityKey(a);
    return !key.isEmpty() && key == OrderRowKeys::identityKey(b);
}

bool OrderRowIdentity::isAlgoLike(const QVariantMap &row)
{
    return planOrAlgo(row) || !RowReaders::trimmed(row.value(QStringLiteral("algoId"))).isEmpty()
           || !RowReaders::trimmed(
                   RowReaders::firstPresent(row, {QStringLiteral("clientAlgoId"), QStringLiteral("algoClOrdId")}))
                   .isEmpty();
}

bool OrderRowIdentity::isSameOkxOrderIdentity(const QVariantMap &a, const QVariantMap &b)
{
    if (OrderRowKeys::platformOf(a) != kOkx || OrderRowKeys::platformOf(b) != kOkx)
        return false;
    const QString symbol = RowReaders::rowSymbolPair(a);
    if (symbol.isEmpty() || symbol != RowReaders::rowSymbolPair(b))
        return false;
    const QString group = OrderRowKeys::groupKey(a);
    if (!group.isEmpty() && group == OrderRowKeys::groupKey(b) && (isAlgoLike(a) || isAlgoLike(b)))
        return true;
    const auto ids = [](const QVariantMap &row) {
        return idSet(row, {"orderId", "clientOrderId", "algoId", "clientAlgoId", "ordId", "clOrdId", "algoClOrdId"});
    };
    return shareId(ids(a), ids(b));
}

bool OrderRowIdentity::isSameHtxOrderIdentity(const QVariantMap &a, const QVariantMap &b)
{
    if (OrderRowKeys::platformOf(a) != kHtx || OrderRowKeys::platformOf(b) != kHtx)
        return false;
    const QString symbol = RowReaders::upper(a.value(QStringLiteral("symbol")));
    if (symbol.isEmpty() || symbol != RowReaders::upper(b.value(QStringLiteral("symbol"))))
        return false;
    const auto ids = [](const QVariantMap &row) {
        return idSet(row, {"orderId", "clientOrderId", "algoId", "clientAlgoId"});
    };
    return shareId(ids(a), ids(b));
}

bool OrderRowIdentity::isSameHtxOrderByWeakSignature(const QVariantMap &a, const QVariantMap &b)
{
    if (OrderRowKeys::platformOf(a) != kHtx || OrderRowKeys::platformOf(b) != kHtx)
        return false;
    const QString symbol = RowReaders::upper(a.value(QStringLiteral("symbol")));
    if (symbol.isEmpty() || symbol != RowReaders::upper(b.value(QStringLiteral("symbol"))))
        return false;
    const QString orderIdA = RowReaders::trimmed(a.value(QStringLiteral("orderId")));
    const QString orderIdB = RowReaders::trimmed(b.value(QStringLiteral("orderId")));
    const QString clientIdA = RowReaders::trimmed(a.value(QStringLiteral("clientOrderId")));
    const QString clientIdB = RowReaders::trimmed(b.value(QStringLiteral("clientOrderId")));
    if (!orderIdA.isEmpty() && !orderIdB.isEmpty() && orderIdA != orderIdB)
        return false;
    if (!clientIdA.isEmpty() && !clientIdB.isEmpty() && clientIdA != clientIdB)
        return false;
    // Rows carrying both ids are decided by the id rule.
    if (!orderIdA.isEmpty() && !clientIdA.isEmpty() && !orderIdB.isEmpty() && !clientIdB.isEmpty())
        return false;
    if (!compatibleText(a, b, QStringLiteral("side")) || !compatibleText(a, b, QStringLiteral("type")))
        return false;
    if (planOrAlgo(a) != planOrAlgo(b))
        return false;
    for (const char *key : {"qty", "price", "stopPrice"}) {
        if (!compatibleNumber(RowReaders::toDouble(a.value(QLatin1String(key))),
                              RowReaders::toDouble(b.value(QLatin1String(key)))))
            return false;
    }
    return timesWithin(a, b, 3000);
}

bool OrderRowIdentity::isSameBitgetOptimisticAmendSlot(const QVariantMap &a, const QVariantMap &b)
{
    static const QString bitget = QStringLiteral("BITGET");
    static const QString amendMarker = QStringLiteral("__localOptimisticAmend");
    if (OrderRowKeys::platformOf(a) != bitget || OrderRowKeys::platformOf(b) != bitget)
        return false;
    if (!RowReaders::flag(a, amendMarker) && !RowReaders::flag(b, amendMarker))
        return false;
    const QString symbol = RowReaders::rowSymbolPair(a);
    if (symbol.isEmpty() || symbol != RowReaders::rowSymbolPair(b))
        return false;
    for (const char *key : {"side", "positionSide", "tradeSide", "type"})
        if (!compatibleText(a, b, QLatin1String(key)))
            return false;
    if (planOrAlgo(a) != planOrAlgo(b) || reducing(a) != reducing(b))
        return false;
    const auto read = [](const QVariantMap &row, const QStringList &keys) {
        return RowReaders::toDouble(RowReaders::firstPresent(row, keys));
    };
    const QStringList priceKeys{QStringLiteral("price"), QStringLiteral("orderPrice"), QStringLiteral("orderPx"),
                                QStringLiteral("ordPx"), QStringLiteral("px")};
    const QStringList quantityKeys{QStringLiteral("baseQty"), QStringLiteral("qty")};
    const QStringList triggerKeys{QStringLiteral("triggerPrice"), QStringLiteral("stopPrice")};
    if (!compatibleNumber(read(a, priceKeys), read(b, priceKeys))
        || !compatibleNumber(read(a, quantityKeys), read(b, quantityKeys))
        || !compatibleNumber(read(a, triggerKeys), read(b, triggerKeys))
        || !compatibleNumber(OrderRowPrices::inlineTakeProfitPrice(a), OrderRowPrices::inlineTakeProfitPrice(b))
        || !compatibleNumber(OrderRowPrices::inlineStopLossPrice(a), OrderRowPrices::inlineStopLossPrice(b)))
        return false;
    return timesWithin(a, b, 15000);
}

QList<QVariantMap> OrderRowIdentity::deduplicateHtxOrders(const QList<QVariantMap> &rows)
{
    if (rows.size() < 2)
        return rows;
    return foldInto(rows, [](const QList<QVariantMap> &result, const QVariantMap &row) {
        const qsizetype byId = indexWhere(result,
                                          [&](const QVariantMap &held) { return isSameHtxOrderIdentity(held, row); });
        if (byId >= 0)
            return byId;
        return indexWhere(result, [&](const QVariantMap &held) { return isSameHtxOrderByWeakSignature(held, row); });
    });
}

QList<QVariantMap> OrderRowIdentity::deduplicateOkxOrders(const QList<QVariantMap> &rows)
{
    if (rows.size() < 2)
        return rows;
    return foldInto(rows, [](const QList<QVariantMap> &result, const QVariantMap &row) -> qsizetype {
        if (OrderRowKeys::platformOf(row) != kOkx)
            return -1;
        return indexWhere(result, [&](const QVariantMap &held) { return isSameOkxOrderIdentity(held, row); });
    });
}

QVariantMap OrderRowIdentity::mergeOrderRowsPreferRich(const QVariantMap &older, const QVariantMap &newer)
{
    QVariantMap merged = older;
    for (auto it = newer.constBegin(); it != newer.constEnd(); ++it)
        merged.insert(it.key(), it.value());

    for (const char *key :
         {"orderId", "clientOrderId", "algoId", "clientAlgoId", "planType", "orderFilter", "triggerDirection"}) {
        const QLatin1String name(key);
        if (!RowReaders::trimmed(older.value(name)).isEmpty() && RowReaders::trimmed(newer.value(name)).isEmpty())
            merged.insert(name, older.value(name));
    }
    for (const char *key :
         {"takeProfitPrice", "stopLossPrice", "triggerPrice", "stopPrice", "quoteQty", "quoteExecutedQty"}) {
        const QLatin1String name(key);
        const double olderValue = RowReaders::toDouble(older.value(name));
        if (olderValue > 0 && !(RowReaders::toDouble(newer.value(name)) > 0))
            merged.insert(name, olderValue);
    }

    const QString olderLabel = RowReaders::trimmed(older.value(QStringLiteral("typeLabel")));
    const QString newerLabel = RowReaders::trimmed(newer.value(QStringLiteral("typeLabel")));
    const bool olderIsRicher = labelContainsAny(olderLabel,
                                                {QStringLiteral("take_profit_label"), QStringLiteral("stop_loss_label"),
                                                 QStringLiteral("conditional_keyword"),
                                                 QStringLiteral("plan_keyword")});
    const bool newerIsPlain = newerLabel.isEmpty() || newerLabel == i18n(QStringLiteral("market_keyword"))
                              || newerLabel == i18n(QStringLiteral("limit_keyword"));
    if (olderIsRicher && newerIsPlain)
        merged.insert(QStringLiteral("typeLabel"), olderLabel);

    for (const char *key : {"isPlan", "isAlgo"}) {
        const QLatin1String name(key);
        if (RowReaders::flag(older, name) && !RowReaders::flag(newer, name))
            merged.insert(name, true);
    }
    return merged;
}

qsizetype OrderRowIdentity::indexOfSameOrder(const QList<QVariantMap> &rows, const QVariantMap &row)
{
    const auto indexWhere = [&rows](auto predicate) -> qsizetype {
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (predicate(rows[i]))
                return i;
        return -1;
    };
    const qsizetype byKey = indexWhere([&](const QVariantMap &held) { return sameIdentityKey(held, row); });
    if (byKey >= 0)
        return byKey;
    const QString platform = RowReaders::text(row.value(QStringLiteral("platform"))).toUpper();
    if (platform == QLatin1String("HTX")) {
        const qsizetype byId = indexWhere([&](const QVariantMap &held) { return isSameHtxOrderIdentity(held, row); });
        return byId >= 0
                   ? byId
                   : indexWhere([&](const QVariantMap &held) { return isSameHtxOrderByWeakSignature(held, row); });
    }
    if (platform == QLatin1String("OKX"))
        return indexWhere([&](const QVariantMap &held) { return isSameOkxOrderIdentity(held, row); });
    if (platform == QLatin1String("BITGET"))
        return indexWhere([&](const QVariantMap &held) { return isSameBitgetOptimisticAmendSlot(held, row); });
    return -1;
}

qsizetype OrderRowIdentity::indexOfSameTrade(const QList<QVariantMap> &rows, const QVariantMap &row)
{
    const QString tradeId = RowReaders::trimmed(row.value(QStringLiteral("tradeId")));
    if (tradeId.isEmpty())
        return indexOfSameOrder(rows, row);
    const QString symbol = RowReaders::upper(row.value(QStringLiteral("symbol")));
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (RowReaders::trimmed(rows[i].value(QStringLiteral("tradeId"))) == tradeId
            && RowReaders::upper(rows[i].value(QStringLiteral("symbol"))) == symbol)
            return i;
    return -1;
}

QVariantMap OrderRowIdentity::mergeKeepingIncomingMarkers(const QVariantMap &older, const QVariantMap &newer)
{
    QVariantMap merged = mergeOrderRowsPreferRich(older, newer);
    if (!RowReaders::flag(newer, QStringLiteral("__localOptimisticAmend")))
        merged.remove(QStringLiteral("__localOptimisticAmend"));
    if (!RowReaders::flag(newer, QStringLiteral("__localOptimisticSubmit"))) {
        merged.remove(QStringLiteral("__localOptimisticSubmit"));
        merged.remove(QStringLiteral("__localOptimisticSubmitAt"));
    }
    return merged;
}

QList<QVariantMap> OrderRowIdentity::decorateOrders(const QList<QVariantMap> &rows, const QString &accountKey,
                                                    const QString &accountLabel, const QString &platform)
{
    QList<QVariantMap> decorated;
    decorated.reserve(rows.size());
    for (QVariantMap row : rows) {
        row.insert(QStringLiteral("platform"), platform);
        row.insert(QStringLiteral("accountKey"), accountKey);
        row.insert(QStringLiteral("account"), accountLabel);
        row.insert(QStringLiteral("accountName"), accountLabel);
        decorated.append(row);
    }
    return decorated;
}
