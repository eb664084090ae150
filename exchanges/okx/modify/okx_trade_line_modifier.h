#pragma once

#include "core/orders/modify/trade_line_modifier.h"

// OKX's answers to a dragged trade line, installed by its registerExchange;
// the paths themselves are OkxTradeLineModify's.
class OkxTradeLineModifier final : public TradeLineModifier {
public:
    bool movesTpSl(TradeLineTarget, const QVariantMap &) const override { return true; }
    QCoro::Task<OrderResult> modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change) override;
    QCoro::Task<TradeLineFastPathResult> tryFastModify(TradeLineLimitModifyContext context) override;
    // Spot trigger, conditional, OCO and trailing orders; they read their
    // explicit trigger and move it alone.
    TradeLineTriggerMain triggerMainOf(bool futures, const QVariantMap &row) const override;
    bool cuesAcceptedLineChange() const override { return true; }
    bool cuesFuturesCancelAsClose() const override { return true; }

    // A spot row of OKX with an explicit trigger above 0 whose "planType"
    // names a trigger, conditional, OCO or trailing order.
    static bool isSpotTriggerMainOrder(const QVariantMap &row);
};
