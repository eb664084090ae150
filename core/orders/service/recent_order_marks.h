#pragma once

#include "core/orders/contract/order_enums.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

class OrderRequest;

// Short memory of what the user just did, so that lagging exchange snapshots
// and streams do not bring it back: open orders cancelled locally or removed
// by the stream (hidden for 12 s; a local cancel is recognised by the removal
// that follows it for 5 s) and positions closed locally on an exchange whose
// policy hides them (OrderPolicy::hidesPositionsClosedHere, for 12 s). Time
// comes from Clock::current().
class RecentOrderMarks {
public:
    static constexpr qint64 kSuppressWindowMs = 12000;
    static constexpr qint64 kLocalCancelWindowMs = 5000;

    // The platform of an account key, for rows that carry none.
    using AccountPlatformLookup = std::function<QString(const QString &accountKey)>;

    explicit RecentOrderMarks(AccountPlatformLookup accountPlatform = {});

    // "LONG"/"SHORT" from the position side (or the order side); "" otherwise.
    static QString positionSideKey(const QString &positionSide, const QString &side);
    // "ACCOUNT|SYMBOL|SIDE", or "" when a part is missing.
    static QString positionCloseKey(const QString &accountKey, const QString &positionSide, const QString &side,
                                    const QString &symbol);

    void markRecentFuturesPositionClose(const QString &accountKey, const QString &positionSide, const QString &side,
                                        const QString &symbol);
    // An opening market order on the same side shows the new position at once.
    void clearRecentFuturesPositionCloseAfterOpeningOrderIfNeeded(const QString &accountKey,
                                                                  const OrderRequest &request);
    QList<QVariantMap> filterRecentClosedFuturesPositions(const QString &accountKey, const QList<QVariantMap> &rows,
                                                          OrderListKind list);
    bool shouldSuppressRecentClosedFuturesPosition(const QString &accountKey, const QVariantMap &row) const;
    void cleanupExpiredRecentFuturesPositionCloseMarks();

    void rememberRecentLocalOpenOrderCancel(const QString &accountKey, const QVariantMap &row);
    void rememberRecentWsRemovedOpenOrder(const QString &accountKey, const QVariantMap &row);
    void clearRecentSuppressedOpenOrder(const QString &accountKey, const QVariantMap &row);
    bool shouldSuppressRecentOpenOrder(const QString &accountKey, const QVariantMap &row, OrderListKind list);
    // True once for the removal that follows a local cancel within 5 s.
    bool consumeRecentLocalOpenOrderCancel(const QString &accountKey, const QVariantMap &row);

    const QHash<QString, qint64> &positionCloseMarks() const { return m_positionCloseMarks; }
    const QHash<QString, qint64> &localCancelStamps() const { return m_localCancelAt; }
    const QHash<QString, qint64> &suppressedStamps() const { return m_suppressedAt; }

private:
    AccountPlatformLookup m_accountPlatform;
    QHash<QString, qint64> m_positionCloseMarks; // close-mark key -> ms of the local close
    QHash<QString, qint64> m_localCancelAt;      // lifecycle key -> ms of the local cancel
    QHash<QString, qint64> m_suppressedAt;       // lifecycle key -> ms of the cancel or stream removal
};
