#pragma once

#include "core/trading/trading_row_policy.h"

// How the trading layer reads Binance rows: futures quantities on the lot
// filters (the market lot first for market orders), closed positions rated
// on their margin, history orders sized in the quote, take-profit/stop-loss
// kinds by order type, spot order lists as the editable TP/SL, futures order
// groups folded into one row, and a full close that cancels the position's
// take-profit/stop-loss orders Binance leaves standing.
class BinanceTradingRowPolicy final : public TradingRowPolicy {
public:
    FuturesQuantityValidationResult checkFuturesQuantity(const FuturesQuantityFacts &facts) const override;
    bool ratesPositionPnlOnMargin() const override { return true; }
    bool sizesHistoryOrdersInQuote() const override { return true; }
    bool readsTpSlKindFromOrderType() const override { return true; }
    bool canModifySpotTpSl(const QVariantMap &row) const override;
    QString nameInMessages() const override { return QStringLiteral("Binance"); }
    QCoro::Task<> afterFullClose(QVariantMap row) override;
    bool groupsFuturesOrderLegs() const override { return true; }
    // Trade lines: closing orders tagged by the position they close; spot
    // stop and take-profit orders outside order lists, and futures stop and
    // take-profit market orders, drawn at their trigger; protective and
    // pending-TP/SL orders carry their own TP/SL lines.
    bool tagsClosingOrdersByPosition() const override { return true; }
    double primaryTriggerDisplayPrice(const QVariantMap &row) const override;
    double conditionalTriggerDisplayPrice(const QVariantMap &row) const override;
    bool prefersOpenOrderForTpSlLine(const QVariantMap &row) const override;
    // Spot trigger orders (stop and take-profit types, plan or algo orders
    // with a trigger) outside order lists are keyed by their slot: Binance
    // gives a resubmitted order new ids.
    QString spotTriggerSlotKey(const QVariantMap &row) const override;
    bool keysSpotLinesByGroup(const QVariantMap &row) const override;
    // Spot order lists: "binance:spot:list:" group keys from the list ids (or
    // the "lm_binance_spot_order_list_" client ids when counting), legs told
    // apart by their order types.
    QString spotOrderListGroupKey(const QVariantMap &row, SpotGroupKeyUse use) const override;
    bool madeSpotGroupKey(const QString &lowerGroupKey) const override;
    // The order lists the spot adapter names itself (no client id given).
    QString ownSpotGroupClientIdPrefix() const override { return QStringLiteral("lm_binance_spot_order_list_"); }
    bool readsSpotGroupLegsByType(const QString &groupKey) const override;
    // A slot's quantity or price: above 0 with exactly 12 decimals, else "0".
    static QString slotNumber(double value);
};
