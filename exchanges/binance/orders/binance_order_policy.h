#pragma once

#include "core/orders/service/order_policy.h"

// How the order service keeps and cancels Binance orders: spot order lists
// cancelled in one request, and the several rows of one spot trigger order
// (the exchange's row, a locally amended copy, a resubmit placeholder) kept
// as one.
class BinanceOrderPolicy final : public OrderPolicy {
public:
    QCoro::Task<std::optional<OrderResult>> cancelSpotGroup(OrderService &service, QVariantMap account,
                                                            QString accountKey, QVariantMap row,
                                                            bool suppressRefresh) override;
    QList<QVariantMap> foldSpotOpenOrders(const QList<QVariantMap> &rows) const override;
    bool keepsSpotRowOnRemove(const QList<QVariantMap> &held, const QVariantMap &row, qint64 nowMs) const override;
};
