#include "core/orders/service/order_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_policy.h"
#include "core/orders/service/order_row_identity.h"
#include "core/orders/service/order_row_keys.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

namespace {

// Copies of the rows whose "accountKey" is exactly `accountKey` ("" holds
// the rows of no account), in list order.
QList<QVariantMap> rowsOfAccount(const QList<QVariantMap> &rows, const QString &accountKey)
{
    QList<QVariantMap> owned;
    for (const QVariantMap &row : rows)
        if (RowReaders::text(row.value(QStringLiteral("accountKey"))) == accountKey)
            owned.append(row);
    return owned;
}

QString platformText(const QVariantMap &row)
{
    return RowReaders::text(row.value(QStringLiteral("platform")));
}

} // namespace

// ---- Single-row upserts and removals ----

void OrderService::upsertOrderByAccount(OrderListKind list, const QString &accountKey, const QVariantMap &row)
{
    const QVariantMap incoming = applyRecentAmendedOpenOrderPriceIfNeeded(accountKey, row, list);
    if (m_marks.shouldSuppressRecentOpenOrder(accountKey, incoming, list))
        return;
    QList<QVariantMap> current = rowsOfAccount(this->list(list).value(), accountKey);

    const qsizetype match = list == OrderListKind::spotTradeHistory
                                ? OrderRowIdentity::indexOfSameTrade(current, incoming)
                                : OrderRowIdentity::indexOfSameOrder(current, incoming);
    if (match < 0) {
        current.append(incoming);
        maybePlayOpenOrderCue(accountKey, incoming, list);
    } else {
        current[match] = OrderRowIdentity::mergeKeepingIncomingMarkers(current[match], incoming);
    }

    if (list == OrderListKind::futuresOpenOrders)
        current = OrderRowIdentity::foldSameOrders(current, true);
    else if (list == OrderListKind::spotOpenOrders)
        current = OrderPolicies::of(OrderRowKeys::platformOf(incoming))
                      ->foldSpotOpenOrders(OrderRowIdentity::foldSameOrders(current, false));
    replaceByAccount(list, accountKey, current);
    emitRuntimeEvent(accountKey, OrderServiceRuntimeEventKind::orderUpdate, marketOf(list), incoming,
                     platformText(incoming));
}

void OrderService::removeOrderByAccount(OrderListKind list, const QString &accountKey, const QVariantMap &row)
{
    QList<QVariantMap> current = rowsOfAccount(this->list(list).value(), accountKey);
    if (shouldKeepPreservedSpotTriggerRowOnRemove(accountKey, current, row, list)) {
        debugPrint(QStringLiteral("[OrderService][spot][trigger-preserve-remove] accountKey=%1 orderId=%2")
                       .arg(accountKey, RowReaders::text(RowReaders::firstPresent(row, {QStringLiteral("orderId"),
                                                                                        QStringLiteral("ordId")}))));
        return;
    }
    const qsizetype before = current.size();
    current.removeIf([&](const QVariantMap &held) { return OrderRowIdentity::isSameOrder(held, row); });
    const bool removed = current.size() != before;
    // Replaced also when nothing went: the list is re-sorted and re-filtered.
    // A removal that empties the list is no transient empty snapshot: what
    // it removed stays removed.
    replaceByAccount(list, accountKey, current, false);
    if (!removed)
        return;
    maybePlayOpenOrderCancelCue(accountKey, row, list);
    emitRuntimeEvent(accountKey, OrderServiceRuntimeEventKind::orderRemoved, marketOf(list), row, platformText(row));
}

bool OrderService::shouldKeepPreservedSpotTriggerRowOnRemove(const QString &accountKey,
                                                             const QList<QVariantMap> &current, const QVariantMap &row,
                                                             OrderListKind list) const
{
    if (list != OrderListKind::spotOpenOrders || accountKey.trimmed().isEmpty()
        || RowReaders::flag(row, QStringLiteral("forceRemovePreservedTradeLineResubmit")))
        return false;
    // A trade-line drag cancels a trigger order and places it again; a
    // placeholder may stand in meanwhile and outlive the old order's removal.
    return OrderPolicies::of(OrderRowKeys::platformOf(row))
        ->keepsSpotRowOnRemove(current, row, Clock::current().nowMs());
}

void OrderService::registerOptimisticSpotOpenOrderSubmit(const QString &accountKey, const QVariantMap &row)
{
    if (accountKey.trimmed().isEmpty())
        return;
    QVariantMap optimistic = row;
    optimistic.insert(QStringLiteral("accountKey"), accountKey);
    m_lastWsOpenOrderUpdateAtMs.insert(accountKey, Clock::current().nowMs());
    // An earlier order with the same ids must not hide the new one.
    m_marks.clearRecentSuppressedOpenOrder(accountKey, optimistic);
    upsertOrderByAccount(OrderListKind::spotOpenOrders, accountKey, optimistic);
}

// ---- Position take-profit/stop-loss ----

void OrderService::syncPositionsTpSl(const QString &accountKey, bool preserveExistingWhenMissing)
{
    if (accountKey.isEmpty())
        return;
    QList<QVariantMap> positions = rowsOfAccount(futuresPositions.value(), accountKey);
    if (positions.isEmpty())
        return;
    const PositionTpSlCaptures captured = preserveExistingWhenMissing ? PositionTpSl::capture(positions)
                                                                      : PositionTpSlCaptures{};
    for (QVariantMap &position : positions) {
        position.insert(QStringLiteral("takeProfitPrice"), 0.0);
        position.insert(QStringLiteral("stopLossPrice"), 0.0);
        for (const char *key : {"tpAlgoId", "tpClientAlgoId", "slAlgoId", "slClientAlgoId"})
            position.remove(QLatin1String(key));
    }
    const QList<QVariantMap> openOrders = rowsOfAccount(futuresOpenOrders.value(), accountKey);
    if (!openOrders.isEmpty())
        PositionTpSl::applyFromOpenOrders(positions, openOrders);
    if (!captured.isEmpty())
        restoreExistingPositionTpSlIfMissing(positions, accountKey, captured);
    m_tpSlProtection.protectStale(positions, accountKey);
    replaceByAccount(OrderListKind::futuresPositions, accountKey, positions);
}

void OrderService::restoreExistingPositionTpSlIfMissing(QList<QVariantMap> &positions, const QString &accountKey,
                                                        const PositionTpSlCaptures &captured)
{
    m_tpSlProtection.restoreIfMissing(positions, accountKey, captured,
                                      [this, &accountKey](const QVariantMap &position) {
                                          return OrderPolicies::of(OrderRowKeys::platformOf(position))
                                              ->seedsPositionTpSl(*this, accountKey, position);
                                      });
}

void OrderService::stampOpenOrdersChangedLocally(const QString &accountKey)
{
    m_lastWsOpenOrderUpdateAtMs.insert(accountKey, Clock::current().nowMs());
}
