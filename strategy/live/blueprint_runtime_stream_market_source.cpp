#include "strategy/live/blueprint_runtime_stream_market_source.h"

#include "core/market/stream_service.h"
#include "core/market/web_socket_stream_service.h"
#include "core/net/trade_platform.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/storage/config_service.h"
#include "framework/service_locator.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <algorithm>
#include <cmath>

namespace {

QString marketLabel(OrderMarketType type)
{
    return type == OrderMarketType::spot ? QStringLiteral("Spot") : QStringLiteral("Futures");
}

// True when the streamed data of the terminal is that of the context's
// exchange and market.
bool streamsServe(const BlueprintRuntimeGatewayContext &context)
{
    const ConfigService *config = ServiceLocator::instance().find<ConfigService>();
    if (!config)
        return false;
    return TradePlatform::normalizePlatformName(config->defaultDataSource())
                   .compare(TradePlatform::normalizePlatformName(context.platform), Qt::CaseInsensitive)
               == 0
           && StreamService::normalizeMarketMode(config->marketMode()) == marketLabel(context.marketType);
}

std::optional<double> positive(std::optional<double> value)
{
    return value && *value > 0.0 && std::isfinite(*value) ? value : std::nullopt;
}

} // namespace

std::optional<double> BlueprintRuntimeStreamMarketSource::cachedPrice(const BlueprintRuntimeGatewayContext &context,
                                                                      const QString &symbol)
{
    const QString wanted = BlueprintRuntimeValues::normalizeSymbol(symbol);
    if (wanted.isEmpty() || !streamsServe(context))
        return std::nullopt;
    if (const StreamService *streams = ServiceLocator::instance().find<StreamService>()) {
        for (const SymbolModel &row : streams->symbolList()) {
            if (BlueprintRuntimeValues::normalizeSymbol(row.symbol) == wanted) {
                if (const auto price = positive(row.latestPrice))
                    return price;
            }
        }
    }
    if (const WebSocketStreamService *sockets = ServiceLocator::instance().find<WebSocketStreamService>())
        return positive(sockets->getLastKlineClose(wanted));
    return std::nullopt;
}

QCoro::Task<QList<KLineEntity>> BlueprintRuntimeStreamMarketSource::fetchCandles(BlueprintRuntimeGatewayContext context,
                                                                                 QString symbol, QString interval,
                                                                                 int count)
{
    // The mount's own exchange; a missing service throws to the caller.
    TradePlatformService &exchange = ServiceLocator::instance().get<TradePlatformService>(
        TradePlatform::normalizePlatformName(context.platform));
    TradePlatformService::KlineQuery query;
    query.symbol = BlueprintRuntimeValues::normalizeSymbol(symbol);
    query.interval = interval;
    query.count = std::clamp(count, 1, BlueprintRuntimeGatewaySnapshots::kMaxCandles);
    query.extra = context.contractMode;
    query.market = marketLabel(context.marketType);
    co_return co_await exchange.fetchKline(query);
}
