#pragma once

#include "common/services/order/trade_line_modify_paths.h"

// Binance's take-profit/stop-loss and in-place limit modification paths.
class BinanceTradeLineModify {
public:
    BinanceTradeLineModify() = delete;

    // The Binance routes of a take-profit/stop-loss drag; what is not carried
    // out here fails with the route's "not supported" answer.
    static QCoro::Task<OrderResult> modifyTpSl(TradeLineTpSlRoute route, TradeLineTpSlChange change);
    // Amends a dragged limit or trigger order in place when Binance can;
    // otherwise leaves it to the cancel-and-resubmit.
    static QCoro::Task<TradeLineFastPathResult> tryFastModify(TradeLineLimitModifyContext context);

    // The trading layer's take-profit/stop-loss edits.
    static QCoro::Task<OrderResult> updateSpotOpenOrderTpSl(QString accountKey, QVariantMap row, QString symbol,
                                                            double stopLoss, double takeProfit);
};
