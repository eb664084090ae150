#pragma once

#include "core/orders/modify/trade_line_modify_paths.h"

// OKX's take-profit/stop-loss and in-place limit modification paths. Swap
// orders are only ever amended in place (attached legs through
// "amend-order", stand-alone TP/SL algo orders through "amend-algos"); spot
// orders live in OkxSpotOpenOrderTpSl (trade_line_modify_okx_spot.*).
class OkxTradeLineModify {
public:
    OkxTradeLineModify() = delete;

    // The OKX routes of a take-profit/stop-loss drag; what is not carried
    // out here fails with the route's "not supported" answer.
    static QCoro::Task<OrderResult> modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change);
    // Amends a dragged limit order (swap or spot) in place, or rebuilds a
    // dragged spot trigger order at its new trigger price. Not taken when the
    // socket is not ready or OKX does not know the operation, so the
    // cancel-and-resubmit runs; an exchange refusal or an unanswered amend is
    // final (with an open-order refresh), so a refused price never cancels
    // the live order.
    static QCoro::Task<TradeLineFastPathResult> tryFastModify(TradeLineLimitModifyContext context);

    // The trading layer's take-profit/stop-loss edits.
    static QCoro::Task<OrderResult> updateOpenOrderTpSl(QString accountKey, QVariantMap row,
                                                        std::optional<double> stopLoss, QString symbol,
                                                        std::optional<double> takeProfit);
    static QCoro::Task<OrderResult> amendFuturesAlgoOrder(QString accountKey, std::optional<QString> algoId,
                                                          std::optional<QString> clientAlgoId,
                                                          std::optional<double> stopLoss, QString symbol,
                                                          std::optional<double> takeProfit);
    static QCoro::Task<OrderResult> updateSpotOpenOrderTpSl(QString accountKey, QVariantMap row, QString symbol,
                                                            std::optional<double> takeProfit,
                                                            std::optional<double> stopLoss);

    // The drag of one leg of a swap open order or of a position.
    static QCoro::Task<OrderResult> modifyOpenOrderTpSl(TradeLineTpSlChange change);
    static QCoro::Task<OrderResult> modifyPositionTpSl(TradeLineTpSlChange change);

    // Whether a failed in-place price amend may go on to the
    // cancel-and-resubmit: only when the amend surely changed nothing on
    // the exchange because it never reached it (socket not ready, no
    // stream) or OKX did not know the operation.
    static bool shouldFallbackAfterFastAmendFailure(const QVariantMap &reply);
};
