#pragma once

#include "core/orders/modify/trade_line_modify_paths.h"

// Bitget's take-profit/stop-loss and in-place limit modification paths.
class BitgetTradeLineModify {
public:
    BitgetTradeLineModify() = delete;

    // The Bitget routes of a take-profit/stop-loss drag; what is not carried
    // out here fails with the route's "not supported" answer.
    static QCoro::Task<OrderResult> modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change);
    // Amends a dragged limit or trigger order in place when Bitget can;
    // otherwise leaves it to the cancel-and-resubmit.
    static QCoro::Task<TradeLineFastPathResult> tryFastModify(TradeLineLimitModifyContext context);

    // The trading layer's take-profit/stop-loss edits.
    static QCoro::Task<OrderResult> updateOpenOrderTpSl(QString accountKey, QVariantMap row, QString symbol,
                                                        double stopLoss, double takeProfit);
    static QCoro::Task<OrderResult> updateSpotOpenOrderTpSl(QString accountKey, QVariantMap row, QString symbol,
                                                            double stopLoss, double takeProfit);

    // A Bitget reduce-only/close-position row that is itself a position's
    // take-profit or stop-loss.
    static bool isProtectiveTpSlOrder(const QVariantMap &row);
    // A Bitget plan (conditional) order that carries its own TP/SL: flagged
    // "isAlgo"/"isPlan", else with a trigger price above 0; never a
    // protective order.
    static bool isTriggerMainOrder(const QVariantMap &row);
};
