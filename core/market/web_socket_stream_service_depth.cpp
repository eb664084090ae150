// Order-book streams of the depth windows: held per market and symbol, sent
// whenever the socket of their market opens, on the candle socket of the
// market the home shows or on the other market's socket opened for them.

#include "core/market/frames/depth_frame_parser.h"
#include "core/market/frames/market_frame.h"
#include "core/market/web_socket_stream_service.h"
#include "core/net/web_socket_client.h"
#include "core/orders/contract/trade_platform_service.h"
#include "framework/app_error.h"
#include "framework/async.h"
#include "framework/debug_printer.h"

namespace {

bool isFuturesMarket(const QString &market)
{
    return market.trimmed().compare(QLatin1String("Futures"), Qt::CaseInsensitive) == 0;
}

QString marketName(bool futures)
{
    return futures ? QStringLiteral("Futures") : QStringLiteral("Spot");
}

} // namespace

QString WebSocketStreamService::depthStreamKey(const QString &symbol, bool futures)
{
    return marketName(futures) + u'|' + symbol.trimmed().toUpper();
}

int WebSocketStreamService::depthRefCount(const QString &symbol, const QString &market) const
{
    const DepthStream *stream = m_depthStreams.find(depthStreamKey(symbol, isFuturesMarket(market)));
    return stream ? stream->references : 0;
}

// Whether a frame sent now for this market reaches an open socket of ours.
bool WebSocketStreamService::depthSocketOpen(bool futures) const
{
    if (futures == isFuturesMode())
        return m_klineStreamReady;
    return m_depthSocketReady && m_depthSocketFutures == futures;
}

QCoro::Task<> WebSocketStreamService::subscribeDepth(QString settleAsset, QString symbol, QString market)
{
    const bool futures = isFuturesMarket(market);
    const QString key = depthStreamKey(symbol, futures);
    if (DepthStream *held = m_depthStreams.find(key)) {
        ++held->references;
        co_return;
    }
    const DepthStream stream{settleAsset.trimmed(), symbol.trimmed().toUpper(), futures, 1};
    m_depthStreams.insert(key, stream);
    if (depthSocketOpen(futures)) {
        co_await sendDepthFrame(true, stream);
        co_return;
    }
    // Held until its socket opens: opening it sends every held stream.
    if (futures == isFuturesMode())
        co_await connectKlineWsIfNeeded();
    else
        co_await openDepthSocket(futures);
}

QCoro::Task<> WebSocketStreamService::unsubscribeDepth(QString settleAsset, QString symbol, QString market)
{
    Q_UNUSED(settleAsset)
    const bool futures = isFuturesMarket(market);
    const QString key = depthStreamKey(symbol, futures);
    DepthStream *held = m_depthStreams.find(key);
    if (!held)
        co_return;
    if (--held->references > 0)
        co_return;
    const DepthStream stream = *held;
    m_depthStreams.remove(key);
    const std::weak_ptr<int> alive = m_alive;
    if (depthSocketOpen(futures))
        co_await sendDepthFrame(false, stream);
    if (alive.expired() || futures == isFuturesMode() || !m_depthSocketStarted || m_depthSocketFutures != futures)
        co_return;
    for (const DepthStream &other : m_depthStreams.values())
        if (other.futures == futures)
            co_return;
    // The last depth window of the other market closed: so does its socket.
    TradePlatformService *service = m_depthSocketService;
    resetDepthSocket();
    if (service)
        co_await ignoreFailure(futures ? service->closeFuturesKlineWs() : service->closeKlineWs());
}

// One frame on the market's candle socket, taking its turn there.
QCoro::Task<> WebSocketStreamService::sendDepthFrame(bool subscribe, DepthStream stream)
{
    const std::weak_ptr<int> alive = m_alive;
    TradePlatformService &service = stream.futures ? activeService() : resolveSpotKlineService();
    co_await (stream.futures ? m_futuresKlinePacer : m_spotKlinePacer).turn();
    if (alive.expired())
        co_return;
    const QString market = marketName(stream.futures);
    try {
        if (subscribe)
            co_await service.depthSubscribe(stream.settle, stream.symbol, market);
        else
            co_await service.depthUnsubscribe(stream.settle, stream.symbol, market);
    } catch (...) {
        // Kept: the socket's next opening sends it again.
        debugPrint(QStringLiteral("[WebSocketStreamService] depth %1 %2: %3")
                       .arg(stream.symbol, market, UnhandledErrors::describe(std::current_exception())));
    }
}

// Every held stream of one market, as its socket (re)opens.
QCoro::Task<> WebSocketStreamService::sendDepthStreams(bool futures)
{
    const std::weak_ptr<int> alive = m_alive;
    for (const QString &key : QList<QString>(m_depthStreams.keys())) {
        if (alive.expired() || !depthSocketOpen(futures))
            co_return;
        const DepthStream *stream = m_depthStreams.find(key);
        if (stream && stream->futures == futures)
            co_await sendDepthFrame(true, *stream);
    }
}

QCoro::Task<> WebSocketStreamService::openDepthSocket(bool futures)
{
    if (m_depthSocketStarted || m_closed || futures == isFuturesMode())
        co_return;
    m_depthSocketStarted = true;
    m_depthSocketFutures = futures;
    const std::weak_ptr<int> alive = m_alive;
    // After a reconnect of the client the held streams go again.
    auto onConnected = [this, alive, futures]() -> QCoro::Task<> {
        if (!alive.expired() && m_depthSocketReady && m_depthSocketFutures == futures)
            co_await sendDepthStreams(futures);
    };
    try {
        TradePlatformService &service = futures ? activeService() : resolveSpotKlineService();
        m_depthSocketService = &service;
        if (futures)
            co_await service.connectFuturesKlineWs(onConnected);
        else
            co_await service.connectKlineWs(onConnected);
        if (alive.expired() || !m_depthSocketStarted || m_depthSocketFutures != futures)
            co_return;
        const std::shared_ptr<WsStream> stream = futures ? service.futuresKlineStream() : service.kLineStream();
        if (!stream) {
            resetDepthSocket();
            co_return;
        }
        m_depthSocketSubscription = stream->listen([this, futures,
                                                    exchange = service.displayName()](const WsEvent &event) {
            if (event.kind != WsEvent::Kind::text && event.kind != WsEvent::Kind::binary)
                return; // the client reconnects by itself; onConnected sends again
            const MarketFrame frame = event.kind == WsEvent::Kind::binary ? MarketFrame::fromBytes(event.data)
                                                                          : MarketFrame::fromText(event.text.toUtf8());
            if (!frame.isValid())
                return;
            if (std::optional<DepthPayload> depth = DepthFrameParser::parse(frame, futures, {}, exchange))
                handleDepth(exchange, *depth);
        });
        m_depthSocketReady = true;
        co_await sendDepthStreams(futures);
    } catch (...) {
        if (!alive.expired() && m_depthSocketFutures == futures)
            resetDepthSocket();
    }
}

void WebSocketStreamService::resetDepthSocket()
{
    m_depthSocketSubscription.cancel();
    m_depthSocketStarted = false;
    m_depthSocketReady = false;
    m_depthSocketService = nullptr;
}

// The other market's socket for the depth windows that still want it.
void WebSocketStreamService::openDepthSocketIfWanted()
{
    const bool other = !isFuturesMode();
    for (const DepthStream &stream : m_depthStreams.values())
        if (stream.futures == other) {
            runDetached(openDepthSocket(other));
            return;
        }
}
