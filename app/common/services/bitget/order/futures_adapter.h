#pragma once

#include "common/services/bitget/order/bitget_order_rest.h"
#include "common/services/order/order_platform_adapter.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// The Bitget futures (mix) order adapter: orders over signed REST version 2
// ("/api/v2/mix/order/place-order", trigger orders "place-plan-order"),
// every post stamped by BitgetTimeSync. Every order carries a "clientOid".
//
// A post whose outcome is unknown (no reply, a dropped connection, a 5xx, or a
// duplicate-client-id refusal) is never sent again: the order is looked up by
// its "clientOid" ("/api/v2/mix/order/detail") and otherwise reported as
// "order-outcome-unknown". Only a definite refusal leads to a re-post: "40774"
// (the account holds one-way positions) once without "tradeSide".
class BitgetFuturesAdapter final : public OrderPlatformAdapter {
public:
    QString platform() const override;

    QCoro::Task<OrderResult> submitOrder(OrderAccount account, OrderRequest request) override;
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                  TradePlatformService &service) override;

    // "USDT-FUTURES" → "USDT", "USDC-FUTURES" → "USDC", coin-margined → the
    // symbol's base coin ("BTCUSD" → "BTC").
    static QString marginCoinOf(const QString &productType, const QString &symbol);
    // The hedge-mode body of place-order (or place-plan-order with a trigger).
    static QVariantMap buildOrderBody(const OrderRequest &request, const QString &clientOid);
    // The same order for an account in one-way mode: no "tradeSide", "side"
    // the order's own, reduceOnly "YES" for a closing order.
    static QVariantMap toOneWayBody(QVariantMap body, const OrderRequest &request);
    // `value` floored to the step's grid; a value within a billionth of a
    // step of a multiple counts as on it (0.3 / 0.1 is not 2.9999…).
    static double floorToStep(double value, double step);
    // The step's decimals (0.001 → 3; at most 12).
    static int decimalsOf(double step);
    // The order size on the contract's grid ("symbolMeta" in the request's
    // extra: "sizeMultiplier" and "minTradeNum", else "stepSize"/"minQty");
    // none when it floors to nothing or below the minimum.
    static std::optional<QString> quantizeSize(double quantity, const QVariantMap &meta);
    static QString orderPath(const OrderRequest &request);
    static QString sideText(OrderSide side);

    // Where an order of the request is looked up by its "clientOid".
    static BitgetOrderRest::Lookup lookupOf(const OrderRequest &request);
};
