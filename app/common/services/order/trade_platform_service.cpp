#include "common/services/order/trade_platform_service.h"

#include "common/framework/app_error.h"

void TradePlatformService::unsupported(const char *operation) const
{
    throw AppError(QStringLiteral("%1 does not support %2").arg(displayName(), QLatin1String(operation)));
}

QCoro::Task<QList<QVariantMap>> TradePlatformService::fetchSpotOpenOrders(ApiCredentials)
{
    unsupported("fetchSpotOpenOrders");
    co_return {};
}

QCoro::Task<QList<QVariantMap>> TradePlatformService::fetchSpotOrderHistory(ApiCredentials)
{
    unsupported("fetchSpotOrderHistory");
    co_return {};
}

QCoro::Task<QList<QVariantMap>> TradePlatformService::fetchSpotTradeHistory(ApiCredentials)
{
    unsupported("fetchSpotTradeHistory");
    co_return {};
}

QCoro::Task<QList<QVariantMap>> TradePlatformService::fetchFuturesPositions(ApiCredentials)
{
    unsupported("fetchFuturesPositions");
    co_return {};
}

QCoro::Task<QList<QVariantMap>> TradePlatformService::fetchFuturesOpenOrders(ApiCredentials)
{
    unsupported("fetchFuturesOpenOrders");
    co_return {};
}

QCoro::Task<QList<QVariantMap>> TradePlatformService::fetchFuturesOrderHistory(ApiCredentials)
{
    unsupported("fetchFuturesOrderHistory");
    co_return {};
}

QCoro::Task<QList<QVariantMap>> TradePlatformService::fetchFuturesPositionHistory(ApiCredentials)
{
    unsupported("fetchFuturesPositionHistory");
    co_return {};
}

void TradePlatformService::handleUserWsEvent(const QString &, const QVariant &, bool)
{
    unsupported("handleUserWsEvent");
}

QCoro::Task<QVariantMap> TradePlatformService::verifyApiKey(SecretText, SecretText, SecretText)
{
    unsupported("verifyApiKey");
    co_return {};
}

QCoro::Task<QVariantMap> TradePlatformService::verifyApiPermissions(ApiCredentials)
{
    unsupported("verifyApiPermissions");
    co_return {};
}

QCoro::Task<bool> TradePlatformService::loginHandle(QVariantMap)
{
    unsupported("loginHandle");
    co_return {};
}

QCoro::Task<std::optional<QString>> TradePlatformService::createUserListenKey(SecretText, bool)
{
    unsupported("createUserListenKey");
    co_return {};
}

QCoro::Task<> TradePlatformService::keepAliveUserListenKey(SecretText, bool, QString)
{
    unsupported("keepAliveUserListenKey");
    co_return;
}

QString TradePlatformService::buildUserWsUrl(bool, const QString &) const
{
    unsupported("buildUserWsUrl");
}

QString TradePlatformService::buildUserWsKey(const QString &, bool) const
{
    unsupported("buildUserWsKey");
}

QCoro::Task<> TradePlatformService::initUserWs(ApiCredentials, bool, QString)
{
    unsupported("initUserWs");
    co_return;
}

QCoro::Task<> TradePlatformService::requestUserBalance(ApiCredentials, bool, QString)
{
    unsupported("requestUserBalance");
    co_return;
}

QCoro::Task<QList<QVariantMap>> TradePlatformService::fetchUserBalanceList(ApiCredentials, bool)
{
    unsupported("fetchUserBalanceList");
    co_return {};
}

QList<QVariantMap> TradePlatformService::parseUserBalanceList(const QVariant &) const
{
    unsupported("parseUserBalanceList");
}

QString TradePlatformService::getContractTagText(const QString &) const
{
    unsupported("getContractTagText");
}

QString TradePlatformService::buildContractTag(const QString &) const
{
    unsupported("buildContractTag");
}
