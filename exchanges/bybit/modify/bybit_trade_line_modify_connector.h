#pragma once

#include "core/orders/contract/order_account.h"
#include "core/orders/contract/order_request.h"
#include "core/orders/contract/order_result.h"
#include "exchanges/bybit/bybit_service.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

// The exchange and order-service operations Bybit's modification paths use.
// The base calls the order service and the Bybit connector; tests register
// a recording one in the service locator.
class BybitTradeLineConnector {
public:
    virtual ~BybitTradeLineConnector() = default;

    virtual QCoro::Task<OrderResult> submitOrderByAccountKey(QString accountKey, OrderRequest request);
    virtual QCoro::Task<OrderResult> submitOrder(OrderAccount account, OrderRequest request);
    // One futures order (the row's "strictCancelVerify" asks the connector
    // to confirm the final state before it answers).
    virtual QCoro::Task<OrderResult> cancelFuturesOrderByAccountKey(QString accountKey, QVariantMap row);
    // A spot order and, unless the row says otherwise, the rest of its group.
    virtual QCoro::Task<OrderResult> cancelSpotOrderByAccountKey(QString accountKey, QVariantMap row);
    // POST /v5/order/amend of a spot order: {"success", "message", ...}.
    virtual QCoro::Task<QVariantMap> amendSpotOrder(SecretText apiKey, SecretText apiSecret, QVariantMap row,
                                                    ByBitService::SpotAmend amend);
    // The account's spot lists, refreshed without waiting.
    virtual void refreshSpotOrders(QString accountKey, QVariantMap account);
    virtual void scheduleFuturesOpenOrdersRefresh(QString accountKey, bool allowEmptyOpenOrders);

    // The registered connector, else the base.
    static BybitTradeLineConnector &registered();
};
