#pragma once

// Cancels an order and the rest of its group through the exchange's order adapter, and applies each cancel at once.

#include "core/orders/contract/order_enums.h"
#include "core/orders/contract/order_result.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>

class OrderRefresher;
class OrderService;

// A group is an entry's futures legs where OrderPolicy::cancelsFuturesGroup,
// a spot "lm_spot_tpsl_" group, or a group the exchange cancels in one
// request (OrderPolicy::cancelSpotGroup). An accepted cancel is applied to
// the lists at once: the local-cancel mark, the removed row, the held-back
// chart lines, the re-derived position take-profit/stop-loss and a refresh.
// Never throws: every failure is a result with a kebab-case code.
class OrderCanceller {
public:
    OrderCanceller(OrderService &orders, OrderRefresher &refresher);

    // Cancels the order behind `row` and, unless the row says
    // "disableGroupedCancel", the other orders of its group.
    QCoro::Task<OrderResult> cancelFuturesOrderByAccountKey(QString accountKey, QVariantMap row);
    QCoro::Task<OrderResult> cancelSpotOrderByAccountKey(QString accountKey, QVariantMap row);

    static QString resolveSpotOrderGroupKey(const QVariantMap &row);
    // 0 for conditional and take-profit/stop-loss legs (cancelled first), else 1.
    static int resolveCancelPriority(const QVariantMap &row);
    QList<QVariantMap> resolveGroupedCancelOrders(const QString &accountKey, const QVariantMap &row) const;
    QList<QVariantMap> resolveGroupedSpotCancelOrders(const QString &accountKey, const QVariantMap &row) const;
    bool isOrderStillOpen(const QString &accountKey, const QString &orderKey) const;

private:
    QCoro::Task<OrderResult> cancelSingleFuturesOrderByAccountKey(QVariantMap account, QString accountKey,
                                                                  QVariantMap row, bool scheduleSnapshotRefresh);
    QCoro::Task<QVariantMap> dispatchCancelByPlatform(QVariantMap account, QString accountKey, QVariantMap row,
                                                      QString platform, OrderMarketType market);
    void applySpotCancelLocally(const QString &accountKey, const QVariantMap &row, bool preserveRow);

    OrderService &m_orders;
    OrderRefresher &m_refresher;
    // Lets coroutines that resume after the canceller is gone leave it alone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
