#pragma once

#include "core/orders/contract/order_account.h"
#include "core/orders/contract/order_activity.h"
#include "core/orders/contract/order_enums.h"
#include "core/orders/contract/order_platform_adapter.h"
#include "core/orders/contract/order_request.h"
#include "core/orders/contract/order_result.h"
#include "core/orders/contract/order_runtime_event.h"
#include "core/orders/service/blueprint_order_attribution.h"
#include "core/orders/service/futures_quantity_check.h"
#include "core/orders/service/order_adapter_registry.h"
#include "core/orders/service/order_canceller.h"
#include "core/orders/service/order_cue_book.h"
#include "core/orders/service/order_event_queue.h"
#include "core/orders/service/order_fill_progress.h"
#include "core/orders/service/order_list_cues.h"
#include "core/orders/service/order_refresher.h"
#include "core/orders/service/position_pricing.h"
#include "core/orders/service/position_tp_sl.h"
#include "core/orders/service/recent_order_marks.h"
#include "core/orders/service/refresh_limiter.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <unordered_map>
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
// (per-account list replacement, amended price display),
// order_service_streams.cpp (the stream entry points), order_service_rows.cpp
// (single-row upserts and removals, position take-profit/stop-loss),
// order_service_position_tp_sl.cpp, order_service_pricing.cpp (position
// pricing and margin ratio), order_service_trade_line_overrides.cpp (lines of
// cancelled orders). Its named parts: OrderRefresher (REST and scheduled
// refreshes, refresher()), OrderCanceller (cancel paths) and OrderListCues
// (sound cues). What differs per exchange sits behind OrderPolicy; state an
// exchange keeps beside the service is a part (part()).
class LumtraTradeLine;

// An account's leverage on a futures symbol as its exchange's user-data
// stream told it (the trader may have changed it anywhere).
struct SymbolLeverage {
    QString accountKey;
    QString symbol; // as the exchange wrote it
    double leverage = 0;
};

class OrderService : public Service, public Locatable<OrderService> {
public:
    // One default adapter: the exchange, its market and how to make it.
    using DefaultAdapter = OrderAdapterRegistry::Entry;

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
    using SymbolCatalogLookup = std::function<std::optional<QVariantMap>(const QString &platform, const QString &symbol,
                                                                         const std::optional<QString> &mode)>;
    // The spot symbol-catalog entry of (platform, symbol), if any.
    using SpotSymbolCatalogLookup =
        std::function<std::optional<QVariantMap>(const QString &platform, const QString &symbol)>;

    OrderService();
    ~OrderService() override;

    // Registers the default adapters, in their fixed order.
    void onInit() override;
    // Stops the runtime event stream.
    void onClose() override;

    // The exchanges' order adapters in registration order.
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
    // symbol rules are found: every futures quantity passes, and only the
    // checks that need no rules (numbers an exchange can be sent) hold.
    void setSymbolCatalogLookup(SymbolCatalogLookup lookup) { m_symbolCatalogLookup = std::move(lookup); }
    void setSpotSymbolCatalogLookup(SpotSymbolCatalogLookup lookup) { m_spotSymbolCatalogLookup = std::move(lookup); }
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
    const Broadcast<OrderServiceRuntimeEvent> &runtimeEventStream() const { return m_events.stream(); }
    void emitRuntimeEvent(const QString &accountKey, OrderServiceRuntimeEventKind kind, OrderMarketType market,
                          const QVariantMap &payload, const QString &platform);
    const BlueprintOrderAttribution &attribution() const { return m_attribution; }

    // Per-account list replacement: swaps the account's rows of one list for
    // `rows` (deduplicated, stale rows dropped, newest first), leaving other
    // accounts' rows in place. The empty key stands for rows of no account.
    // An empty spot snapshot keeps the rows the exchange's policy holds
    // through it; a deliberate removal (`fromSnapshot` false) does not.
    void replaceByAccount(OrderListKind list, const QString &accountKey, const QList<QVariantMap> &rows,
                          bool fromSnapshot = true);
    // Merges an open-order snapshot into the account's current rows, keeping
    // rows the snapshot does not show yet.
    void mergeRecentWsOpenOrdersByAccount(OrderListKind list, const QString &accountKey,
                                          const QList<QVariantMap> &snapshot);
    // Copies of the account's rows in list order (all rows for the empty key).
    QList<QVariantMap> currentAccountOrders(OrderListKind list, const QString &accountKey) const;
    bool hasAccountItems(OrderListKind list, const QString &accountKey) const;

