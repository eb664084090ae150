#pragma once

#include "core/trading/trading_row_policy.h"

// How the trading layer reads Bitget rows: futures quantities on the size
// multiplier and minimum trade number, and the take-profit/stop-loss of a
// plain spot order (no plan, algo or trigger) editable.
class BitgetTradingRowPolicy final : public TradingRowPolicy {
public:
    FuturesQuantityValidationResult checkFuturesQuantity(const FuturesQuantityFacts &facts) const override;
    bool canModifySpotTpSl(const QVariantMap &row) const override;
    QString nameInMessages() const override { return QStringLiteral("Bitget"); }
    // Trade lines: closing orders tagged by the position they close; plan,
    // algo and TP/SL orders drawn at their trigger; a protective order with
    // TP/SL prices other than a plan order draws no order line, and its TP/SL
    // line is left to the position's.
    bool tagsClosingOrdersByPosition() const override { return true; }
    double primaryTriggerDisplayPrice(const QVariantMap &row) const override;
    double conditionalTriggerDisplayPrice(const QVariantMap &row) const override;
    bool suppressesProtectiveOrderLimitLine(const QVariantMap &row, double stopLossPrice,
                                            double takeProfitPrice) const override;
    bool leavesProtectiveTpSlToPositionLine() const override { return true; }
};
