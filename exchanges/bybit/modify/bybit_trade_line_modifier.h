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
};
