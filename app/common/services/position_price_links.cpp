#include "common/services/position_price_links.h"

#include "common/framework/async.h"
#include "common/framework/service_locator.h"
#include "common/services/order/order_service.h"
#include "common/services/web_socket_stream_service.h"

void OrderServicePositionPriceUpdater::updatePositionPrice(const QString &symbol, double price,
                                                           const QString &exchange)
{
    if (OrderService *orders = ServiceLocator::instance().find<OrderService>())
        orders->updatePositionPrice(exchange, symbol, price);
}

std::optional<double> StreamServicePositionKlineFeed::getLastKlineClose(const QString &symbol) const
{
    const WebSocketStreamService *streams = ServiceLocator::instance().find<WebSocketStreamService>();
    return streams ? streams->getLastKlineClose(symbol) : std::nullopt;
}

void StreamServicePositionKlineFeed::subscribeKline(const QString &symbol)
{
    if (WebSocketStreamService *streams = ServiceLocator::instance().find<WebSocketStreamService>())
        runDetached(streams->subscribeKline(symbol));
}
