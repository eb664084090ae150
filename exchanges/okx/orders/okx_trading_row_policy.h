#pragma once

#include "core/trading/trading_row_policy.h"

// How the trading layer reads OKX rows: futures quantities in contracts
// ("ctVal", "lotSz", "minSz"), cancelled orders shown as revoked, spot
// orders and algo orders with editable take-profit/stop-loss, and positions
// closed in contracts (a whole one in the contracts its row keeps).
class OkxTradingRowPolicy final : public TradingRowPolicy {
public:
    FuturesQuantityValidationResult checkFuturesQuantity(const FuturesQuantityFacts &facts) const override;
    bool showsCanceledAsRevoked() const override { return true; }
    bool canModifySpotTpSl(const QVariantMap &row) const override;
    QString nameInMessages() const override { return QStringLiteral("OKX"); }
    // A close counts contracts; a row carrying "contracts" (it shows the base
    // coin) closes whole in those, a part as the base quantity typed.
    std::optional<CloseSize> sizeClose(const QVariantMap &row, double closeQuantity, bool whole) const override;
    // Trade lines: spot trigger, conditional and OCO market orders drawn at
    // their trigger; orders with attached or algo TP/SL carry their own TP/SL
    // lines; a spot protective algo order attached to another ("att" ids)
    // draws no order line.
    double primaryTriggerDisplayPrice(const QVariantMap &row) const override;
    bool prefersOpenOrderForTpSlLine(const QVariantMap &row) const override;
    bool suppressesProtectiveOrderLimitLine(const QVariantMap &row, double, double) const override;
    // Spot lines with a group key are one per group and type; OKX lists each
    // change of an algo order, so a group's algo rows shrink to the newest.
    bool keysSpotLinesByGroup(const QVariantMap &) const override { return true; }
    bool keepsNewestSpotAlgoRowPerGroup() const override { return true; }
    // A spot display row keeps the price tick OKX amends on: "okxTickSz" and
    // "tickSz", each falling back on the other.
    void addSpotOpenOrderFields(const QVariantMap &row, QVariantMap &display) const override;
    // A futures display row keeps the leg a TP/SL row was split into
    // ("okxTpSlSplitLeg", "okxTpSlSplitKey") and the price tick "okxTickSz".
    void addFuturesOpenOrderFields(const QVariantMap &row, QVariantMap &display) const override;
};
