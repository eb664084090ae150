#pragma once

// Plays the sound cues that changes of the order lists call for.

#include "core/orders/contract/order_enums.h"

#include <QList>
#include <QString>
#include <QVariantMap>

class OrderCueBook;
class OrderService;
class RecentOrderMarks;

// A new open order of the active account sounds "open", a position that
// shrinks or closes and an order the exchange cancelled sound "close"; a
// pending take-profit/stop-loss price the positions now show sounds "open"
// once (OrderCueBook). An exchange whose confirmations sound through the
// trading use cases keeps the stream's changes silent
// (OrderPolicy::silencesStreamCues); a cancel made here has sounded already
// (RecentOrderMarks). Played through SoundCue.
class OrderListCues {
public:
    OrderListCues(const OrderService &orders, OrderCueBook &cues, RecentOrderMarks &marks);

    // Before the account's rows of `list` become `rows`: compares them with
    // the list as it still is.
    void beforeListReplaced(const QString &accountKey, const QList<QVariantMap> &rows, OrderListKind list);
    void afterOrderAdded(const QString &accountKey, const QVariantMap &row, OrderListKind list);
    void afterOrderRemoved(const QString &accountKey, const QVariantMap &row, OrderListKind list);

private:
    bool shouldSkipWsAudioCue(const QString &accountKey, OrderListKind list, const QVariantMap *item) const;
    bool isActiveAccount(const QString &accountKey) const;
    void maybePlayFuturesPositionCloseCue(const QString &accountKey, const QList<QVariantMap> &rows,
                                          OrderListKind list);
    void maybePlayPendingTpSlCueFromPositions(const QString &accountKey, const QList<QVariantMap> &rows,
                                              OrderListKind list);
    // The open-order snapshot steps play nothing: they tidy expired entries.
    void dropExpiredOpenOrderCues(const QString &accountKey, const QList<QVariantMap> &rows, OrderListKind list,
                                  bool amended);

    const OrderService &m_orders;
    OrderCueBook &m_cues;
    RecentOrderMarks &m_marks;
};
