#include "core/orders/contract/trade_platform_service.h"

#include "framework/app_error.h"
#include "core/net/web_socket_client.h"
#include "core/orders/service/order_ws_adapter_base.h"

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

QCoro::Task<> TradePlatformService::initUserBusinessWs(ApiCredentials, bool, QString)
{
    unsupported("initUserBusinessWs");
    co_return;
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

QCoro::Task<QList<KLineEntity>> TradePlatformService::fetchKline(KlineQuery)
{
    unsupported("fetchKline");
    co_return {};
}

QCoro::Task<QList<QVariantMap>> TradePlatformService::getMarketPrice()
{
    unsupported("getMarketPrice");
    co_return {};
}

QCoro::Task<std::optional<DepthBookModel>> TradePlatformService::getDepth(QString, QString, QString)
{
    unsupported("getDepth");
    co_return std::nullopt;
}

QVariantMap TradePlatformService::buildKlineSubscribe(const QString &, const QString &, const QString &) const
{
    unsupported("buildKlineSubscribe");
}

QVariantMap TradePlatformService::buildKlineUnsubscribe(const QString &, const QString &, const QString &) const
{
    unsupported("buildKlineUnsubscribe");
}

QVariantMap TradePlatformService::buildAggTradeSubscribe(const QString &, const QString &) const
{
    unsupported("buildAggTradeSubscribe");
}

QVariantMap TradePlatformService::buildAggTradeUnsubscribe(const QString &, const QString &) const
{
    unsupported("buildAggTradeUnsubscribe");
}

QCoro::Task<> TradePlatformService::sendKline(QVariantMap)
{
    unsupported("sendKline");
    co_return;
}

QCoro::Task<> TradePlatformService::sendFuturesKline(QVariantMap)
{
    unsupported("sendFuturesKline");
    co_return;
}

QCoro::Task<> TradePlatformService::connectKlineWs(std::function<QCoro::Task<>()>)
{
    unsupported("connectKlineWs");
    co_return;
}

QCoro::Task<> TradePlatformService::connectFuturesKlineWs(std::function<QCoro::Task<>()>)
{
    unsupported("connectFuturesKlineWs");
    co_return;
}

QCoro::Task<> TradePlatformService::connectMarketWs()
{
    unsupported("connectMarketWs");
    co_return;
}

QCoro::Task<> TradePlatformService::connectFuturesWs()
{
    unsupported("connectFuturesWs");
    co_return;
}

QCoro::Task<> TradePlatformService::closeKlineWs()
{
    unsupported("closeKlineWs");
    co_return;
}

QCoro::Task<> TradePlatformService::closeFuturesKlineWs()
{
    unsupported("closeFuturesKlineWs");
    co_return;
}

QCoro::Task<> TradePlatformService::closeSpotWs()
{
    unsupported("closeSpotWs");
    co_return;
}

QCoro::Task<> TradePlatformService::closeFuturesWs()
{
    unsupported("closeFuturesWs");
    co_return;
}

QCoro::Task<> TradePlatformService::depthSubscribe(QString, QString, QString)
{
    unsupported("depthSubscribe");
    co_return;
}

QCoro::Task<> TradePlatformService::depthUnsubscribe(QString, QString, QString)
{
    unsupported("depthUnsubscribe");
    co_return;
}

std::shared_ptr<WsStream> TradePlatformService::kLineStream() const
{
    unsupported("kLineStream");
}

std::shared_ptr<WsStream> TradePlatformService::futuresKlineStream() const
{
    unsupported("futuresKlineStream");
}

std::shared_ptr<WsStream> TradePlatformService::marketStream() const
{
    unsupported("marketStream");
}

std::shared_ptr<WsStream> TradePlatformService::futuresStream() const
{
    unsupported("futuresStream");
}

QCoro::Task<QList<QVariantMap>> TradePlatformService::getMarketPriceFutures()
{
    unsupported("getMarketPriceFutures");
    co_return {};
}

QVariant TradePlatformService::decodeUserFrame(const WsEvent &event) const
{
    return OrderWsAdapterBase::decodeWsPayload(event);
}

QCoro::Task<std::optional<double>> TradePlatformService::fetchSpotMaxAvailSize(ApiCredentials, QString, bool)
{
    co_return std::nullopt;
}
