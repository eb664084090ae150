#include "core/market/web_socket_stream_service.h"

#include "core/market/chart_window_model.h"
#include "core/market/frames/ticker_frame_parser.h"
#include "core/market/stream_service.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_client.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/shell/home_presentation_bridge_service.h"
#include "core/storage/config_service.h"
#include "framework/async.h"
#include "framework/clock.h"

using namespace std::chrono_literals;

namespace {

constexpr auto kTickerFlushDelay = 1000ms;
constexpr auto kMarketFallbackPeriod = 2000ms;
constexpr auto kKlineFallbackPeriod = 3000ms;
constexpr qint64 kTickerAliveMs = 5000;
constexpr qint64 kKlineSocketAliveMs = 8000;

} // namespace

WebSocketStreamService::WebSocketStreamService() = default;

WebSocketStreamService::~WebSocketStreamService() = default;

qint64 WebSocketStreamService::now()
{
    return Clock::current().nowMs();
}

QString WebSocketStreamService::marketMode() const
{
    auto *config = ServiceLocator::instance().find<ConfigService>();
    return config ? config->marketMode() : QStringLiteral("Futures");
}

QString WebSocketStreamService::dataSource() const
{
    auto *config = ServiceLocator::instance().find<ConfigService>();
    return config ? config->defaultDataSource() : QStringLiteral("Binance");
}

bool WebSocketStreamService::isFuturesMode() const
{
    return marketMode() == QLatin1String("Futures");
}

TradePlatformService &WebSocketStreamService::activeService()
{
    return TradePlatform::getTradePlatformService();
}

// The registered exchange services, in the order Binance, ByBit, Bitget, OKX, HTX.
QList<TradePlatformService *> WebSocketStreamService::registeredServices()
{
    QList<TradePlatformService *> services;
    for (const char *name : {"Binance", "ByBit", "Bitget", "OKX", "HTX"})
        if (auto *service = ServiceLocator::instance().find<TradePlatformService>(QLatin1String(name)))
            services.append(service);
    return services;
}

bool WebSocketStreamService::isPlatform(const TradePlatformService &service, const char *name)
{
    return TradePlatform::normalizePlatformName(service.displayName()) == QLatin1String(name);
}

// ---- Start-up and shutdown ----------------------------------------------

QCoro::Task<> WebSocketStreamService::initInBackground()
{
    if (m_started)
        co_return;
    m_started = true;
    ConfigService &config = ConfigService::to();
    // Watchers react to changes only; the values present now cause no call.
    m_settingWatchers << config.symbolListReady.listen([this](const bool &ready) {
        if (ready)
            runDetached(connectMarketWsIfNeeded());
    });
    runDetached(connectMarketWsIfNeeded());
    m_settingWatchers << config.defaultDataSource.listen(
        [this](const QString &) { runDetached(handleMarketSettingChanged()); });
    m_settingWatchers << config.marketMode.listen(
        [this](const QString &) { runDetached(handleMarketSettingChanged()); });
    runDetached(connectKlineWsIfNeeded());
}

void WebSocketStreamService::onClose()
{
    m_closed = true;
    stopBinanceFuturesFallbackTimers();
    m_settingWatchers.clear();
    m_spotTickerSubscription.cancel();
    m_futuresTickerSubscription.cancel();
    m_spotKlineSubscription.cancel();
    m_futuresKlineSubscription.cancel();
    m_klineStreamReady = false;
    resetDepthSocket();
    m_depthStreams.clear();
    m_tickerFlushTimer.cancel();
    m_klineReconnectTimer.cancel();
    m_klineFlushTimer.cancel();
    m_depthFlushTimer.cancel();
    m_klineWatchdogTimer.cancel();
    m_klineStreams.clear();
    m_lastWindowUiAtMs.clear();
    m_lastKlineSubscribeAtMs.clear();
    m_lastSpotSnapshotRepairAtMs.clear();
    m_lastKlineSocketAtMs = 0;
    m_lastTickerAtMs = 0;
    m_lastKlineHardReconnectAtMs = 0;
    m_alive = std::make_shared<int>(0); // coroutines still waiting stop at their next step
}

// ---- Ticker socket -------------------------------------------------------

