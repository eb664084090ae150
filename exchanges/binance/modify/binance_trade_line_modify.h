#pragma once

#include "core/orders/modify/trade_line_modify_paths.h"

// Binance's take-profit/stop-loss and in-place limit modification paths:
// futures protective orders (trade_line_modify_binance_futures_tp_sl.*),
// spot order lists (trade_line_modify_binance_spot_list.*) and the socket
// amends of a dragged limit line (here).
class BinanceTradeLineModify {
public:
    BinanceTradeLineModify() = delete;

    // The Binance routes of a take-profit/stop-loss drag; what is not carried
    // out here fails with the route's "not supported" answer.
    static QCoro::Task<OrderResult> modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change);
    // Amends a dragged limit or trigger order in place when Binance can;
    // otherwise leaves it to the cancel-and-resubmit.
    static QCoro::Task<TradeLineFastPathResult> tryFastModify(TradeLineLimitModifyContext context);

    // The trading layer's take-profit/stop-loss edits.
    static QCoro::Task<OrderResult> updateSpotOpenOrderTpSl(QString accountKey, QVariantMap row, QString symbol,
                                                            double stopLoss, double takeProfit);

    // Whether a failed socket amend may be left to the cancel-and-resubmit:
    // only when the order socket is not ready or does not know the method.
    // An exchange refusal or an unanswered amend is final.
    static bool shouldFallbackToGenericModify(const OrderResult &result);
    // The changed order in an amend's reply: futures "result", spot
    // "result"."newOrderResponse" (else "result"); empty when none.
    static QVariantMap amendReplyRow(const std::optional<QVariantMap> &raw, bool futures);
    // The dragged row as the accepted amend left it.
    static QVariantMap amendedRow(const QVariantMap &row, const QVariantMap &replyRow, bool futures, double newPrice,
                                  double quantity, const QString &timeInForce);
};
