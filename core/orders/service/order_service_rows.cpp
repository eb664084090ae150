#include "core/orders/service/order_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/format/general_utils.h"
#include "core/orders/service/order_policy.h"
#include "core/orders/service/order_row_identity.h"
#include "core/orders/service/order_row_keys.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <algorithm>
#include <cmath>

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

QString priceText(std::optional<double> price)
{
    return price ? QString::number(*price, 'g', 17) : QStringLiteral("null");
}

// A trade-line drag cancels a trigger order and places it again; a
// placeholder may stand in meanwhile and outlive the old order's removal.
bool keepsPreservedSpotTriggerRowOnRemove(const QString &accountKey, const QList<QVariantMap> &current,
                                          const QVariantMap &row, OrderListKind list)
{
    if (list != OrderListKind::spotOpenOrders || accountKey.trimmed().isEmpty()
        || RowReaders::flag(row, QStringLiteral("forceRemovePreservedTradeLineResubmit")))
        return false;
    return OrderPolicies::of(OrderRowKeys::platformOf(row))
        ->keepsSpotRowOnRemove(current, row, Clock::current().nowMs());
}

} // namespace

// Single-row upserts and removals, and the take-profit/stop-loss of positions.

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
        m_listCues.afterOrderAdded(accountKey, incoming, list);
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
    if (keepsPreservedSpotTriggerRowOnRemove(accountKey, current, row, list)) {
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
    m_listCues.afterOrderRemoved(accountKey, row, list);
    emitRuntimeEvent(accountKey, OrderServiceRuntimeEventKind::orderRemoved, marketOf(list), row, platformText(row));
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

void OrderService::optimisticallyUpdateFuturesPositionTpSl(const QString &accountKey, const QVariantMap &position,
                                                           std::optional<double> stopLoss,
                                                           std::optional<double> takeProfit)
{
    if (!stopLoss && !takeProfit)
        return;
    const QString symbol = RowReaders::trimmed(position.value(QStringLiteral("symbol")));
    const QString side = RowReaders::trimmed(position.value(QStringLiteral("positionSide")));
    const QList<QVariantMap> &rows = futuresPositions.value();
    qsizetype index = -1;
    for (qsizetype i = 0; i < rows.size() && index < 0; ++i) {
        const QVariantMap &row = rows[i];
        if (RowReaders::text(row.value(QStringLiteral("accountKey"))) == accountKey
            && RowReaders::trimmed(row.value(QStringLiteral("symbol"))) == symbol
            && (side.isEmpty() || RowReaders::trimmed(row.value(QStringLiteral("positionSide"))) == side))
            index = i;
    }
    if (index < 0)
        return;

    QVariantMap patched = rows[index];
    if (takeProfit) {
        const double price = *takeProfit > 0 ? *takeProfit : 0.0;
        for (const char *key : {"takeProfitPrice", "tpOrdPx", "tp"})
            patched.insert(QLatin1String(key), price);
    }
    if (stopLoss) {
        const double price = *stopLoss > 0 ? *stopLoss : 0.0;
        for (const char *key : {"stopLossPrice", "slTriggerPx", "sl"})
            patched.insert(QLatin1String(key), price);
    }
    m_lastWsPositionUpdateAtMs.insert(accountKey, Clock::current().nowMs());
    futuresPositions.mutate([index, &patched](QList<QVariantMap> &list) { list[index] = patched; });
    debugPrint(
        QStringLiteral("[TradeLine][debug][position-optimistic][apply] accountKey=%1 symbol=%2 side=%3 tp=%4 sl=%5")
            .arg(accountKey, symbol, side, priceText(takeProfit), priceText(stopLoss)));
}

void OrderService::reportSymbolLeverage(const SymbolLeverage &change)
{
    if (!std::isfinite(change.leverage) || change.leverage < 1 || change.accountKey.isEmpty())
        return;
    const QString pair = GeneralUtils::normalizeSymbolPair(change.symbol);
    if (pair.isEmpty())
        return;
    const auto matches = [&](const QVariantMap &row) {
        return RowReaders::text(row.value(QStringLiteral("accountKey"))) == change.accountKey
               && RowReaders::normalizeSymbolPair(row.value(QStringLiteral("symbol"))) == pair;
    };
    if (std::any_of(futuresPositions().cbegin(), futuresPositions().cend(), matches))
        futuresPositions.mutate([&](QList<QVariantMap> &rows) {
            for (QVariantMap &row : rows)
                if (matches(row))
                    row.insert(QStringLiteral("leverage"), change.leverage);
        });
    m_symbolLeverage.publish(change);
}
