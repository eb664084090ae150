#pragma once

#include "core/orders/modify/trade_line_modifier.h"

// Bybit's answers to a dragged trade line, installed by its registerExchange;
// the paths themselves are BybitTradeLineModify's.
class BybitTradeLineModifier final : public TradeLineModifier {
public:
    bool movesTpSl(TradeLineTarget, const QVariantMap &) const override { return true; }
    QCoro::Task<OrderResult> modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change) override;
    QCoro::Task<TradeLineFastPathResult> tryFastModify(TradeLineLimitModifyContext context) override;
    bool setsPositionTpSlInOneRequest() const override { return true; }
    // Spot orders with an explicit trigger that are no TP/SL legs; they read
    // that trigger, and a stop-limit's drag moves its limit price with it.
    TradeLineTriggerMain triggerMainOf(bool futures, const QVariantMap &row) const override;
    // Futures replacements carry the inline take-profit/stop-loss.
    bool replacementCarriesInlineTpSl(bool futures) const override { return futures; }
    bool cuesAcceptedLineChange() const override { return true; }

    // A Bybit row with an explicit spot trigger above 0 that is no
    // take-profit/stop-loss leg (by flag or "_tp"/"_sl" client id).
    static bool isSpotTriggerMainOrder(const QVariantMap &row);
};