QCoro::Task<> WebSocketStreamService::connectMarketWsIfNeeded()
{
    if (m_marketWsStarted || m_closed)
        co_return;
    m_marketWsStarted = true;
    ensureBinanceFuturesFallbackTimers();
    const std::weak_ptr<int> alive = m_alive;
    try {
        TradePlatformService &service = activeService();
        const bool futures = isFuturesMode();
        if (futures)
            co_await service.connectFuturesWs();
        else
            co_await service.connectMarketWs();
        if (alive.expired())
            co_return;
        Subscription &slot = futures ? m_futuresTickerSubscription : m_spotTickerSubscription;
        slot.cancel();
        if (const std::shared_ptr<WsStream> stream = futures ? service.futuresStream() : service.marketStream()) {
            slot = stream->listen([this](const WsEvent &event) {
                if (event.isFrame())
                    handleTickerMessage(event); // errors on the ticker stream are ignored
            });
        }
    } catch (...) {
        // An unsupported data source or a failed connect: the next trigger tries again.
        if (!alive.expired())
            m_marketWsStarted = false;
    }
}

void WebSocketStreamService::handleTickerMessage(const WsEvent &event)
{
    const QVariant raw = event.kind == WsEvent::Kind::binary ? QVariant(event.data) : QVariant(event.text);
    const QList<SymbolTickerPayload> payloads = TickerFrameParser::parse(raw);
    if (payloads.isEmpty())
        return;
    m_lastTickerAtMs = now();
    for (const SymbolTickerPayload &payload : payloads)
        m_pendingTickers.insert(payload.symbol, payload);
    scheduleSpotFlush();
}

void WebSocketStreamService::scheduleSpotFlush()
{
    if (m_tickerFlushTimer.isActive())
        return;
    m_tickerFlushTimer.startSingleShot(kTickerFlushDelay, [this] {
        if (m_pendingTickers.isEmpty())
            return;
        const QList<SymbolTickerPayload> payloads = m_pendingTickers.takeValues();
        if (auto *streams = ServiceLocator::instance().find<StreamService>())
            streams->upsertMarketTickers(payloads);
    });
}

QCoro::Task<> WebSocketStreamService::disconnectMarketWs()
{
    m_spotTickerSubscription.cancel();
    m_futuresTickerSubscription.cancel();
    m_marketWsStarted = false;
    m_lastTickerAtMs = 0;
    stopBinanceFuturesFallbackTimers();
    // Buffered tickers and a pending flush stay: they are still delivered.
    for (TradePlatformService *service : registeredServices()) {
        co_await ignoreFailure(service->closeSpotWs());
        co_await ignoreFailure(service->closeFuturesWs());
    }
}

// A change of market mode or data source: reopen both sockets for it and let
// the home page rebuild its tiles.
QCoro::Task<> WebSocketStreamService::handleMarketSettingChanged()
{
    const std::weak_ptr<int> alive = m_alive;
    resetKlineSubscriptionState();
    co_await disconnectMarketWs();
    if (alive.expired())
        co_return;
    co_await disconnectKlineWs();
    if (alive.expired())
        co_return;
    co_await connectMarketWsIfNeeded();
    if (alive.expired())
        co_return;
    co_await connectKlineWsIfNeeded();
    if (alive.expired())
        co_return;
    if (auto *bridge = ServiceLocator::instance().find<HomePresentationBridgeService>())
        bridge->resetChartsForMode();
}

QCoro::Task<> WebSocketStreamService::switchMarketModeWs()
{
    const std::weak_ptr<int> alive = m_alive;
    co_await disconnectMarketWs();
    if (alive.expired())
        co_return;
    co_await disconnectKlineWs();
    if (alive.expired())
        co_return;
    if (ConfigService::to().symbolListReady())
        co_await connectMarketWsIfNeeded();
    if (alive.expired())
        co_return;
    co_await connectKlineWsIfNeeded();
}

void WebSocketStreamService::resetKlineSubscriptionState()
{
    m_klineRefCounts.clear();
    m_pendingKlineStreams.clear();
    m_aggTradeRefCounts.clear();
    m_lastAggTradeAtMs.clear();
    m_lastKlineSubscribeAtMs.clear();
    m_firstPacketResubscribed.clear();
    m_lastWindowUiAtMs.clear();
    m_lastSpotSnapshotRepairAtMs.clear();
    m_lastKlineClose.clear();
    // Candles waiting for their flush still go out.
    m_klineStreams.forEach([](KlineStreamTable::Stream &stream) {
        stream.lastKlineAtMs = 0;
        stream.staleResubscribes = 0;
        stream.lastRealtime.reset();
        stream.realtimeFromTrades = false;
    });
    m_lastKlineSocketAtMs = 0;
    m_lastKlineHardReconnectAtMs = 0;
    ++m_klineSubscriptionGeneration;
    stopKlineWatchdogIfIdle();
    m_klineSubscriptionReset.publish(static_cast<int>(m_klineSubscriptionGeneration));
}

