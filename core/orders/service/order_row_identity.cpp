#include "core/orders/service/order_row_identity.h"

#include "core/exchange_kit/row_match.h"
#include "core/exchange_kit/row_readers.h"
#include "core/i18n/translation.h"
#include "core/orders/service/order_policy.h"
#include "core/orders/service/order_row_keys.h"

namespace {

template <class Predicate>
qsizetype indexWhere(const QList<QVariantMap> &rows, Predicate predicate)
{
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (predicate(rows[i]))
            return i;
    return -1;
}

// The index by the rules of `policy`, each over every row before the next.
qsizetype indexByRules(const QList<QVariantMap> &rows, const QVariantMap &row, const OrderPolicy &policy)
{
    for (const OrderPolicy::SameOrderRule rule : policy.sameOrderRules()) {
        const qsizetype match = indexWhere(rows, [&](const QVariantMap &held) { return rule(held, row); });
        if (match >= 0)
            return match;
    }
    return -1;
}

std::shared_ptr<OrderPolicy> policyOf(const QVariantMap &row)
{
    return OrderPolicies::of(OrderRowKeys::platformOf(row));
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
    return RowMatch::planOrAlgo(row) || !RowReaders::trimmed(row.value(QStringLiteral("algoId"))).isEmpty()
           || !RowReaders::trimmed(
                   RowReaders::firstPresent(row, {QStringLiteral("clientAlgoId"), QStringLiteral("algoClOrdId")}))
                   .isEmpty();
}

bool OrderRowIdentity::isSameOrder(const QVariantMap &held, const QVariantMap &row)
{
    if (sameIdentityKey(held, row))
        return true;
    for (const OrderPolicy::SameOrderRule rule : policyOf(row)->sameOrderRules())
        if (rule(held, row))
            return true;
    return false;
}

QList<QVariantMap> OrderRowIdentity::foldSameOrders(const QList<QVariantMap> &rows, bool futures)
{
    if (rows.size() < 2)
        return rows;
    return foldInto(rows, [futures](const QList<QVariantMap> &result, const QVariantMap &row) -> qsizetype {
        const std::shared_ptr<OrderPolicy> policy = policyOf(row);
        return policy->foldsSameOrders(futures) ? indexByRules(result, row, *policy) : -1;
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
    const qsizetype byKey = indexWhere(rows, [&](const QVariantMap &held) { return sameIdentityKey(held, row); });
    if (byKey >= 0)
        return byKey;
    const std::shared_ptr<OrderPolicy> policy = policyOf(row);
    const qsizetype byRules = indexByRules(rows, row, *policy);
    if (byRules >= 0)
        return byRules;
    return indexWhere(rows, [&](const QVariantMap &held) { return policy->isReportOfLocalAmend(held, row); });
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
