#pragma once

#include "core/trading/trading_row_policy.h"

// How the trading layer reads HTX rows: futures quantities in whole
// contracts of "contract_size" (coin-margined ones worth that in USD),
// conditional orders without inline take-profit/stop-loss editing,
// positions held in contracts closed in whole ones, and take-profit/stop-loss
// orders, which stand apart, attached to the orders they protect.
class HtxTradingRowPolicy final : public TradingRowPolicy {
public:
    FuturesQuantityValidationResult checkFuturesQuantity(const FuturesQuantityFacts &facts) const override;
    bool editsConditionalTpSlInline() const override { return false; }
    QString nameInMessages() const override { return QStringLiteral("HTX"); }
    // A position held in contracts closes in whole ones, at least one.
    std::optional<CloseSize> sizeClose(const QVariantMap &row, double closeQuantity, bool whole) const override;
    // A position counts whole contracts unless its row says otherwise.
    bool sizesRowCloseInContracts(const QVariantMap &row, double quantity) const override
    {
        const auto size = sizeClose(row, quantity, true);
        return size && size->inContracts;
    }
    bool attachesTpSlOrdersToPrimaries() const override { return true; }
    // Trade lines: spot plan, algo, conditional and TP/SL orders, and
    // futures trigger orders without a limit price, drawn at their trigger.
    double primaryTriggerDisplayPrice(const QVariantMap &row) const override;
    double conditionalTriggerDisplayPrice(const QVariantMap &row) const override;
};
