#pragma once

#include "core/orders/contract/order_result.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

class OrderService;

// The order service's trade-line modifications: operations on the one
// OrderService that keep no state of their own.
class OrderServiceTradeLineModifyExt {
public:
    OrderServiceTradeLineModifyExt() = delete;

    // A take-profit or stop-loss dragged on a chart: checked (account, price
    // above 0, symbol, in that order), then routed by target and by the
    // account's exchange (TradeLineModifyPaths). Works on the given row copy;
    // never throws (order_service_trade_line_modify_ext.cpp).
    static QCoro::Task<OrderResult> modifyTpSlPriceByAccountKey(OrderService &service, QString accountKey,
                                                                bool isFutures, bool isPosition, bool isTakeProfit,
                                                                QVariantMap row, double newPrice);
    // A limit or trigger price dragged on a chart.
    static QCoro::Task<OrderResult> modifyLimitOrderPriceByAccountKey(OrderService &service, QString accountKey,
                                                                      bool isFutures, QVariantMap row, double newPrice);

    // After an accepted take-profit/stop-loss change: patches a copy of the
    // account's open order sharing one id with `target` (order, client order,
    // algo, client algo id) and puts it back at its index. An absent price
    // leaves that leg; the futures copy takes the target's "__localOptimisticAmend",
    // "time" and "updateTime" (order_service_trade_line_platform_support_ext.cpp).
    static void optimisticallyUpdateFuturesOpenOrderTpSl(OrderService &service, const QString &accountKey,
                                                         const QVariantMap &target, std::optional<double> takeProfit,
                                                         std::optional<double> stopLoss);
    static void optimisticallyUpdateSpotOpenOrderTpSl(OrderService &service, const QString &accountKey,
                                                      const QVariantMap &target, std::optional<double> takeProfit,
                                                      std::optional<double> stopLoss);
};
