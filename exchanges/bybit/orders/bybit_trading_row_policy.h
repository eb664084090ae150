#pragma once

#include "core/trading/trading_row_policy.h"

// How the trading layer reads Bybit rows: futures quantities on the lot
// filter ("lotSizeFilter"; inverse symbols in contracts), cancelled orders
// shown as revoked, triggered spot conditional orders as still waiting,
// take-profit/stop-loss kinds by order type, and a spot order's own
// take-profit/stop-loss editable unless the row is one of its legs.
class BybitTradingRowPolicy final : public TradingRowPolicy {
public:
    FuturesQuantityValidationResult checkFuturesQuantity(const FuturesQuantityFacts &facts) const override;
    bool showsCanceledAsRevoked() const override { return true; }
    bool showsTriggeredSpotOrderAsWaiting() const override { return true; }
    bool readsTpSlKindFromOrderType() const override { return true; }
    bool canModifySpotTpSl(const QVariantMap &row) const override;
    QString nameInMessages() const override { return QStringLiteral("Bybit"); }
    // Trade lines: closing orders tagged by the position they close; plan
    // market orders drawn at their trigger; take-profit/stop-loss legs are
    // orders of their own ("_tp"/"_sl" client ids); a protective order's
    // TP/SL line left to the position's.
    bool tagsClosingOrdersByPosition() const override { return true; }
    double conditionalTriggerDisplayPrice(const QVariantMap &row) const override;
    bool marksTpSlLegsByClientIdSuffix() const override { return true; }
    bool leavesProtectiveTpSlToPositionLine() const override { return true; }
    // Spot groups by parent order: "bybit:plink:" (parent link id, lower
    // case), else "bybit:poid:" (parent order id).
    QString spotParentGroupKey(const QVariantMap &row) const override;
    bool madeSpotGroupKey(const QString &lowerGroupKey) const override;
};
