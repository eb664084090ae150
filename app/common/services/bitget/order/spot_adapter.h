#pragma once

#include "common/services/bitget/order/bitget_order_rest.h"
#include "common/services/order/order_platform_adapter.h"

#include <QString>
#include <QVariantMap>

// The Bitget spot order adapter: orders over signed REST version 2
// ("/api/v2/spot/trade/place-order", trigger orders "place-plan-order"), each
// with a "clientOid". As for futures, a post whose outcome is unknown is never
// sent again: the order is looked up by its "clientOid"
// ("/api/v2/spot/trade/orderInfo") and otherwise reported as
// "order-outcome-unknown".
class BitgetSpotAdapter final : public OrderPlatformAdapter {
public:
    QString platform() const override;

    QCoro::Task<OrderResult> submitOrder(OrderAccount account, OrderRequest request) override;
    QCoro::Task<QVariantMap> cancelOrderByContext(OrderAccount account, QVariantMap row,
                                                  TradePlatformService &service) override;

    // The body of place-order (place-plan-order with a trigger). A market buy
    // is sized in the quote coin: a base quantity is converted at the
    // reference price.
    static QVariantMap buildOrderBody(const OrderRequest &request, const QString &clientOid);
    static QString orderPath(const OrderRequest &request);
    static BitgetOrderRest::Lookup lookupOf(const OrderRequest &request);
};
