#include "core/orders/service/order_list_cues.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_cue_book.h"
#include "core/orders/service/order_policy.h"
#include "core/orders/service/order_row_keys.h"
#include "core/orders/service/order_row_prices.h"
#include "core/orders/service/order_service.h"
#include "core/orders/service/recent_order_marks.h"
#include "core/shell/sound_cue.h"

#include <QHash>
#include <QSet>

#include <cmath>

namespace {

void playOpenPosition()
{
    if (SoundCue *cue = SoundCue::current())
        cue->playOpenPosition();
}

void playClosePosition()
{
    if (SoundCue *cue = SoundCue::current())
        cue->playClosePosition();
}

bool isClosingOrder(const QVariantMap &row)
{
    return RowReaders::flag(row, QStringLiteral("reduceOnly"))
           || RowReaders::flag(row, QStringLiteral("closePosition"));
}

// Absolute quantity by position audio key; a later row of a key wins.
QHash<QString, double> quantitiesByPosition(const QList<QVariantMap> &rows)
{
    QHash<QString, double> quantities;
    for (const QVariantMap &row : rows) {
        const QString key = OrderRowKeys::positionAudioKey(row);
        if (!key.isEmpty())
            quantities.insert(key, std::abs(RowReaders::toDouble(row.value(QStringLiteral("qty")))));
    }
    return quantities;
}

} // namespace

OrderListCues::OrderListCues(const OrderService &orders, OrderCueBook &cues, RecentOrderMarks &marks)
    : m_orders(orders), m_cues(cues), m_marks(marks)
{
}

void OrderListCues::beforeListReplaced(const QString &accountKey, const QList<QVariantMap> &rows, OrderListKind list)
{
    if (accountKey.isEmpty())
        return;
    maybePlayFuturesPositionCloseCue(accountKey, rows, list);
    if (isOpenOrderList(list)) {
        dropExpiredOpenOrderCues(accountKey, rows, list, true);
        dropExpiredOpenOrderCues(accountKey, rows, list, false);
    } else if (list == OrderListKind::futuresPositions) {
        maybePlayPendingTpSlCueFromPositions(accountKey, rows, list);
    }
}

void OrderListCues::afterOrderAdded(const QString &accountKey, const QVariantMap &row, OrderListKind list)
{
    if (!isOpenOrderList(list) || accountKey.isEmpty() || shouldSkipWsAudioCue(accountKey, list, &row)
        || !isActiveAccount(accountKey) || isClosingOrder(row))
        return;
    playOpenPosition();
}

void OrderListCues::afterOrderRemoved(const QString &accountKey, const QVariantMap &row, OrderListKind list)
{
    if (!isOpenOrderList(list) || accountKey.isEmpty() || shouldSkipWsAudioCue(accountKey, list, &row)
        || m_marks.shouldSuppressRecentOpenOrder(accountKey, row, list))
        return;
    const QString status = RowReaders::upper(row.value(QStringLiteral("status")));
    if (!status.contains(QLatin1String("CANCEL")) && !status.contains(QLatin1String("FAIL")))
        return;
    // A cancel made from this application has sounded already.
    if (m_marks.consumeRecentLocalOpenOrderCancel(accountKey, row) || !isActiveAccount(accountKey))
        return;
    playClosePosition();
}

bool OrderListCues::shouldSkipWsAudioCue(const QString &accountKey, OrderListKind list, const QVariantMap *item) const
{
    if (accountKey.isEmpty() || (!isOpenOrderList(list) && list != OrderListKind::futuresPositions))
        return false;
    QString platform = item ? OrderRowKeys::platformOf(*item) : QString();
    if (platform.isEmpty()) {
        const auto account = m_orders.findAccount(accountKey);
        platform = account ? OrderRowKeys::platformOf(*account) : QString();
    }
    const bool pendingCue = item && m_cues.hasRecentPendingOpenOrderCue(accountKey, *item);
    return OrderPolicies::of(platform)->silencesStreamCues(list, pendingCue);
}

bool OrderListCues::isActiveAccount(const QString &accountKey) const
{
    const auto account = m_orders.findAccount(accountKey);
    return account
           && (RowReaders::text(account->value(QStringLiteral("status"))) == QLatin1String("1")
               || RowReaders::text(account->value(QStringLiteral("isDefault"))) == QLatin1String("1"));
}

void OrderListCues::maybePlayPendingTpSlCueFromPositions(const QString &accountKey, const QList<QVariantMap> &rows,
                                                         OrderListKind list)
{
    if (rows.isEmpty() || shouldSkipWsAudioCue(accountKey, list, nullptr))
        return;
    for (const QVariantMap &row : rows) {
        for (const bool takeProfit : {true, false}) {
            const QString key = OrderRowKeys::pendingPositionTpSlCueKey(accountKey, takeProfit, row);
            const double price = takeProfit ? OrderRowPrices::inlineTakeProfitPrice(row)
                                            : OrderRowPrices::inlineStopLossPrice(row);
            if (m_cues.consumePendingTpSlCueIfMatched(key, price)) {
                playOpenPosition();
                return;
            }
        }
    }
}

// The trading use cases already sound when the exchange accepts a change of
// an open order, so the open-order snapshot steps play nothing: they only
// tidy expired entries once no incoming row has a fresh one.
void OrderListCues::dropExpiredOpenOrderCues(const QString &accountKey, const QList<QVariantMap> &rows,
                                             OrderListKind list, bool amended)
{
    if (rows.isEmpty() || shouldSkipWsAudioCue(accountKey, list, nullptr))
        return;
    m_cues.dropExpiredOpenOrderCues(accountKey, rows, amended);
}

void OrderListCues::maybePlayFuturesPositionCloseCue(const QString &accountKey, const QList<QVariantMap> &rows,
                                                     OrderListKind list)
{
    if (list != OrderListKind::futuresPositions || shouldSkipWsAudioCue(accountKey, list, nullptr))
        return;
    const QList<QVariantMap> current = m_orders.currentAccountOrders(list, accountKey);
    if (current.isEmpty())
        return;
    const QHash<QString, double> before = quantitiesByPosition(current);
    const QHash<QString, double> after = quantitiesByPosition(rows);
    // In the order of the current rows: one shrinking or closed position is enough.
    QSet<QString> seen;
    for (const QVariantMap &row : current) {
        const QString key = OrderRowKeys::positionAudioKey(row);
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        const double quantity = before.value(key);
        if (quantity > 0 && after.value(key) + 1e-8 < quantity) {
            playClosePosition();
            return;
        }
    }
}
