#include "core/orders/contract/market_data_service.h"

#include "core/net/web_socket_client.h"
#include "framework/app_error.h"

void MarketDataService::unsupported(const char *operation) const
{
    throw AppError(QStringLiteral("%1 does not support %2").arg(displayName(), QLatin1String(operation)));
}

QString MarketDataService::getContractTagText(const QString &) const
{
    unsupported("getContractTagText");
}

QString MarketDataService::buildContractTag(const QString &) const
{
    unsupported("buildContractTag");
}

QCoro::Task<QList<KLineEntity>> MarketDataService::fetchKline(KlineQuery)
{
    unsupported("fetchKline");
    co_return {};
}

QCoro::Task<QList<QVariantMap>> MarketDataService::getMarketPrice()
{
    unsupported("getMarketPrice");
    co_return {};
}

QCoro::Task<std::optional<DepthBookModel>> MarketDataService::getDepth(QString, QString, QString)
{
    unsupported("getDepth");
    co_return std::nullopt;
}

QVariantMap MarketDataService::buildKlineSubscribe(const QString &, const QString &, const QString &) const
{
    unsupported("buildKlineSubscribe");
}

QVariantMap MarketDataService::buildKlineUnsubscribe(const QString &, const QString &, const QString &) const
{
    unsupported("buildKlineUnsubscribe");
}

QVariantMap MarketDataService::buildAggTradeSubscribe(const QString &, const QString &) const
{
    unsupported("buildAggTradeSubscribe");
}

QVariantMap MarketDataService::buildAggTradeUnsubscribe(const QString &, const QString &) const
{
    unsupported("buildAggTradeUnsubscribe");
}

QCoro::Task<> MarketDataService::sendKline(QVariantMap)
{
    unsupported("sendKline");
    co_return;
}

QCoro::Task<> MarketDataService::sendFuturesKline(QVariantMap)
{
    unsupported("sendFuturesKline");
    co_return;
}

QCoro::Task<> MarketDataService::connectKlineWs(std::function<QCoro::Task<>()>)
{
    unsupported("connectKlineWs");
    co_return;
}

QCoro::Task<> MarketDataService::connectFuturesKlineWs(std::function<QCoro::Task<>()>)
{
    unsupported("connectFuturesKlineWs");
    co_return;
}

QCoro::Task<> MarketDataService::connectMarketWs()
{
    unsupported("connectMarketWs");
    co_return;
}

QCoro::Task<> MarketDataService::connectFuturesWs()
{
    unsupported("connectFuturesWs");
    co_return;
}

QCoro::Task<> MarketDataService::closeKlineWs()
{
    unsupported("closeKlineWs");
    co_return;
}

QCoro::Task<> MarketDataService::closeFuturesKlineWs()
{
    unsupported("closeFuturesKlineWs");
    co_return;
}

QCoro::Task<> MarketDataService::closeSpotWs()
{
    unsupported("closeSpotWs");
    co_return;
}

QCoro::Task<> MarketDataService::closeFuturesWs()
{
    unsupported("closeFuturesWs");
    co_return;
}

QCoro::Task<> MarketDataService::depthSubscribe(QString, QString, QString)
{
    unsupported("depthSubscribe");
    co_return;
}

QCoro::Task<> MarketDataService::depthUnsubscribe(QString, QString, QString)
{
    unsupported("depthUnsubscribe");
    co_return;
}

std::shared_ptr<WsStream> MarketDataService::kLineStream() const
{
    unsupported("kLineStream");
}

std::shared_ptr<WsStream> MarketDataService::futuresKlineStream() const
{
    unsupported("futuresKlineStream");
}

std::shared_ptr<WsStream> MarketDataService::marketStream() const
{
    unsupported("marketStream");
}

std::shared_ptr<WsStream> MarketDataService::futuresStream() const
{
    unsupported("futuresStream");
}

QCoro::Task<QList<QVariantMap>> MarketDataService::getMarketPriceFutures()
{
    unsupported("getMarketPriceFutures");
    co_return {};
}

QCoro::Task<std::optional<QVariantMap>> MarketDataService::fetchFuturesSymbolMeta(QString)
{
    co_return std::nullopt;
}
