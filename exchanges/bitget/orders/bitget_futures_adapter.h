#pragma once

#include "core/orders/contract/order_platform_adapter.h"
#include "exchanges/bitget/orders/bitget_order_rest.h"
#include "exchanges/bitget/orders/bitget_symbol_meta.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// The Bitget futures (mix) order adapter: orders over signed REST version 2,
// every post stamped by BitgetTimeSync, every order with a "clientOid".
// Routes: "place-order" (market, limit), "place-plan-order" (trigger orders
// that open or add), "place-tpsl-order" (reduce-only stops protecting a
// position) and "close-positions" (a reduce-only market order covering the
// whole listed position of its side; a smaller one goes to place-order, so a
// partial close never closes the whole position).
//
// Sizes and prices are put on the contract's grid (catalog precision, cached);
// values exactly on the grid stay as they are.
//
// A post whose outcome is unknown (no reply, a dropped connection, a 5xx, or a
// duplicate-client-id refusal) is never sent again: the order is looked up by
// its "clientOid" ("/api/v2/mix/order/detail") and otherwise reported as
// "order-outcome-unknown". Only a definite refusal leads to a re-post:
// "checkScale=N" once with the size cut to N decimals, else "40774" (one-way
// position mode) once without "tradeSide" — three posts at most.
class BitgetFuturesAdapter final : public OrderPlatformAdapter {
public:
    QString platform() const override;

    QCoro::Task<OrderResult> submitOrder(OrderAccount account, OrderRequest request) override;
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                  TradePlatformService &service) override;
    QCoro::Task<> preloadOrderContext(OrderAccount account, std::optional<double> leverage, OrderMarketType market,
                                      QString symbol) override;

    // ---- Modification of open orders (futures_modify.cpp) ----
    struct OrderRef {
        QString symbol;
        QString productType; // or the row's mode; resolved like a request's
        QString marginCoin;  // blank: from the product type
        QString orderId;
        QString clientOrderId;
    };
    // Moves a limit order ("modify-order" with "newPrice"/"newSize" on the
    // grid and a new "newClientOid" `lm_mod_<ms>_<0..1048575>`); raw carries
    // "__localNewClientOid", "__localNewPrice" and "__localNewSize".
    QCoro::Task<OrderResult> modifyFuturesLimitOrder(OrderAccount account, OrderRef order, double newPrice,
                                                     double newSize, std::optional<double> takeProfit,
                                                     std::optional<double> stopLoss);
    // Only the preset TP/SL of an open order (0 removes one).
    QCoro::Task<OrderResult> modifyFuturesOpenOrderPresetTpSl(OrderAccount account, OrderRef order, double takeProfit,
                                                              double stopLoss);
    struct PlanChange {
        QString planType;
        QString triggerPriceType;
        bool limit = false; // executes at newPrice
        std::optional<double> newTriggerPrice;
        std::optional<double> newPrice;
        std::optional<double> newSize;
        double takeProfitTrigger = 0; // 0 removes it
        double stopLossTrigger = 0;
    };
    QCoro::Task<OrderResult> modifyFuturesPlanOrder(OrderAccount account, OrderRef order, PlanChange change);
    // A stand-alone TP/SL order: trigger, execution price (0: market), size text.
    QCoro::Task<OrderResult> modifyFuturesTpslOrder(OrderAccount account, OrderRef order, double triggerPrice,
                                                    double executePrice, QString size, QString triggerPriceType);

    // ---- Terms shared by the bodies and the optimistic rows ----
    // "USDT-FUTURES" → "USDT", "USDC-FUTURES" → "USDC", coin-margined → the
    // symbol's base coin ("BTCUSD" → "BTC").
    static QString marginCoinOf(const QString &productType, const QString &symbol);
    static QString productTypeOf(const OrderRequest &request);
    static QString sideText(OrderSide side);
    // "open" or "close": extra "tradeSide"/"bitgetTradeSide", else by reduce-only.
    static QString tradeSideOf(const OrderRequest &request);
    // "LONG", "SHORT" (extra "positionSide": LONG/BUY, SHORT/SELL) or "".
    static QString positionSideOf(const OrderRequest &request);
    // "long"/"short": the position a reduce-only order closes.
    static QString holdSideOf(const OrderRequest &request);
    static QString marginModeOf(const OrderRequest &request);
    static QString triggerTypeOf(const OrderRequest &request);
    // "profit_plan" or "loss_plan" of a reduce-only stop: by "algoOrderType",
    // else a sell triggering above (a buy below) the reference price takes profit.
    static QString tpslPlanTypeOf(const OrderRequest &request);
    static bool isStopOrder(const OrderRequest &request);

    using Placement = BitgetOrderRest::Placement;
    // The body of the request's route in hedge form (one-way: "side" the
    // order's own, no "tradeSide", reduceOnly "YES" on a closing place-order).
    static Placement buildPlacement(const OrderRequest &request, const std::optional<BitgetSymbolMeta> &meta,
                                    const QString &clientOid, bool oneWay = false,
                                    std::optional<int> forceSizeScale = std::nullopt);
    // Whether a reduce-only market order covers the whole listed position of
    // its side (so "close-positions" closes exactly what was asked).
    static bool closesWholeListedPosition(const OrderAccount &account, const OrderRequest &request);

    // Where an order of the request is looked up by its "clientOid".
    static BitgetOrderRest::Lookup lookupOf(const OrderRequest &request);

    std::optional<BitgetSymbolMeta> metaOf(const OrderRequest &request) { return m_meta.resolve(request); }

private:
    QCoro::Task<OrderResult> closeWholePosition(OrderAccount account, OrderRequest request, QString requestId);
    // After an accepted order: the fast positions refresh and the optimistic
    // rows (bitget_optimistic_rows.cpp).
    static void handleSubmitSuccess(const OrderAccount &account, const QVariantMap &reply, const OrderRequest &request,
                                    const std::optional<BitgetSymbolMeta> &meta);

    BitgetSymbolMetaCache m_meta{true};
};
