#include "exchanges/bybit/modify/bybit_trade_line_modify_connector.h"

#include "core/i18n/translation.h"
#include "core/orders/service/order_service.h"
#include "framework/async.h"
#include "framework/service_locator.h"

QCoro::Task<OrderResult> BybitTradeLineConnector::submitOrderByAccountKey(QString accountKey, OrderRequest request)
{
    co_return co_await OrderService::to().submitOrderByAccountKey(std::move(accountKey), std::move(request));
}

QCoro::Task<OrderResult> BybitTradeLineConnector::submitOrder(OrderAccount account, OrderRequest request)
{
    co_return co_await OrderService::to().submitOrder(std::move(account), std::move(request));
}

QCoro::Task<OrderResult> BybitTradeLineConnector::cancelFuturesOrderByAccountKey(QString accountKey, QVariantMap row)
{
    co_return co_await OrderService::to().cancelFuturesOrderByAccountKey(std::move(accountKey), std::move(row));
}

QCoro::Task<OrderResult> BybitTradeLineConnector::cancelSpotOrderByAccountKey(QString accountKey, QVariantMap row)
{
    co_return co_await OrderService::to().cancelSpotOrderByAccountKey(std::move(accountKey), std::move(row));
}

QCoro::Task<QVariantMap> BybitTradeLineConnector::amendSpotOrder(SecretText apiKey, SecretText apiSecret,
                                                                 QVariantMap row, ByBitService::SpotAmend amend)
{
    ByBitService *bybit = ServiceLocator::instance().find<ByBitService>();
    if (!bybit)
        co_return QVariantMap{{QStringLiteral("success"), false},
                              {QStringLiteral("message"), i18n(QStringLiteral("modify_order_failed"))}};
    co_return co_await bybit->amendSpotOrderByMap(std::move(apiKey), std::move(apiSecret), std::move(row), amend);
}

void BybitTradeLineConnector::refreshSpotOrders(QString accountKey, QVariantMap account)
{
    OrderService &service = OrderService::to();
    OrderService::RefreshOptions options;
    options.allowEmptyOpenOrders = true;
    options.includeHistory = false;
    options.bypassGlobalLimiter = true;
    runDetached(
        service.refresher().refreshOrdersForAccount(service.toOrderAccount(accountKey, account), false, options));
}

void BybitTradeLineConnector::scheduleFuturesOpenOrdersRefresh(QString accountKey, bool allowEmptyOpenOrders)
{
    OrderService::to().refresher().scheduleFuturesOpenOrdersRefresh(accountKey, allowEmptyOpenOrders);
}

BybitTradeLineConnector &BybitTradeLineConnector::registered()
{
    if (BybitTradeLineConnector *connector = ServiceLocator::instance().find<BybitTradeLineConnector>())
        return *connector;
    static BybitTradeLineConnector base;
    return base;
}