// ---- Binance futures REST fallback ----------------------------------------

bool WebSocketStreamService::isBinanceFuturesActive() const
{
    return marketMode() == QLatin1String("Futures") && dataSource() == QLatin1String("Binance");
}

bool WebSocketStreamService::areBinanceFuturesFallbackTimersRunning() const
{
    return m_binanceFuturesMarketFallbackTimer.isActive() && m_binanceFuturesKlineFallbackTimer.isActive();
}

void WebSocketStreamService::ensureBinanceFuturesFallbackTimers()
{
    if (!isBinanceFuturesActive()) {
        stopBinanceFuturesFallbackTimers();
        return;
    }
    if (!m_binanceFuturesMarketFallbackTimer.isActive())
        m_binanceFuturesMarketFallbackTimer.startPeriodic(kMarketFallbackPeriod,
                                                          [this] { runDetached(tickBinanceFuturesMarketFallback()); });
    if (!m_binanceFuturesKlineFallbackTimer.isActive())
        m_binanceFuturesKlineFallbackTimer.startPeriodic(kKlineFallbackPeriod,
                                                         [this] { runDetached(tickBinanceFuturesKlineFallback()); });
}

void WebSocketStreamService::stopBinanceFuturesFallbackTimers()
{
    m_binanceFuturesMarketFallbackTimer.cancel();
    m_binanceFuturesKlineFallbackTimer.cancel();
    m_binanceFuturesMarketFallbackBusy = false;
    m_binanceFuturesKlineFallbackBusy = false;
}

// One pass of a fallback at a time; a failure waits for the next tick.
QCoro::Task<> WebSocketStreamService::runFallbackPass(bool *busy, QCoro::Task<> pass)
{
    const std::weak_ptr<int> alive = m_alive;
    *busy = true;
    try {
        co_await std::move(pass);
    } catch (...) {
    }
    if (!alive.expired())
        *busy = false;
}

QCoro::Task<> WebSocketStreamService::tickBinanceFuturesMarketFallback()
{
    if (m_binanceFuturesMarketFallbackBusy || !isBinanceFuturesActive())
        co_return;
    if (m_lastTickerAtMs > 0 && now() - m_lastTickerAtMs < kTickerAliveMs)
        co_return; // the ticker socket is alive
    auto *binance = ServiceLocator::instance().find<TradePlatformService>(QStringLiteral("Binance"));
    if (binance)
        co_await runFallbackPass(&m_binanceFuturesMarketFallbackBusy, pollFuturesMarketPrices(binance));
}

QCoro::Task<> WebSocketStreamService::pollFuturesMarketPrices(TradePlatformService *binance)
{
    const std::weak_ptr<int> alive = m_alive;
    const QList<QVariantMap> rows = co_await binance->getMarketPriceFutures();
    const QList<SymbolTickerPayload> payloads = StreamService::mapMarketPriceToPayloads(rows);
    if (alive.expired() || payloads.isEmpty())
        co_return;
    if (auto *streams = ServiceLocator::instance().find<StreamService>())
        streams->upsertMarketTickers(payloads); // at once, not through the ticker buffer
}

QCoro::Task<> WebSocketStreamService::tickBinanceFuturesKlineFallback()
{
    if (m_binanceFuturesKlineFallbackBusy || !isBinanceFuturesActive())
        co_return;
    if (m_lastKlineSocketAtMs > 0 && now() - m_lastKlineSocketAtMs < kKlineSocketAliveMs)
        co_return; // the candle socket is alive
    auto *bridge = ServiceLocator::instance().find<HomePresentationBridgeService>();
    if (!bridge)
        co_return;
    QList<ChartTile> futuresTiles;
    for (const ChartTile &tile : bridge->chartWindowsSnapshot())
        if (tile && tile->type == QLatin1String("Futures"))
            futuresTiles.append(tile);
    if (!futuresTiles.isEmpty())
        co_await runFallbackPass(&m_binanceFuturesKlineFallbackBusy, refreshFuturesTiles(bridge, futuresTiles));
}

// The tiles one after the other; a failure ends the pass.
QCoro::Task<> WebSocketStreamService::refreshFuturesTiles(HomePresentationBridgeService *bridge, QList<ChartTile> tiles)
{
    const std::weak_ptr<int> alive = m_alive;
    for (const ChartTile &tile : tiles) {
        co_await bridge->refreshChartData(tile, false, true);
        if (alive.expired())
            co_return;
    }
}
