#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

// The take-profit/stop-loss a position showed, kept under its position
// audio key while fresh rows are built.
struct PositionTpSlCapture {
    double takeProfitPrice = 0;
    double stopLossPrice = 0;
    QString tpAlgoId;
    QString tpClientAlgoId;
    QString slAlgoId;
    QString slClientAlgoId;
};
using PositionTpSlCaptures = QHash<QString, PositionTpSlCapture>;

// How a futures position's take-profit and stop-loss follow from the
// account's protective open orders (reduce-only, close-position, and plan
// orders where the exchange's policy counts them).
class PositionTpSl {
public:
    PositionTpSl() = delete;

    // Writes the derived prices and order ids into the positions. A long
    // shows its highest take-profit and lowest stop-loss, a short the
    // reverse. Fields without a derived value are left alone.
    static void applyFromOpenOrders(QList<QVariantMap> &positions, const QList<QVariantMap> &openOrders);

    // The prices and ids the positions show now, by position audio key.
    static PositionTpSlCaptures capture(const QList<QVariantMap> &positions);

    // How long a lost take-profit/stop-loss keeps showing (the exchange's
    // policy): -1 without limit, 0 never.
    static qint64 protectWindowMs(const QVariantMap &position);
};

// The protection entries of positions whose take-profit or stop-loss
// vanished from a snapshot: the last value keeps showing for the platform's
// window. Keyed by the pending position TP/SL key.
class PositionTpSlProtection {
public:
    struct Entry {
        double price = 0;
        qint64 seededAtMs = 0;
    };

    // Puts captured values back into rows whose side lost its price.
    // `maySeed` says whether a row may start a protection entry (the
    // exchange's policy).
    void restoreIfMissing(QList<QVariantMap> &positions, const QString &accountKey,
                          const PositionTpSlCaptures &captured,
                          const std::function<bool(const QVariantMap &)> &maySeed);
    // Re-applies live entries to rows whose price differs, where the
    // exchange's policy protects them from stale snapshots.
    void protectStale(QList<QVariantMap> &positions, const QString &accountKey);

    const QHash<QString, Entry> &entries() const { return m_entries; }

private:
    bool restoreSide(QVariantMap &row, const QString &accountKey, bool takeProfit, double capturedPrice,
                     qint64 windowMs, bool maySeed, qint64 nowMs);
    void expire(const QString &key);
    void remove(const QString &key) { m_entries.remove(key); }

    QHash<QString, Entry> m_entries;
    // Prices of entries whose window passed: the same value coming back in
    // a capture is one this class restored itself and is not seeded again.
    QHash<QString, double> m_expiredPrices;
};
