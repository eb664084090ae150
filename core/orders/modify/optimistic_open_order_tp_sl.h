#pragma once

// Shows an accepted take-profit/stop-loss change on its open order at once, before the exchange's lists carry it.

#include <QString>
#include <QVariantMap>

#include <optional>

class OrderService;

// Patches a copy of the account's open order sharing one id with `target`
// (order, client order, algo, client algo id, tried in that order) and puts
// it back at its index in the order service's list. An absent price leaves
// that leg; without either price nothing changes.
class OptimisticOpenOrderTpSl {
public:
    OptimisticOpenOrderTpSl() = delete;

    // The futures copy also takes the target's "__localOptimisticAmend",
    // "time" and "updateTime".
    static void updateFutures(OrderService &service, const QString &accountKey, const QVariantMap &target,
                              std::optional<double> takeProfit, std::optional<double> stopLoss);
    static void updateSpot(OrderService &service, const QString &accountKey, const QVariantMap &target,
                           std::optional<double> takeProfit, std::optional<double> stopLoss);
};