    // Stale-row windows.
    RecentOrderMarks &recentMarks() { return m_marks; }
    void markRecentFuturesPositionClose(const QString &accountKey, const QString &positionSide, const QString &side,
                                        const QString &symbol);

    // Writes take-profit/stop-loss prices into the account's position row at
    // once, before the exchange confirms them.
    void optimisticallyUpdateFuturesPositionTpSl(const QString &accountKey, const QVariantMap &position,
                                                 std::optional<double> stopLoss, std::optional<double> takeProfit);

    // Latest stream (or local) patch time of an account's positions and open orders.
    qint64 lastWsPositionUpdateAtMs(const QString &accountKey) const
    {
        return m_lastWsPositionUpdateAtMs.value(accountKey);
    }
    qint64 lastWsOpenOrderUpdateAtMs(const QString &accountKey) const
    {
        return m_lastWsOpenOrderUpdateAtMs.value(accountKey);
    }

    // REST refreshes and scheduled futures refreshes.
    using RefreshOptions = OrderRefreshOptions;
    OrderRefresher &refresher() { return m_refresher; }

    // ---- Stream entry points: the connectors change the lists only through these ----
    void wsReplaceByAccount(OrderListKind list, const QString &accountKey, const QList<QVariantMap> &rows);
    void wsUpsertOrderByAccount(OrderListKind list, const QString &accountKey, const QVariantMap &row);
    void wsRemoveOrderByAccount(OrderListKind list, const QString &accountKey, const QVariantMap &row);
    QList<QVariantMap> wsDecorateOrders(const QList<QVariantMap> &rows, const QString &accountKey,
                                        const QString &accountLabel, const QString &platform) const;
    QString wsResolveAccountLabel(const QString &accountKey) const { return resolveAccountLabel(accountKey); }
    void wsSyncPositionsTpSl(const QString &accountKey, bool preserveExistingWhenMissing = false);
    void wsMarkPositionUpdated(const QString &accountKey);
    void wsEnsurePositionKlineSubscribed(const QString &platform, const QString &symbol)
    {
        m_pricing.ensureSubscribed(platform, symbol);
    }
    // The last candle close seen for the symbol.
    std::optional<double> wsLastKlineClose(const QString &symbol) const { return m_pricing.lastClose(symbol); }
    void wsApplyPriceToPosition(QVariantMap &row, double price) const { PositionPricing::applyPrice(row, price); }
    // The margin ratio over the balance of the account's margin asset (USDT,
    // else USDC); left alone without a balance or a margin.
    void wsApplyEquityMarginRatio(QVariantMap &row, const QString &accountKey) const;
    // Hands one decoded user-stream message to the exchange service and
    // broadcasts it raw; an error is contained and logged.
    void ingestUserWsEvent(const QString &accountKey, const QVariant &message, bool futures, const QString &platform);

    // ---- Single-row changes ----
    // Inserts the row or merges it over the row of the same order; emits an order update.
    void upsertOrderByAccount(OrderListKind list, const QString &accountKey, const QVariantMap &row);
    // Removes every row of the account that stands for the same order; emits
    // an order removal when something went.
    void removeOrderByAccount(OrderListKind list, const QString &accountKey, const QVariantMap &row);
    // An optimistic spot open order right after an accepted submit.
    void registerOptimisticSpotOpenOrderSubmit(const QString &accountKey, const QVariantMap &row);

    // ---- Position take-profit/stop-loss ----
    // Re-derives the TP/SL of the account's positions from its open orders.
    void syncPositionsTpSl(const QString &accountKey, bool preserveExistingWhenMissing = false);

