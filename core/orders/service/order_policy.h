#pragma once

#include "core/orders/contract/order_result.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

class OrderService;

// What differs per exchange in how the order service keeps and cancels
// orders, so the service itself names no exchange. Each exchange installs its
// own (registerExchange); the defaults change nothing.
class OrderPolicy {
public:
    virtual ~OrderPolicy() = default;

    // ---- Cancels ----
    // A spot order cancelled with its whole group in one request: the
    // result, or none when this exchange does not cancel the row so (the
    // grouped and single cancels follow).
    virtual QCoro::Task<std::optional<OrderResult>> cancelSpotGroup(OrderService &service, QVariantMap account,
                                                                    QString accountKey, QVariantMap row,
                                                                    bool suppressRefresh);

    // ---- Lists ----
    // Folds the several rows one spot order can have at once (the exchange's
    // row, a locally amended copy, a resubmit placeholder) into one; rows of
    // other exchanges pass unchanged and in order.
    virtual QList<QVariantMap> foldSpotOpenOrders(const QList<QVariantMap> &rows) const { return rows; }
    // A removal of this exchange's spot `row` that must not take it away
    // while a held row of the account stands in for it.
    virtual bool keepsSpotRowOnRemove(const QList<QVariantMap> &, const QVariantMap &, qint64) const { return false; }
};

// The installed policies by exchange (platform key, any letter case).
class OrderPolicies {
public:
    OrderPolicies() = delete;

    // Installs (or with none removes) the exchange's policy; the one it replaced.
    static std::shared_ptr<OrderPolicy> install(const QString &platform, std::shared_ptr<OrderPolicy> policy);
    // The exchange's policy, else the default one.
    static std::shared_ptr<OrderPolicy> of(const QString &platform);
    // Every installed policy, in installation order.
    static std::vector<std::shared_ptr<OrderPolicy>> all();
    // Rows of every exchange folded by each exchange's policy.
    static QList<QVariantMap> foldSpotOpenOrders(QList<QVariantMap> rows);
};
