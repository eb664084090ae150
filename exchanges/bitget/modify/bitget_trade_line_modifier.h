#pragma once

#include "core/orders/modify/trade_line_modifier.h"

// Bitget's answers to a dragged trade line, installed by its registerExchange;
// the paths themselves are BitgetTradeLineModify's.
class BitgetTradeLineModifier final : public TradeLineModifier {
public:
    bool movesTpSl(TradeLineTarget, const QVariantMap &) const override { return true; }
    QCoro::Task<OrderResult> modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change) override;
    QCoro::Task<TradeLineFastPathResult> tryFastModify(TradeLineLimitModifyContext context) override;
    bool isTriggerMainOrder(const QVariantMap &row) const override;
    // Spot replacements carry the inline take-profit/stop-loss.
    bool replacementCarriesInlineTpSl(bool futures) const override { return !futures; }
    bool cuesAcceptedLineChange() const override { return true; }
};
