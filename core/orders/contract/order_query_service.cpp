#include "core/orders/contract/order_query_service.h"

#include "framework/app_error.h"

void OrderQueryService::unsupported(const char *operation) const
{
    throw AppError(QStringLiteral("%1 does not support %2").arg(displayName(), QLatin1String(operation)));
}

QCoro::Task<QList<QVariantMap>> OrderQueryService::fetchSpotOpenOrders(ApiCredentials)
{
    unsupported("fetchSpotOpenOrders");
    co_return {};
}

QCoro::Task<QList<QVariantMap>> OrderQueryService::fetchSpotOrderHistory(ApiCredentials)
{
    unsupported("fetchSpotOrderHistory");
    co_return {};
}

QCoro::Task<QList<QVariantMap>> OrderQueryService::fetchSpotTradeHistory(ApiCredentials)
{
    unsupported("fetchSpotTradeHistory");
    co_return {};
}

QCoro::Task<QList<QVariantMap>> OrderQueryService::fetchFuturesPositions(ApiCredentials)
{
    unsupported("fetchFuturesPositions");
    co_return {};
}

QCoro::Task<QList<QVariantMap>> OrderQueryService::fetchFuturesOpenOrders(ApiCredentials)
{
    unsupported("fetchFuturesOpenOrders");
    co_return {};
}

QCoro::Task<QList<QVariantMap>> OrderQueryService::fetchFuturesOrderHistory(ApiCredentials)
{
    unsupported("fetchFuturesOrderHistory");
    co_return {};
}

QCoro::Task<QList<QVariantMap>> OrderQueryService::fetchFuturesPositionHistory(ApiCredentials)
{
    unsupported("fetchFuturesPositionHistory");
    co_return {};
}

QCoro::Task<std::optional<double>> OrderQueryService::fetchSpotMaxAvailSize(ApiCredentials, QString, bool)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<double>> OrderQueryService::fetchFuturesSymbolLeverage(ApiCredentials, QString, QString)
{
    co_return std::nullopt;
}
