#pragma once

#include "core/orders/service/order_policy.h"

// How the order service keeps and cancels Binance orders: spot order lists
// cancelled in one request, the several rows of one spot trigger order (the
// exchange's row, a locally amended copy, a resubmit placeholder) kept as one,
// fresh placeholders and optimistic order lists kept through an empty spot
// snapshot, and futures entries whose take-profit/stop-loss wait for the fill
// (BinanceDeferredTpSl).
class BinanceOrderPolicy final : public OrderPolicy {
public:
    QCoro::Task<std::optional<OrderResult>> cancelSpotGroup(OrderService &service, QVariantMap account,
                                                            QString accountKey, QVariantMap row,
                                                            bool suppressRefresh) override;
    QList<QVariantMap> foldSpotOpenOrders(const QList<QVariantMap> &rows) const override;
    bool cancelsFuturesGroup() const override { return true; }
    bool keepsSpotRowOnRemove(const QList<QVariantMap> &held, const QVariantMap &row, qint64 nowMs) const override;
    bool keepsSpotRowOnTransientEmpty(const QVariantMap &row, qint64 nowMs) const override;
    // Trigger orders by type (stop and take-profit, market or limit) without
    // a "productType" or "mode" of another form.
    bool showsOpenOrderAtTriggerPrice(const QVariantMap &row) const override;
    // Futures sub-tabs by order type: plain limit/market, stop and take-profit
    // types closing a position as TP/SL, other stop, trailing and algo orders
    // as conditional.
    std::optional<int> futuresOrderTab(const QVariantMap &row) const override;
    // Stop-loss and take-profit types, market or limit.
    bool drawsSpotOrderLineAtTrigger(const SpotTriggerOrderFacts &facts) const override;
    // Every order and position change sounds through the trading use cases.
    bool silencesStreamCues(OrderListKind, bool) const override { return true; }
    QList<QVariantMap> decorateFuturesOpenOrders(const OrderService &service, const QString &accountKey,
                                                 const QList<QVariantMap> &rows) const override;
    void deferTpSl(OrderService &service, DeferredTpSlRegistration registration) override;
    void dropDeferredTpSl(OrderService &service, const QString &accountKey, const QString &groupId,
                          const QString &mainClientAlgoId) override;
    // The deferred groups stored in the database.
    QCoro::Task<> restore(OrderService &service, DatabaseService &database) override;

    // Refreshes: a position keeps its take-profit/stop-loss while a refresh
    // lists it late.
    bool preservesTpSlWhenMissing() const override { return true; }

    // Order window entries: a spot trigger order takes no take-profit/stop-loss;
    // a spot limit entry with levels goes as one order list (OTO, OTOCO with
    // both), any other spot entry is followed by its legs as trigger orders of
    // their own; a futures entry's levels wait for its fill (deferTpSl),
    // registered before a market entry goes and after any other is accepted.
    OrderEntryTerms entryTerms(OrderMarketType market) const override;
    OrderEntryPlan planSpotEntry(const OrderEntry &entry) const override;
    OrderEntryPlan planFuturesEntry(const OrderEntry &entry) const override;

    // Submits: the futures user stream reports new orders.
    bool streamsNewOrders(bool futures) const override { return futures; }

    // Position take-profit/stop-loss: a lost one keeps showing for a short
    // window.
    bool seedsPositionTpSl(const OrderService &, const QString &, const QVariantMap &) const override { return true; }
    qint64 positionTpSlProtectWindowMs() const override { return kShortPositionTpSlWindowMs; }

    // The two rows an empty spot snapshot does not take away for 20 s: a
    // trade-line resubmit placeholder, and an optimistic order list (the
    // exchange lists neither at once).
    static bool isFreshResubmitPlaceholder(const QVariantMap &row, qint64 nowMs);
    static bool isFreshOptimisticOrderList(const QVariantMap &row, qint64 nowMs);
};
