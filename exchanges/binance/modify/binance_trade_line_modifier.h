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

    // Spot trigger orders that are no order-list members; their stop-limit
    // drags move the trigger alone.
    TradeLineTriggerMain triggerMainOf(bool futures, const QVariantMap &row) const override;
    // A spot trigger replacement shows at once, one row for its slot.
    std::optional<TradeLineResubmitRow> resubmitSuccessRow(const TradeLineLimitModifyContext &context,
                                                           const QVariantMap &extra, const QString &clientOrderId,
                                                           const OrderResult &placed, qint64 nowMs) const override;
    // A spot trigger order whose replacement failed: its kept row goes too.
    void afterFailedResubmitPlacement(OrderService &service, const TradeLineLimitModifyContext &context) override;
    bool cuesAcceptedLineChange() const override { return true; }

    // A spot stop or take-profit type with an explicit trigger above 0, of
    // Binance or of no platform, that is no member of an order list.
    static bool isSpotTriggerMainOrder(const QVariantMap &row);
};
