#pragma once

#include "core/exchange_kit/compact_json.h"
#include "exchanges/okx/orders/okx_order_adapter_base.h"

#include <utility>

// The OKX spot order adapter, REST only: market and limit orders (ioc/fok,
// quote-sized market buys as "tgtCcy" "quote_ccy") go to
// "/api/v5/trade/order", stop orders as trigger orders to
// "/api/v5/trade/order-algo". Sizes and prices are floored to the
// instrument's grid from the request's "symbolMeta" row, and an order below
// the minimum size or notional is refused before it is sent.
class OkxSpotAdapter final : public OkxOrderAdapterBase {
public:
    OkxSpotAdapter() : OkxOrderAdapterBase(false) {}

    QCoro::Task<OrderResult> submitOrder(OrderAccount account, OrderRequest request) override;

    // Stop orders become "oco" (extra "okxOrderKind" OCO: both legs),
    // "conditional" (CONDITIONAL or TPSL: one leg) or "trigger" orders.
    enum class AlgoKind { trigger, conditional, oco };
    static AlgoKind algoKindOf(const OrderRequest &request);
    // (take-profit, stop-loss) from the extras, swapped where the pair stands
    // the wrong way round for the order's kind and side.
    static std::pair<double, double> orderedTpSl(const OrderRequest &request);

    // The body of a spot order whose symbol is an instrument id.
    static OrderedJsonObject buildOrderArgs(const OrderRequest &request, const QString &requestId);
    // Floors size and prices to the "symbolMeta" row's steps; a refusal text
    // when the order is below the minimum size or notional.
    static std::optional<QString> applySymbolMeta(OrderRequest &request);

protected:
    // An accepted order shows at once as an optimistic open order.
    void onPlaced(const OrderAccount &account, const OrderRequest &request, const QVariantMap &reply,
                  bool algo) override;
};
