#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

// The prices the user just changed, kept so that the order service can play
// one confirming sound when the exchange shows them and keep showing them
// while the exchange's snapshots still carry the old ones:
// - amended open-order prices (shown 120 s, cue 30 s), by open-order audio key;
// - pending take-profit/stop-loss prices of positions and open orders (cue
//   30 s; open orders are also shown 120 s), by pending TP/SL key.
// Time comes from Clock::current(); an entry is fresh while now - time <= window.
class OrderCueBook {
public:
    static constexpr qint64 kCueWindowMs = 30000;
    static constexpr qint64 kDisplayWindowMs = 120000;

    struct TimedPrice {
        double price = 0;
        qint64 atMs = 0;
    };

    void rememberPendingPositionTpSlCue(const QString &accountKey, bool takeProfit, const QVariantMap &position,
                                        double price);
    void rememberPendingOrderTpSlCue(const QString &accountKey, bool takeProfit, const QVariantMap &order,
                                     double price);
    void clearPendingOrderTpSlCue(const QString &accountKey, bool takeProfit, const QVariantMap &order);
    void rememberRecentAmendedOpenOrderPrice(const QString &accountKey, const QVariantMap &order, double price);
    void clearRecentAmendedOpenOrderPriceCue(const QString &accountKey, const QVariantMap &order);

    // True once when `price` is near the fresh pending price of `key`; an
    // expired entry is dropped.
    bool consumePendingTpSlCueIfMatched(const QString &key, double price);
    bool consumePendingLimitAmendCueIfMatched(const QString &key, double price);
    // The order has an amended or pending take-profit/stop-loss price whose
    // cue window is still open.
    bool hasRecentPendingOpenOrderCue(const QString &accountKey, const QVariantMap &order) const;
    // Drops the rows' expired amended-price cues (`amended`) or pending
    // take-profit/stop-loss cues, unless a row still has a fresh cue.
    void dropExpiredOpenOrderCues(const QString &accountKey, const QList<QVariantMap> &rows, bool amended);

    // A copy of an open-order row with a just-amended price and pending
    // take-profit/stop-loss prices put back over stale exchange values.
    QVariantMap applyDisplayPrices(const QString &accountKey, const QVariantMap &row);
    // Whether the row is drawn and listed by its trigger price.
    static bool usesTriggerAsPrimaryOpenOrderDisplayPrice(const QVariantMap &row);

    const QHash<QString, TimedPrice> &pendingCues() const { return m_pendingCue; }
    const QHash<QString, TimedPrice> &amendedPrices() const { return m_amended; }

private:
    void applyPendingTpSlDisplay(const QString &accountKey, QVariantMap &row);
    bool isFresh(qint64 atMs, qint64 windowMs) const;

    QHash<QString, TimedPrice> m_amended;        // open-order audio key -> amended price, display time
    QHash<QString, qint64> m_amendedCueAt;       // open-order audio key -> cue time
    QHash<QString, TimedPrice> m_pendingCue;     // pending TP/SL key -> price sent (0 = removed), cue time
    QHash<QString, TimedPrice> m_pendingDisplay; // pending open-order TP/SL key -> price sent, display time
};
