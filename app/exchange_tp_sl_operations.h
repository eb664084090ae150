#pragma once

#include "core/trading/order_tp_sl_operations.h"

// The take-profit/stop-loss edits of the trading layer, each carried out by
// its exchange's modification paths (exchanges/<x>/modify); put by the start-up
// beside the trade-line gateway.
class ExchangeTpSlOperations final : public OrderTpSlOperations {
public:
    QCoro::Task<OrderResult> updateOkxOpenOrderTpSlByAccountKey(QString accountKey, QVariantMap row,
                                                                std::optional<double> stopLoss, QString symbol,
                                                                std::optional<double> takeProfit) override;
    QCoro::Task<OrderResult> updateBitgetOpenOrderTpSlByAccountKey(QString accountKey, QVariantMap row, QString symbol,
                                                                   double stopLoss, double takeProfit) override;
};
