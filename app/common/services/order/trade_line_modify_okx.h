#pragma once

#include "common/services/order/trade_line_modify_paths.h"

// OKX's take-profit/stop-loss and in-place limit modification paths.
class OkxTradeLineModify {
public:
    OkxTradeLineModify() = delete;

    // The OKX routes of a take-profit/stop-loss drag; what is not carried
    // out here fails with the route's "not supported" answer.
    static QCoro::Task<OrderResult> modifyTpSl(TradeLineTpSlRoute route, TradeLineTpSlChange change);
    // Amends a dragged limit or trigger order in place when OKX can;
    // otherwise leaves it to the cancel-and-resubmit.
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
};
