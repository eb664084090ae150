#pragma once

// Where a take-profit, stop-loss or limit price dragged on a chart enters the modification paths.

#include "core/orders/contract/order_result.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

class OrderService;

// The checks every drag starts with, then the route by target and by the
// account's exchange (TradeLineModifier); keeps no state of its own.
class TradeLineModifyEntry {
public:
    TradeLineModifyEntry() = delete;

    // A take-profit or stop-loss dragged on a chart: checked (account, price
    // above 0, symbol, in that order), then routed by target and by the
    // account's exchange (TradeLineModifyPaths). Works on the given row copy;
    // never throws.
    static QCoro::Task<OrderResult> modifyTpSlPriceByAccountKey(OrderService &service, QString accountKey,
                                                                bool isFutures, bool isPosition, bool isTakeProfit,
                                                                QVariantMap row, double newPrice);
    // A limit or trigger price dragged on a chart.
    static QCoro::Task<OrderResult> modifyLimitOrderPriceByAccountKey(OrderService &service, QString accountKey,
                                                                      bool isFutures, QVariantMap row, double newPrice);
};
