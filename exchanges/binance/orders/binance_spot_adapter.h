#pragma once

#include "core/orders/service/order_ws_adapter_base.h"
#include "exchanges/binance/orders/binance_spot_rules.h"

#include <QString>
#include <QVariantMap>

#include <optional>

class BinanceService;

// The Binance spot order adapter. Orders go over Binance's WebSocket API
// ("order.place") on the account's spot order socket. REST ("/api/v3/order")
// takes over only when the frame provably never left (no address, no socket,
// not sent), when Binance does not know the method, or to repair one of two
// rejections: a quote amount with too many decimals (one decimal less per
// attempt, then once the base quantity) and an order value below the
// symbol's minimum, which is raised only when the minimum lies within 1 %
// above it; otherwise the order fails naming the minimum and nothing more is
// sent. An order whose frame or request left without an answer is never sent
// again: it is looked up by its client order id (every order gets one) and
// otherwise reported as "outcome unknown".
//
// LIMIT orders with a take-profit and/or stop-loss marked "OTO"/"OTOCO" go as
// one Binance order list by REST. Accepted non-market orders appear at once
// as optimistic rows in the order service's spot open orders.
//
// Sources: spot_adapter.cpp (placement), spot_adapter_lists.cpp (order
// lists, optimistic rows), spot_adapter_cancel.cpp (cancel, cancel-replace);
// the rules are spot_rules.
class BinanceSpotAdapter final : public OrderWsAdapterBase {
public:
    QString platform() const override { return QStringLiteral("Binance"); }
    QString defaultWsUrl() const override;

    QCoro::Task<OrderResult> submitOrder(OrderAccount account, OrderRequest request) override;
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                  TradePlatformService &service) override;

    QVariantMap buildOrderPayload(const OrderAccount &account, const OrderRequest &request,
                                  const QString &requestId) override;
    bool isSuccess(const QVariant &reply) const override;
    std::optional<QString> extractResponseId(const QVariant &reply) const override;
    // Binance's words, or the terminal's own text for a 429 or 418.
    QString extractMessage(const QVariant &reply) const override;
    std::optional<OrderSocketPause> pauseAskedBy(const QVariant &reply) const override;
    // A market buy typed in the quote asset goes out as its "quoteOrderQty".
    std::optional<SentAmount> amountSent(const OrderRequest &request, const OrderResult &result) override;

    // Moves an open LIMIT order to a new price and quantity in one call
    // ("order.cancelReplace", STOP_ON_FAILURE: the old order stays when its
    // cancel fails). A timestamp rejection is retried once after a forced
    // time resynchronisation; nothing else is ever sent again.
    struct LimitMove {
        QString clientOrderId;
        QString orderId;
        OrderSide side = OrderSide::buy;
        QString symbol;
        double price = 0.0;
        double quantity = 0.0;
        QString timeInForce;
    };
    QCoro::Task<OrderResult> cancelReplaceSpotLimitOrderByWs(OrderAccount account, LimitMove move);

    // A move whose frame left without an answer (8 s, a dropped socket, a
    // 5xx) is settled by reading the open orders, never by sending it again.
    struct UnknownReplace {
        QString symbol;
        QString orderId;          // the old order's, may be empty
        QString clientOrderId;    // the old order's
        QString newClientOrderId; // the replacement's, empty when none was sent
        double price = 0.0;       // the price sent, on the grid
        QString requestId;
        QString reason;
    };
    QCoro::Task<OrderResult> settleUnknownReplace(OrderAccount account, UnknownReplace replace);

    // Order parameters before signing (apiKey included); throws AppError
    // when the quantity rounds to nothing.
    QVariantMap buildBaseParams(const OrderAccount &account, const std::optional<BinanceSpotSymbolMeta> &meta,
                                const OrderRequest &request) const;
    // "MARKET", "LIMIT", or a trigger family ("STOP_LOSS", "TAKE_PROFIT") with "_LIMIT" where priced.
    static QString resolveSpotOrderType(const OrderRequest &request);
    static QString resolveSpotStopType(const OrderRequest &request);
    // The quote amount of a market BUY entered as one; 0 when none applies.
    static double resolveSpotMarketQuoteOrderQty(const OrderRequest &request);
    static bool shouldUseSpotMarketQuoteOrderQty(const OrderRequest &request);
    // That quote amount on the symbol's quote precision, as it is sent.
    static double quoteOrderQtyOf(const std::optional<BinanceSpotSymbolMeta> &meta, const OrderRequest &request);
    // A LIMIT spot request marked "OTO" or "OTOCO".
    static bool shouldUseSpotOrderListRest(const OrderRequest &request);

    // The optimistic open-order row of an accepted order; empty when the
    // reply and the request carry no id at all.
    static QVariantMap buildOptimisticOpenOrder(const QString &accountKey, const OrderRequest &request,
                                                const QVariant &reply);
    // The list request's parameters (without signature); an error text instead when it cannot be built.
    struct OrderListParams {
        QVariantMap params;
        QString listType;     // "OTO" or "OTOCO"
        OrderRequest request; // base-unit request with the working price
        QString error;
    };
    OrderListParams buildSpotOrderListParams(const OrderRequest &request);

    BinanceSpotRules &rules() { return m_rules; }

private:
    enum class RepairOutcome { repaired, refused, none };
    struct RestSubmitState {
        QVariantMap params;
        bool switchedToQuantity = false;
        QString refusal; // the message of a refusal decided here
    };
    QCoro::Task<OrderResult> submitOrderByRest(OrderAccount account, OrderRequest request, QString requestId,
                                               std::optional<QVariantMap> firstRejection);
    // Posts, repairs after each refusal and posts again until Binance settles the order.
    QCoro::Task<OrderResult> postUntilSettled(const OrderAccount &account, const OrderRequest &request,
                                              const QString &requestId, std::optional<QVariantMap> rejection,
                                              const std::optional<BinanceSpotSymbolMeta> &meta, const QString &url,
                                              RestSubmitState &state);
    RepairOutcome repairAfterRejection(const QVariantMap &reply, RestSubmitState &state, const OrderRequest &request,
                                       const std::optional<BinanceSpotSymbolMeta> &meta) const;
    bool tightenQuoteOrderQtyPrecision(QVariantMap &params) const;
    bool switchToQuantityForSpotMarketBuy(QVariantMap &params, const OrderRequest &request,
                                          const std::optional<BinanceSpotSymbolMeta> &meta) const;
    RepairOutcome refuseBelowMinimumNotional(RestSubmitState &state, const OrderRequest &request,
                                             const std::optional<BinanceSpotSymbolMeta> &meta) const;
    QCoro::Task<OrderResult> reconcileUnknownOutcome(OrderAccount account, OrderRequest request, QString requestId,
                                                     QString reason);
    QCoro::Task<OrderResult> submitSpotOrderListByRest(OrderAccount account, OrderRequest request);
    void registerOptimisticOpenOrder(const OrderAccount &account, const OrderRequest &request, const QVariant &reply);

    BinanceSpotRules m_rules;
};
