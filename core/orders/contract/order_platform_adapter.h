#pragma once

#include "core/orders/contract/order_account.h"
#include "core/orders/contract/order_enums.h"
#include "core/orders/contract/order_request.h"
#include "core/orders/contract/order_result.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

class TradePlatformService;

// An amount as an adapter puts it on the wire, in the unit it counts.
struct SentAmount {
    double value = 0;
    OrderQuantityUnit unit = OrderQuantityUnit::base;
};

// The order adapter of one exchange and market: places and cancels orders.
// One instance per exchange and market is registered in the order service.
class OrderPlatformAdapter {
public:
    virtual ~OrderPlatformAdapter() = default;

    // The exchange's display name, as the platform table (TradePlatform) spells it.
    virtual QString platform() const = 0;

    // Places the order. Exchange rejections are results, not exceptions; an
    // exception that escapes is turned into a result by the order service.
    virtual QCoro::Task<OrderResult> submitOrder(OrderAccount account, OrderRequest request) = 0;

    // Cancels the order that `row` describes; the reply holds at least
    // "success" (bool) and "message" (text).
    virtual QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                          TradePlatformService &service) = 0;

    // The amount the order went out with, given its result, when the adapter
    // sends another one than the prepared base quantity (a market buy sent as
    // its quote amount); none by default.
    virtual std::optional<SentAmount> amountSent(const OrderRequest &request, const OrderResult &result);

    // Prepares what the adapter caches before an order (rules, leverage, the
    // order socket). By default it only warms the connection up.
    virtual QCoro::Task<> preloadOrderContext(OrderAccount account, std::optional<double> leverage,
                                              OrderMarketType market, QString symbol);

    // Opens (and authenticates) the order connection; returns its key. By
    // default there is none.
    virtual QCoro::Task<std::optional<QString>> warmupConnection(OrderAccount account, OrderMarketType market);
};
