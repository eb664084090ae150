#pragma once

#include "core/orders/service/order_policy.h"

// How the order service keeps Bybit orders: the first empty spot snapshot
// after orders stood is taken for a gap of the listing; the second in a row
// clears them.
class BybitOrderPolicy final : public OrderPolicy {
public:
    bool keepsSpotOpenOrdersOnEmptySnapshot(const QString &accountKey, int emptyStreak,
                                            bool streamPatchedRecently) const override;
    // Futures sub-tabs: non-algo rows are market/limit; algo rows closing a
    // position with a TP/SL plan type are TP/SL, the others conditional.
    std::optional<int> futuresOrderTab(const QVariantMap &row) const override;
    // Market orders with a trigger.
    bool drawsSpotOrderLineAtTrigger(const SpotTriggerOrderFacts &facts) const override;
    // An open order with a fresh pending cue sounds through the trading use
    // cases; other changes here.
    bool silencesStreamCues(OrderListKind list, bool pendingOpenOrderCue) const override
    {
        return list != OrderListKind::futuresPositions && pendingOpenOrderCue;
    }

    // Refreshes: a position keeps its take-profit/stop-loss while a refresh
    // lists it late.
    bool preservesTpSlWhenMissing() const override { return true; }

    // Order window entries: levels go on the entry itself (spot: as market
    // orders, "tp_order_type"/"sl_order_type"); a spot trigger order takes
    // none and goes as a "bybitSpotOrderFilter" StopOrder. A futures window
    // warms the order context.
    OrderEntryTerms entryTerms(OrderMarketType market) const override;
    OrderEntryPlan planSpotEntry(const OrderEntry &entry) const override;
    OrderEntryPlan planFuturesEntry(const OrderEntry &entry) const override;

    // Submits: the futures user stream reports new orders; coin-margined
    // contracts take a quote amount as it is.
    bool streamsNewOrders(bool futures) const override { return futures; }
    bool sendsCoinMarginedQuoteAsIs() const override { return true; }

    // Position take-profit/stop-loss: a lost or stale value keeps showing for
    // a short window.
    qint64 positionTpSlProtectWindowMs() const override { return kShortPositionTpSlWindowMs; }
    bool protectsPositionTpSlFromStaleSnapshots() const override { return true; }
};
