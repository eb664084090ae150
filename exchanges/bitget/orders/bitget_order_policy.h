#pragma once

#include "core/orders/service/order_policy.h"
#include "exchanges/bitget/orders/bitget_row_identity.h"

// How the order service keeps Bitget orders: a spot snapshot that comes back
// empty while orders stand is a gap of the listing (the stream says when
// orders go), and a position keeps its earlier take-profit/stop-loss only
// while a protective plan order of its side still stands. A position closed
// here stays hidden while the lagging position list still shows it.
class BitgetOrderPolicy final : public OrderPolicy {
public:
    bool keepsSpotOpenOrdersOnEmptySnapshot(const QString &accountKey, int emptyStreak,
                                            bool streamPatchedRecently) const override;
    bool seedsPositionTpSl(const OrderService &service, const QString &accountKey,
                           const QVariantMap &position) const override;
    // Plan and algo orders (a "planType", or a type label of a TP/SL or plan order).
    bool showsOpenOrderAtTriggerPrice(const QVariantMap &row) const override;
    bool hidesPositionsClosedHere() const override { return true; }
    // Futures sub-tabs by plan type (short forms such as "tp" or "track"
    // read as their long ones): profit/loss plans TP/SL, normal, moving and
    // profit_loss plans conditional.
    std::optional<int> futuresOrderTab(const QVariantMap &row) const override;
    // Plan, algo and TP/SL orders of type market or limit.
    bool drawsSpotOrderLineAtTrigger(const SpotTriggerOrderFacts &facts) const override;
    // Open-order changes sound through the trading use cases; positions here.
    bool silencesStreamCues(OrderListKind list, bool) const override { return list != OrderListKind::futuresPositions; }

    // Row identity: an order amended here may come back under a new id.
    bool isReportOfLocalAmend(const QVariantMap &held, const QVariantMap &row) const override
    {
        return BitgetRowIdentity::isSameOptimisticAmendSlot(held, row);
    }

    // Refreshes: a spot cancel is reported by the account stream, a futures
    // one read back; an empty position list is no proof the positions went;
    // a position keeps its take-profit/stop-loss while the plans are listed late.
    bool refreshesOpenOrdersAfterCancel(bool futures) const override { return futures; }
    bool clearsPositionsOnEmptySnapshotWithOpenOrders() const override { return false; }
    bool preservesTpSlWhenMissing() const override { return true; }

    // Order window entries: levels go on the entry itself; a spot trigger
    // order takes none. Both windows warm the order context.
    OrderEntryTerms entryTerms(OrderMarketType market) const override;
    OrderEntryPlan planSpotEntry(const OrderEntry &entry) const override;
    OrderEntryPlan planFuturesEntry(const OrderEntry &entry) const override;

    // Submits: both user streams report new orders; a whole position closes
    // through the close-positions request ("bitgetUseClosePositionsApi").
    bool streamsNewOrders(bool) const override { return true; }
    void addClosePositionExtras(QVariantMap &extra, bool, bool closeAll) const override
    {
        extra.insert(QStringLiteral("bitgetUseClosePositionsApi"), closeAll);
    }

    // Position take-profit/stop-loss: plan orders protect positions; a lost
    // or stale value keeps showing for a short window.
    bool plansProtectPositions() const override { return true; }
    qint64 positionTpSlProtectWindowMs() const override { return kShortPositionTpSlWindowMs; }
    bool protectsPositionTpSlFromStaleSnapshots() const override { return true; }
};
