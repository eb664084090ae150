#include "core/orders/service/order_service.h"

#include "core/exchange_kit/row_readers.h"
#include "core/orders/service/order_policy.h"
#include "core/orders/service/order_row_keys.h"
#include "core/orders/service/order_row_prices.h"
#include "core/shell/sound_cue.h"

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

QVariantMap OrderService::applyRecentAmendedOpenOrderPriceIfNeeded(const QString &accountKey, const QVariantMap &row,
                                                                   OrderListKind list)
{
    if (!isOpenOrderList(list) || accountKey.isEmpty())
        return row;
    return m_cues.applyDisplayPrices(accountKey, row);
}

bool OrderService::shouldSkipWsAudioCue(const QString &accountKey, OrderListKind list, const QVariantMap *item) const
{
    if (accountKey.isEmpty() || (!isOpenOrderList(list) && list != OrderListKind::futuresPositions))
        return false;
    QString platform = item ? OrderRowKeys::platformOf(*item) : QString();
    if (platform.isEmpty()) {
        const auto account = findAccount(accountKey);
        platform = account ? OrderRowKeys::platformOf(*account) : QString();
    }
    const bool pendingCue = item && m_cues.hasRecentPendingOpenOrderCue(accountKey, *item);
    return OrderPolicies::of(platform)->silencesStreamCues(list, pendingCue);
}

bool OrderService::isActiveAccount(const QString &accountKey) const
{
    const auto account = findAccount(accountKey);
    return account
           && (RowReaders::text(account->value(QStringLiteral("status"))) == QLatin1String("1")
               || RowReaders::text(account->value(QStringLiteral("isDefault"))) == QLatin1String("1"));
}

void OrderService::maybePlayPendingTpSlCueFromPositions(const QString &accountKey, const QList<QVariantMap> &rows,
                                                        OrderListKind list)
{
    if (accountKey.isEmpty() || rows.isEmpty() || shouldSkipWsAudioCue(accountKey, list, nullptr))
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
void OrderService::maybePlayPendingTpSlCueFromOpenOrders(const QString &accountKey, const QList<QVariantMap> &rows,
                                                         OrderListKind list)
{
    if (accountKey.isEmpty() || rows.isEmpty() || shouldSkipWsAudioCue(accountKey, list, nullptr))
        return;
    m_cues.dropExpiredOpenOrderCues(accountKey, rows, false);
}

void OrderService::maybePlayPendingLimitAmendCueFromOpenOrders(const QString &accountKey,
                                                               const QList<QVariantMap> &rows, OrderListKind list)
{
    if (accountKey.isEmpty() || rows.isEmpty() || shouldSkipWsAudioCue(accountKey, list, nullptr))
        return;
    m_cues.dropExpiredOpenOrderCues(accountKey, rows, true);
}

void OrderService::maybePlayFuturesPositionCloseCue(const QString &accountKey, const QList<QVariantMap> &rows,
                                                    OrderListKind list)
{
    if (list != OrderListKind::futuresPositions || accountKey.isEmpty()
        || shouldSkipWsAudioCue(accountKey, list, nullptr))
        return;
    const QList<QVariantMap> current = currentAccountOrders(list, accountKey);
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

void OrderService::maybePlayOpenOrderCue(const QString &accountKey, const QVariantMap &row, OrderListKind list)
{
    if (!isOpenOrderList(list) || accountKey.isEmpty() || shouldSkipWsAudioCue(accountKey, list, &row)
        || !isActiveAccount(accountKey) || isClosingOrder(row))
        return;
    playOpenPosition();
}

void OrderService::maybePlayOpenOrderCancelCue(const QString &accountKey, const QVariantMap &row, OrderListKind list)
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
