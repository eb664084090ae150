#pragma once

#include "common/framework/reactive.h"
#include "common/framework/service_locator.h"
#include "common/services/order/blueprint_order_attribution.h"
#include "common/services/order/futures_quantity_check.h"
#include "common/services/order/order_account.h"
#include "common/services/order/order_enums.h"
#include "common/services/order/order_platform_adapter.h"
#include "common/services/order/order_request.h"
#include "common/services/order/order_result.h"
#include "common/services/order/order_runtime_event.h"
#include "common/services/order/recent_order_marks.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The one service through which every order of the system is placed. It keeps
// the registry of the exchanges' order adapters, runs the submit path
// (platform check, futures symbol rules and quantity check, quote-to-base
// conversion, routing, strategy attribution), holds the live row lists of
// every registered account and broadcasts every change it applies as a
// runtime event. Operations never throw to their callers: every failure is an
// OrderResult with a kebab-case code and a translated message.
//
// Its source is split by concern: order_service.cpp (state, accounts),
// order_service_adapters.cpp (registry), order_service_submit.cpp,
// order_service_events.cpp (runtime events), order_service_lists.cpp
// (per-account list replacement), order_service_rows.cpp (row patches),
// order_service_extension_points.cpp (steps owned by the refresh pipeline,
// the sound cues and the deferred take-profit/stop-loss).
class OrderService : public Service, public Locatable<OrderService> {
public:
    // One default adapter: the exchange, its market and how to make it (empty
    // while that exchange's connector is not part of the build).
    struct DefaultAdapter {
        QString platform;
        OrderMarketType market;
        std::function<std::shared_ptr<OrderPlatformAdapter>()> create;
    };

    // The options of closing a futures position with a market order.
    struct FuturesPositionClose {
        QString accountKey;
        bool closeAll = false;
        std::optional<QString> mode;
        QString positionSide;
        bool quantityInContracts = false;
        double quantity = 0.0;
        QString side; // the position's side text ("BUY" closes with a sell)
        QString symbol;
        std::optional<QString> clientOrderId;
        QVariantMap extra;
    };

    // The futures symbol-catalog entry of (platform, symbol, mode), if any.
    using SymbolCatalogLookup =
        std::function<std::optional<QVariantMap>(const QString &platform, const QString &symbol,
                                                 const std::optional<QString> &mode)>;

    OrderService();
    ~OrderService() override;

    // Registers the default adapters, in their fixed order.
    void onInit() override;
    // Stops the runtime event stream.
    void onClose() override;

    // The ten order adapters in registration order.
    static const std::vector<DefaultAdapter> &defaultAdapters();

    // All accounts' rows, each tagged with its "accountKey".
    RxList<QVariantMap> spotOpenOrders;
    RxList<QVariantMap> spotOrderHistory;
    RxList<QVariantMap> spotTradeHistory;
    RxList<QVariantMap> futuresPositions;
    RxList<QVariantMap> futuresOpenOrders;
    RxList<QVariantMap> futuresOrderHistory;
    RxList<QVariantMap> futuresPositionHistory;
    RxList<QVariantMap> &list(OrderListKind kind);
    const RxList<QVariantMap> &list(OrderListKind kind) const;

    // Adapter registry. A second registration of a platform and market
    // replaces the first in its place.
    void registerAdapter(std::shared_ptr<OrderPlatformAdapter> adapter, OrderMarketType market);
    // The adapter of the market, else the platform's futures adapter, else
    // its first one; none for an unknown platform (any letter case, blanks
    // around it allowed).
    std::shared_ptr<OrderPlatformAdapter> adapterOf(const QString &platform, OrderMarketType market) const;

    // Submit path.
    QCoro::Task<OrderResult> submitOrderByAccountKey(QString accountKey, OrderRequest request);
    QCoro::Task<OrderResult> submitOrder(OrderAccount account, OrderRequest request);
    QCoro::Task<OrderResult> closeFuturesPositionByAccountKey(FuturesPositionClose close);
    QCoro::Task<std::optional<QString>> warmupOrderWs(OrderAccount account, OrderMarketType market);
    QCoro::Task<> preloadOrderContext(OrderAccount account, std::optional<double> leverage, OrderMarketType market,
                                      QString symbol);

    // Installed by the configuration and trading layers; without them no
    // symbol rules are found and every futures quantity passes.
    void setSymbolCatalogLookup(SymbolCatalogLookup lookup) { m_symbolCatalogLookup = std::move(lookup); }
    void setFuturesQuantityValidator(FuturesQuantityValidator validator) { m_quantityValidator = std::move(validator); }

    // Accounts (read from the AccountCache registered in the service locator).
    std::optional<QVariantMap> findAccount(const QString &accountKey) const;
    OrderAccount toOrderAccount(const QString &accountKey, const QVariantMap &account) const;
    // The legacy key of the current trading account (else of the first
    // active or default account); none without one.
    std::optional<QString> resolveCurrentLoginAccountKey() const;
    // The account's trimmed "name", else the key itself.
    QString resolveAccountLabel(const QString &accountKey) const;

    // Runtime events: delivered after the emitting code has returned, in order.
    const Broadcast<OrderServiceRuntimeEvent> &runtimeEventStream() const { return m_runtimeEvents; }
    void emitRuntimeEvent(const QString &accountKey, OrderServiceRuntimeEventKind kind, OrderMarketType market,
                          const QVariantMap &payload, const QString &platform);
    const BlueprintOrderAttribution &attribution() const { return m_attribution; }

