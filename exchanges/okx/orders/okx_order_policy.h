#pragma once

#include "core/orders/service/order_policy.h"
#include "exchanges/okx/orders/okx_row_identity.h"

// How the order service keeps OKX orders: an empty spot snapshot is no proof
// the listed orders ended (a listing gap, typically right after a reconnect);
// they stay until the order history shows each ended.
class OkxOrderPolicy final : public OrderPolicy {
public:
    bool keepsSpotOpenOrdersOnEmptySnapshot(const QString &accountKey, int emptyStreak,
                                            bool streamPatchedRecently) const override;
    // Futures sub-tabs: a row's own "okxHistoryTypeTab"/"okxOpenOrderTypeTab",
    // else algo rows by "algoOrdType" (conditional and oco TP/SL; trigger,
    // trailing, twap, chase, iceberg conditional) and translated labels.
    std::optional<int> futuresOrderTab(const QVariantMap &row) const override;
    // Spot trigger, conditional, oco and trailing plans of market orders.
    bool drawsSpotOrderLineAtTrigger(const SpotTriggerOrderFacts &facts) const override;
    // A row of the TP/SL sub-tab shows one row per leg it carries, each
    // keyed "<order id>_tp" / "_sl" under "okxTpSlSplitKey".
    QList<QVariantMap> futuresTpSlRowsForDisplay(const QVariantMap &row) const override;
    // Futures position and open-order changes sound through the trading use
    // cases; spot open orders here.
    bool silencesStreamCues(OrderListKind list, bool) const override
    {
        return list == OrderListKind::futuresPositions || list == OrderListKind::futuresOpenOrders;
    }

    // Row identity: by any of an order's ids or its algo group, also where
    // ids lack; both markets' open orders are folded so.
    QList<SameOrderRule> sameOrderRules() const override { return {&OkxRowIdentity::isSameOrder}; }
    bool foldsSameOrders(bool) const override { return true; }
    bool keysOrdersByGroup() const override { return true; }

    // Refreshes: a position keeps its take-profit/stop-loss while the algo
    // orders are listed late.
    bool preservesTpSlWhenMissing() const override { return true; }

    // Order window entries: every kind takes its levels on the entry itself;
    // a spot trigger order counts typed levels with the checkbox off too, and
    // trigger orders go as "okxOrderKind" TRIGGER (futures: when they carry
    // levels). A spot window asks the exchange for its tradable amount; a
    // futures window warms the order context.
    OrderEntryTerms entryTerms(OrderMarketType market) const override;
    OrderEntryPlan planSpotEntry(const OrderEntry &entry) const override;
    OrderEntryPlan planFuturesEntry(const OrderEntry &entry) const override;

    // Submits: a close may be sized in contracts ("okxQuantityInContract").
    void addClosePositionExtras(QVariantMap &extra, bool quantityInContracts, bool) const override
    {
        if (quantityInContracts)
            extra.insert(QStringLiteral("okxQuantityInContract"), true);
    }

    // Position take-profit/stop-loss: a lost one keeps showing until the
    // exchange shows one again.
    bool seedsPositionTpSl(const OrderService &, const QString &, const QVariantMap &) const override { return true; }
    qint64 positionTpSlProtectWindowMs() const override { return -1; }
};
