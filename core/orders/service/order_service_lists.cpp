#include "core/orders/service/order_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_policy.h"
#include "core/orders/service/order_row_identity.h"
#include "core/orders/service/order_row_keys.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <algorithm>

namespace {

bool belongsTo(const QVariantMap &row, const QString &accountKey)
{
    return RowReaders::text(row.value(QStringLiteral("accountKey"))) == accountKey;
}

// Newest first; rows of equal time keep their order.
QList<QVariantMap> sortByTimeDesc(const QList<QVariantMap> &rows)
{
    if (rows.size() < 2)
        return rows;
    QList<std::pair<qint64, const QVariantMap *>> keyed;
    keyed.reserve(rows.size());
    for (const QVariantMap &row : rows)
        keyed.append({RowReaders::rowTimeMs(row), &row});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<QVariantMap> sorted;
    sorted.reserve(rows.size());
    for (const auto &[time, row] : keyed)
        sorted.append(*row);
    return sorted;
}

// The rows an exchange's policy holds through an empty spot open-order
// snapshot (OrderPolicy::keepsSpotRowOnTransientEmpty), out of `held`, the
// list as it is.
QList<QVariantMap> preserveSpotRowsDuringTransientEmpty(const QList<QVariantMap> &held, const QString &accountKey,
                                                        const QList<QVariantMap> &rows, OrderListKind kind)
{
    if (kind != OrderListKind::spotOpenOrders || accountKey.trimmed().isEmpty() || !rows.isEmpty())
        return rows;
    const qint64 now = Clock::current().nowMs();
    QList<QVariantMap> kept;
    for (const QVariantMap &row : held) {
        if (belongsTo(row, accountKey) && OrderPolicies::keepsSpotRowOnTransientEmpty(row, now))
            kept.append(row);
    }
    if (kept.isEmpty())
        return rows;
    debugPrint(
        QStringLiteral("[OrderService][spot][preserve-empty] accountKey=%1 kept=%2").arg(accountKey).arg(kept.size()));
    return OrderPolicies::foldSpotOpenOrders(kept);
}

} // namespace

void OrderService::replaceByAccount(OrderListKind kind, const QString &accountKey, const QList<QVariantMap> &rows,
                                    bool fromSnapshot)
{
    QList<QVariantMap> next = rows;
    if (kind == OrderListKind::futuresOpenOrders)
        next = OrderRowIdentity::foldSameOrders(next, true);
    else if (kind == OrderListKind::spotOpenOrders)
        next = OrderRowIdentity::foldSameOrders(OrderPolicies::foldSpotOpenOrders(next), false);

    for (QVariantMap &row : next)
        row = applyRecentAmendedOpenOrderPriceIfNeeded(accountKey, row, kind);
    if (kind == OrderListKind::futuresOpenOrders)
        next = OrderPolicies::decorateFuturesOpenOrders(*this, accountKey, next);
    next.removeIf([&](const QVariantMap &row) { return m_marks.shouldSuppressRecentOpenOrder(accountKey, row, kind); });
    next = m_marks.filterRecentClosedFuturesPositions(accountKey, next, kind);
    if (fromSnapshot)
        next = preserveSpotRowsDuringTransientEmpty(list(kind).value(), accountKey, next, kind);
    next = sortByTimeDesc(next);

    // The cues compare the new rows with the list as it still is.
    m_listCues.beforeListReplaced(accountKey, next, kind);

    // The empty key stands for rows of no account: other accounts' rows stay
    // whatever the key.
    RxList<QVariantMap> &target = list(kind);
    QList<QVariantMap> content;
    content.reserve(target.value().size() + next.size());
    for (const QVariantMap &row : target.value())
        if (!belongsTo(row, accountKey))
            content.append(row);
    content.append(next);
    target.set(sortByTimeDesc(content));
}

void OrderService::mergeRecentWsOpenOrdersByAccount(OrderListKind kind, const QString &accountKey,
                                                    const QList<QVariantMap> &snapshot)
{
    // The account's rows as replaceByAccount will swap them: for the empty key
    // only rows of no account (all rows would duplicate other accounts').
    QList<QVariantMap> current;
    for (const QVariantMap &row : list(kind).value())
        if (belongsTo(row, accountKey))
            current.append(row);
    if (current.isEmpty()) {
        replaceByAccount(kind, accountKey, snapshot);
        return;
    }
    for (const QVariantMap &row : snapshot) {
        if (m_marks.shouldSuppressRecentOpenOrder(accountKey, row, kind))
            continue;
        const qsizetype match = OrderRowIdentity::indexOfSameOrder(current, row);
        if (match < 0)
            current.append(row);
        else
            current[match] = OrderRowIdentity::mergeKeepingIncomingMarkers(current[match], row);
    }
    if (kind == OrderListKind::futuresOpenOrders)
        current = OrderRowIdentity::foldSameOrders(current, true);
    replaceByAccount(kind, accountKey, current);
}

QList<QVariantMap> OrderService::currentAccountOrders(OrderListKind kind, const QString &accountKey) const
{
    const QList<QVariantMap> &rows = list(kind).value();
    if (accountKey.isEmpty())
        return rows;
    QList<QVariantMap> owned;
    for (const QVariantMap &row : rows)
        if (belongsTo(row, accountKey))
            owned.append(row);
    return owned;
}

bool OrderService::hasAccountItems(OrderListKind kind, const QString &accountKey) const
{
    const QList<QVariantMap> &rows = list(kind).value();
    if (accountKey.isEmpty())
        return !rows.isEmpty();
    return std::any_of(rows.begin(), rows.end(), [&](const QVariantMap &row) { return belongsTo(row, accountKey); });
}

QVariantMap OrderService::applyRecentAmendedOpenOrderPriceIfNeeded(const QString &accountKey, const QVariantMap &row,
                                                                   OrderListKind list)
{
    if (!isOpenOrderList(list) || accountKey.isEmpty())
        return row;
    return m_cues.applyDisplayPrices(accountKey, row);
}
