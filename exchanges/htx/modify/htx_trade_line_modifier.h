#pragma once

#include "core/orders/modify/trade_line_modifier.h"

// HTX's answers to a dragged trade line, installed by its registerExchange;
// the paths themselves are HtxTradeLineModify's.
class HtxTradeLineModifier final : public TradeLineModifier {
public:
    // Futures open orders and positions; HTX spot orders keep their TP/SL.
    bool movesTpSl(TradeLineTarget target, const QVariantMap &row) const override;
    OrderResult tpSlRefusal(TradeLineTarget target, const QVariantMap &row, const QString &platform) const override;
    QCoro::Task<OrderResult> modifyTpSl(TradeLineTarget target, TradeLineTpSlChange change) override;
};