    // Per-account list replacement: swaps the account's rows of one list for
    // `rows` (deduplicated, stale rows dropped, newest first), leaving other
    // accounts' rows in place. The empty key stands for rows of no account.
    void replaceByAccount(OrderListKind list, const QString &accountKey, const QList<QVariantMap> &rows);
    // Merges an open-order snapshot into the account's current rows, keeping
    // rows the snapshot does not show yet.
    void mergeRecentWsOpenOrdersByAccount(OrderListKind list, const QString &accountKey,
                                          const QList<QVariantMap> &snapshot);
    // Copies of the account's rows in list order (all rows for the empty key).
    QList<QVariantMap> currentAccountOrders(OrderListKind list, const QString &accountKey) const;
    bool hasAccountItems(OrderListKind list, const QString &accountKey) const;
    // Keeps fresh Binance spot placeholders and optimistic order lists through
    // an empty spot open-order snapshot.
    QList<QVariantMap> preserveSpotRowsDuringTransientEmpty(const QString &accountKey, const QList<QVariantMap> &rows,
                                                            OrderListKind list) const;
    static bool shouldPreserveBinanceSpotTriggerResubmitRow(const QVariantMap &row, qint64 nowMs);
    static bool shouldPreserveBinanceSpotOptimisticOrderListRow(const QVariantMap &row, qint64 nowMs);
    // Newest first; rows of equal time keep their order.
    static QList<QVariantMap> sortByTimeDesc(const QList<QVariantMap> &rows);
    // Rows whose "status" is not "NEW" (any letter case).
    static QList<QVariantMap> filterHistoryOrders(const QList<QVariantMap> &rows);

    // Stale-row windows.
    RecentOrderMarks &recentMarks() { return m_marks; }
    void markRecentFuturesPositionClose(const QString &accountKey, const QString &positionSide, const QString &side,
                                        const QString &symbol);

    // Writes take-profit/stop-loss prices into the account's position row at
    // once, before the exchange confirms them.
    void optimisticallyUpdateFuturesPositionTpSl(const QString &accountKey, const QVariantMap &position,
                                                 std::optional<double> stopLoss, std::optional<double> takeProfit);

    // Latest stream (or local) patch time of an account's positions and open orders.
    qint64 lastWsPositionUpdateAtMs(const QString &accountKey) const { return m_lastWsPositionUpdateAtMs.value(accountKey); }
    qint64 lastWsOpenOrderUpdateAtMs(const QString &accountKey) const { return m_lastWsOpenOrderUpdateAtMs.value(accountKey); }

    // The user-facing message of a failed futures quantity check.
    static QString futuresQuantityValidationMessage(const FuturesQuantityValidationResult &result,
                                                    const QString &baseAsset);

private:
    struct PlatformAdapters {
        QString platformKey;
        std::vector<std::pair<OrderMarketType, std::shared_ptr<OrderPlatformAdapter>>> byMarket;
    };

    QCoro::Task<OrderResult> submitThroughAdapter(OrderAccount account, OrderRequest request);
    std::optional<OrderResult> checkRequestPlatform(const OrderAccount &account, OrderRequest &request) const;
    OrderRequest prepareFuturesOrderRequest(const OrderRequest &request) const;
    std::optional<OrderResult> validateFuturesOrderRequest(const OrderRequest &request) const;
    OrderRequest normalizeQuantityUnit(const OrderRequest &request) const;
    std::optional<QVariantMap> resolveFuturesSymbolMetaForOrder(const OrderRequest &request) const;
    static QList<std::optional<QString>> resolveFuturesOrderModeCandidates(const OrderRequest &request);
    void applyImmediateRefreshRule(const OrderAccount &account, const OrderRequest &request);

    void flushRuntimeEvents();

    // Steps owned by the refresh pipeline, the sound cues and the deferred
    // Binance take-profit/stop-loss (order_service_extension_points.cpp).
    void startAfterActionRefresh(const OrderAccount &account, OrderMarketType market);
    QVariantMap applyRecentAmendedOpenOrderPriceIfNeeded(const QString &accountKey, const QVariantMap &row,
                                                         OrderListKind list);
    QList<QVariantMap> decoratePendingBinanceTriggeredTpSlOpenOrders(const QString &accountKey,
                                                                     const QList<QVariantMap> &rows);
    void maybePlayFuturesPositionCloseCue(const QString &accountKey, const QList<QVariantMap> &rows,
                                          OrderListKind list);
    void maybePlayPendingLimitAmendCueFromOpenOrders(const QString &accountKey, const QList<QVariantMap> &rows,
                                                     OrderListKind list);
    void maybePlayPendingTpSlCueFromOpenOrders(const QString &accountKey, const QList<QVariantMap> &rows,
                                               OrderListKind list);
    void maybePlayPendingTpSlCueFromPositions(const QString &accountKey, const QList<QVariantMap> &rows,
                                              OrderListKind list);

    std::vector<PlatformAdapters> m_adapters;
    SymbolCatalogLookup m_symbolCatalogLookup;
    FuturesQuantityValidator m_quantityValidator;
    BlueprintOrderAttribution m_attribution;
    RecentOrderMarks m_marks;
    QHash<QString, qint64> m_lastWsPositionUpdateAtMs;
    QHash<QString, qint64> m_lastWsOpenOrderUpdateAtMs;

    Broadcast<OrderServiceRuntimeEvent> m_runtimeEvents;
    std::unique_ptr<QObject> m_eventContext; // delivers queued events on the UI loop
    QList<OrderServiceRuntimeEvent> m_pendingEvents;
    bool m_eventsClosed = false;
};