    // ---- Position pricing ----
    // Reprices the futures positions of `symbol` on `platform` (the exchange
    // of the candle stream) from a candle close; rows of an exchange that
    // prices its positions itself are left alone.
    void updatePositionPrice(const QString &platform, const QString &symbol, double price);
    // Gives the open positions of `symbol` a candle stream of their own where
    // no other holder streams it any more (a tile closed or switched away).
    void keepPositionsPriced(const QString &symbol);
    // Every candle subscription was forgotten (a mode or data-source switch):
    // the positions' pricing holds none any more and takes its streams again.
    void resubscribePositionPricing();
    // Tags fetched positions with the account, prices them and keeps their
    // earlier take-profit/stop-loss where the exchange dropped it.
    QList<QVariantMap> buildDecoratedFuturesPositions(const QList<QVariantMap> &rows, const QString &accountKey,
                                                      const QString &accountLabel, const QString &platform,
                                                      bool priceFromStream);

    // ---- Pending price display ----
    // The modification paths remember pending and amended prices here.
    OrderCueBook &cueBook() { return m_cues; }

    // ---- Lines of cancelled orders ----
    // Stamps the chart lines a cancelled order showed, so pending overrides
    // of them are dropped for 12 s.
    void rememberRecentCanceledTradeLineOverrides(const QString &accountKey, bool futures, const QVariantMap &row);
    // Whether the pending override store drops the line (current account).
    bool shouldSuppressPendingTradeLineOverride(const LumtraTradeLine &line, const QString &mode, const QString &symbol,
                                                const QString &marketType);
    bool shouldSuppressRecentCanceledTradeLineOverride(const QString &accountKey, const LumtraTradeLine &line,
                                                       const QString &mode, const QString &symbol,
                                                       const QString &marketType);

    // The user-facing message of a failed futures quantity check.
    static QString futuresQuantityValidationMessage(const FuturesQuantityValidationResult &result,
                                                    const QString &baseAsset);

    // ---- Cancel paths (OrderCanceller) ----
    // Cancels the order behind `row` and, unless the row says
    // "disableGroupedCancel", the other orders of its group. Never throws:
    // every failure is a result with a kebab-case code.
    QCoro::Task<OrderResult> cancelFuturesOrderByAccountKey(QString accountKey, QVariantMap row);
    QCoro::Task<OrderResult> cancelSpotOrderByAccountKey(QString accountKey, QVariantMap row);

    // Every placement and cancel asked of the service, once each, with its end.
    const Broadcast<OrderActivity> &activityStream() const { return m_activity; }
    // An exchange's push said the account's leverage on a symbol: the
    // account's position rows of the symbol take it, and it is told on
    // symbolLeverageStream. A leverage below 1 or not finite is ignored.
    void reportSymbolLeverage(const SymbolLeverage &change);
    const Broadcast<SymbolLeverage> &symbolLeverageStream() const { return m_symbolLeverage; }
    // An order's price or take-profit/stop-loss moved to `price` (a chart
    // drag), told once by the one who asked for it, with its end.
    OrderResult reportAmend(const QVariantMap &row, double price, OrderResult result) const;

    // Entries whose take-profit/stop-loss an exchange places only once the
    // entry fills (OrderPolicy::deferTpSl) take the refusal here
    // ("BTCUSDT Take profit order could not be placed: …").
    const Broadcast<QString> &orderErrorStream() const { return m_orderErrors; }

    // ---- Position take-profit/stop-loss update (order_service_position_tp_sl.cpp) ----
    // Sets a position's take-profit and stop-loss in one request through the
    // registered PositionTpSlOperations (an exchange that has such a
    // request); without them it fails with "tpsl-update-failed". Never throws.
    QCoro::Task<OrderResult> updateFuturesPositionTpSlByAccountKey(QString accountKey, QVariantMap position,
                                                                   QString positionSide, std::optional<double> stopLoss,
                                                                   QString symbol, std::optional<double> takeProfit,
                                                                   std::optional<QString> category = std::nullopt);
    void registerPendingFuturesPositionTpSlProtection(const QString &accountKey, const QVariantMap &position,
                                                      std::optional<double> stopLoss, std::optional<double> takeProfit);

    // The account's open orders were just changed locally (an accepted
    // amend): a snapshot refresh that started earlier does not replace them.
    void stampOpenOrdersChangedLocally(const QString &accountKey);
    // Expires with the service: coroutines that resume after it leave it alone.
    std::weak_ptr<int> aliveToken() const { return m_alive; }

