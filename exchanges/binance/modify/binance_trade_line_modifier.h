#pragma once

#include "core/orders/modify/trade_line_modifier.h"

// Binance's answers to a dragged trade line, installed by its registerExchange;
// the paths themselves are BinanceTradeLineModify's.
class BinanceTradeLineModifier final : public TradeLineModifier {
public:
    bool movesTpSl(TradeLineTarget, const QVariantMap &) const override { return true; }
    QCoro::Task<OrderResult> modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change) override;
    QCoro::Task<TradeLineFastPathResult> tryFastModify(TradeLineLimitModifyContext context) override;
    // A spot trigger order (no order-list member) is replaced with its row
    // kept listed at the new trigger until the replacement's row arrives.
    void addSpotReplacementExtra(const QVariantMap &row, QVariantMap &extra) const override;
    void beforeResubmitCancel(OrderService &service, const TradeLineLimitModifyContext &context,
                              QVariantMap &cancelRow) override;
    QCoro::Task<std::optional<OrderResult>> afterRefusedResubmitCancel(OrderService &service,
                                                                       TradeLineLimitModifyContext context,
                                                                       OrderResult cancel,
                                                                       bool retryUnknownOrder) override;
    void afterResubmitRow(OrderService &service, const TradeLineLimitModifyContext &context,
                          const QVariantMap &row) override;
};
