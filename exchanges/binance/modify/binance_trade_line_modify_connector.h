#pragma once

#include "core/orders/contract/order_account.h"
#include "core/orders/contract/order_request.h"
#include "core/orders/contract/order_result.h"
#include "exchanges/binance/orders/binance_futures_adapter.h"
#include "exchanges/binance/orders/binance_spot_adapter.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <optional>

// The exchange and order-service operations Binance's modification paths
// use. The base calls the order service and the Binance connector; tests
// register a recording one in the service locator.
class BinanceTradeLineConnector {
public:
    virtual ~BinanceTradeLineConnector() = default;

    virtual QCoro::Task<OrderResult> submitOrderByAccountKey(QString accountKey, OrderRequest request);
    virtual QCoro::Task<OrderResult> cancelFuturesOrderByAccountKey(QString accountKey, QVariantMap row);
    // DELETE /api/v3/orderList by list id, else by list client id: {"success", "message"}.
    virtual QCoro::Task<QVariantMap> cancelSpotOrderList(OrderAccount account, QString symbol,
                                                         std::optional<QString> orderListId,
                                                         std::optional<QString> listClientOrderId);
    // "order.modify" on the futures order socket; "binance-futures-adapter-missing"
    // when no Binance futures adapter is registered.
    virtual QCoro::Task<OrderResult> modifyFuturesLimitOrderByWs(OrderAccount account,
                                                                 BinanceFuturesAdapter::LimitChange change);
    // "order.cancelReplace" on the spot order socket; "binance-spot-adapter-missing" likewise.
    virtual QCoro::Task<OrderResult> cancelReplaceSpotLimitOrderByWs(OrderAccount account,
                                                                     BinanceSpotAdapter::LimitMove move);
    // Brings the account's open orders in line with the exchange after an
    // amend whose outcome the user must see (started, not awaited).
    virtual void refreshOpenOrders(QString accountKey, QVariantMap account, bool futures);

    // The registered connector, else the base.
    static BinanceTradeLineConnector &registered();
};