    // ---- Exchange parts ----
    // State an exchange keeps beside this service (its deferred legs, say):
    // made from the service on first use, destroyed before the service's own
    // state. `findPart` makes none.
    template <typename Part>
    Part &part()
    {
        std::shared_ptr<void> &slot = m_parts[std::type_index(typeid(Part))];
        if (!slot)
            slot = std::make_shared<Part>(*this);
        return *static_cast<Part *>(slot.get());
    }
    template <typename Part>
    const Part *findPart() const
    {
        const auto found = m_parts.find(std::type_index(typeid(Part)));
        return found == m_parts.end() ? nullptr : static_cast<const Part *>(found->second.get());
    }

private:
    Broadcast<QString> m_orderErrors;
    Broadcast<OrderActivity> m_activity;
    Broadcast<SymbolLeverage> m_symbolLeverage;

    struct PlatformAdapters {
        QString platformKey;
        std::vector<std::pair<OrderMarketType, std::shared_ptr<OrderPlatformAdapter>>> byMarket;
    };

    // Checks the request and converts it to what is sent (the platform as the
    // account spells it, a quote amount in the base asset); a refusal, or none.
    std::optional<OrderResult> prepareForAdapter(const OrderAccount &account, OrderRequest &request) const;
    // Sends a prepared request.
    QCoro::Task<OrderResult> submitThroughAdapter(OrderAccount account, OrderRequest request);
    // Publish the operation on activityStream and hand its result back.
    OrderResult reportPlacement(const OrderRequest &request, OrderResult result) const;
    OrderResult reportCancel(const QVariantMap &row, OrderResult result) const;
    std::optional<OrderResult> checkRequestPlatform(const OrderAccount &account, OrderRequest &request) const;
    OrderRequest prepareFuturesOrderRequest(const OrderRequest &request) const;
    std::optional<OrderResult> validateFuturesOrderRequest(const OrderRequest &request) const;
    OrderRequest normalizeQuantityUnit(const OrderRequest &request) const;
    std::optional<QVariantMap> resolveFuturesSymbolMetaForOrder(const OrderRequest &request) const;
    // The request's amounts against what any exchange can take and against
    // the symbol's catalog bounds, after the unit normalisation.
    std::optional<OrderResult> checkOrderAmounts(const OrderRequest &request) const;
    void applyImmediateRefreshRule(const OrderAccount &account, const OrderRequest &request);

    // Runtime events (order_service_events.cpp): a fill of a strategy order told before.
    bool isRepeatedStrategyFill(OrderServiceRuntimeEventKind kind, const QString &accountKey,
                                const QVariantMap &payload);

    // Single rows (order_service_rows.cpp).
    void restoreExistingPositionTpSlIfMissing(QList<QVariantMap> &positions, const QString &accountKey,
                                              const PositionTpSlCaptures &captured);
    // The amended-price display of an open-order row (order_service_lists.cpp).
    QVariantMap applyRecentAmendedOpenOrderPriceIfNeeded(const QString &accountKey, const QVariantMap &row,
                                                         OrderListKind list);

    std::vector<PlatformAdapters> m_adapters;
    SymbolCatalogLookup m_symbolCatalogLookup;
    SpotSymbolCatalogLookup m_spotSymbolCatalogLookup;
    FuturesQuantityValidator m_quantityValidator;
    BlueprintOrderAttribution m_attribution;
    OrderFillProgress m_fillProgress;
    RecentOrderMarks m_marks;
    QHash<QString, qint64> m_lastWsPositionUpdateAtMs;
    QHash<QString, qint64> m_lastWsOpenOrderUpdateAtMs;

    // Lets coroutines that resume after the service is gone leave it alone.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);

    PositionPricing m_pricing;
    PositionTpSlProtection m_tpSlProtection;
    OrderCueBook m_cues;
    QHash<QString, qint64> m_recentCanceledTradeLineOverrideTimes;

    // The named parts share the state above by reference.
    OrderListCues m_listCues{*this, m_cues, m_marks};
    OrderRefresher m_refresher{*this, m_fillProgress};
    OrderCanceller m_canceller{*this, m_refresher};

    OrderEventQueue m_events; // delivers queued events on the UI loop
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_parts;
    Subscription m_closedPositionStreams; // releases the candle streams of closed positions
};
