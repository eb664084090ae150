#pragma once

#include "core/orders/modify/trade_line_modify_paths.h"

// Bybit's take-profit/stop-loss and in-place limit modification paths:
// futures open orders carrying their own take-profit/stop-loss (here) and
// spot order groups (trade_line_modify_bybit_spot_group.*).
class BybitTradeLineModify {
public:
    BybitTradeLineModify() = delete;

    // The Bybit routes of a take-profit/stop-loss drag; what is not carried
    // out here fails with the route's "not supported" answer.
    static QCoro::Task<OrderResult> modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change);
    // Amends a dragged limit or trigger order in place when Bybit can;
    // otherwise leaves it to the cancel-and-resubmit.
    static QCoro::Task<TradeLineFastPathResult> tryFastModify(TradeLineLimitModifyContext context);

    // The trading layer's take-profit/stop-loss edits.
    static QCoro::Task<OrderResult> updateSpotOpenOrderTpSl(QString accountKey, QVariantMap row, QString symbol,
                                                            double stopLoss, double takeProfit);

    // A futures open order with its own take-profit/stop-loss: every check
    // first, then a confirmed cancel and the same order placed again with
    // the new level; its row is shown at once.
    static QCoro::Task<OrderResult> modifyFuturesOpenOrderTpSl(TradeLineTpSlChange change);
    // The row of the order placed again: the old row with the new ids and prices.
    static QVariantMap optimisticOpenOrder(const QString &accountKey, const QString &platform, const QVariantMap &row,
                                           const std::optional<QVariantMap> &reply, double orderPrice, double stopLoss,
                                           double takeProfit, double triggerPrice);
};
