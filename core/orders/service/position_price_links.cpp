#include "core/orders/service/position_price_links.h"

#include "core/market/web_socket_stream_service.h"
#include "core/orders/service/order_service.h"
#include "framework/async.h"
#include "framework/service_locator.h"

void OrderServicePositionPriceUpdater::updatePositionPrice(const QString &symbol, double price, const QString &exchange)
{
    if (OrderService *orders = ServiceLocator::instance().find<OrderService>())
        orders->updatePositionPrice(exchange, symbol, price);
}

StreamServicePositionKlineFeed::StreamServicePositionKlineFeed()
{
    const WebSocketStreamService *streams = ServiceLocator::instance().find<WebSocketStreamService>();
    if (!streams)
        return;
    m_symbolsReleased = streams->symbolKlinesReleased().listen([](const QString &symbol) {
        if (OrderService *orders = ServiceLocator::instance().find<OrderService>())
            orders->keepPositionsPriced(symbol);
    });
    m_subscriptionsReset = streams->klineSubscriptionReset().listen([](const int &) {
        if (OrderService *orders = ServiceLocator::instance().find<OrderService>())
            orders->resubscribePositionPricing();
    });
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

int StreamServicePositionKlineFeed::klineReferences(const QString &symbol) const
{
    const WebSocketStreamService *streams = ServiceLocator::instance().find<WebSocketStreamService>();
    return streams ? streams->symbolKlineReferences(symbol) : 0;
}

void StreamServicePositionKlineFeed::unsubscribeKline(const QString &symbol)
{
    if (WebSocketStreamService *streams = ServiceLocator::instance().find<WebSocketStreamService>())
        runDetached(streams->unsubscribeKline(QStringLiteral("15m"), symbol));
}
