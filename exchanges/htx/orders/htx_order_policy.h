#pragma once

#include "core/orders/service/order_policy.h"
#include "exchanges/htx/orders/htx_row_identity.h"

// How the order service keeps HTX orders: HTX positions carry the exchange's
// own price and are never marked at the candle stream's close.
class HtxOrderPolicy final : public OrderPolicy {
public:
    bool pricesPositionsFromCandles() const override { return false; }
    // Futures sub-tabs: a history row's own "htxHistoryTypeTab", else algo
    // rows by TP/SL kind or trigger ("algoSubType", "tpslOrderType", stop price).
    std::optional<int> futuresOrderTab(const QVariantMap &row) const override;
    // Spot plan, algo, conditional and TP/SL orders that are not limit orders.
    bool drawsSpotOrderLineAtTrigger(const SpotTriggerOrderFacts &facts) const override;

    // Row identity: by a shared id, else by shape; futures open orders are
    // folded so (the stream and the snapshots may name one order differently).
    QList<SameOrderRule> sameOrderRules() const override
    {
        return {&HtxRowIdentity::isSameOrder, &HtxRowIdentity::isSameOrderByWeakSignature};
    }
    bool foldsSameOrders(bool futures) const override { return futures; }

    // Refreshes: the account stream reports every cancel; a position keeps
    // its take-profit/stop-loss while the protective orders are listed late.
    bool refreshesOpenOrdersAfterCancel(bool) const override { return false; }
    bool preservesTpSlWhenMissing() const override { return true; }

    // Order window entries: spot entries take no take-profit/stop-loss; a
    // futures entry carries its levels, except a trigger order ("htxOrderKind"
    // TRIGGER), whose levels follow as reduce-only legs. Futures entries carry
    // no client id of the window's. Both windows warm the order context.
    OrderEntryTerms entryTerms(OrderMarketType market) const override;
    OrderEntryPlan planFuturesEntry(const OrderEntry &entry) const override;

    // Submits: both user streams report new orders; a close may be sized in
    // contracts ("htxQuantityInContract").
    bool streamsNewOrders(bool) const override { return true; }
    void addClosePositionExtras(QVariantMap &extra, bool quantityInContracts, bool) const override
    {
        if (quantityInContracts)
            extra.insert(QStringLiteral("htxQuantityInContract"), true);
    }
};
