#include "core/market/web_socket_stream_service.h"

#include "core/market/chart_tile_board.h"
#include "core/market/frames/ticker_frame_parser.h"
#include "core/market/market_stream_dialect.h"
#include "core/market/stream_service.h"
#include "core/net/web_socket_client.h"
#include "core/orders/contract/trade_platform_router.h"
#include "core/orders/contract/trade_platform_service.h"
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

// ConfigService leaves the locator only with a reset, which changes its generation.
ConfigService *WebSocketStreamService::config() const
{
    ServiceLocator &locator = ServiceLocator::instance();
    if (!m_config || m_configGeneration != locator.generation()) {
        m_config = locator.find<ConfigService>();
        m_configGeneration = locator.generation();
    }
    return m_config;
}

QString WebSocketStreamService::marketMode() const
{
    const ConfigService *found = config();
    return found ? found->marketMode() : QStringLiteral("Futures");
}

QString WebSocketStreamService::dataSource() const
{
    auto *config = ServiceLocator::instance().find<ConfigService>();
    return config ? config->defaultDataSource()
                  : MarketStreamDialects::firstWhere(
                      [](const MarketStreamDialect &dialect) { return dialect.isDefaultDataSource(); });
}

bool WebSocketStreamService::isFuturesMode() const
{
    const ConfigService *found = config();
    return !found || found->marketMode() == QLatin1String("Futures");
}

TradePlatformService &WebSocketStreamService::activeService()
{
    return TradePlatformRouter::getDataSourceService();
}

// The registered exchange services, in the order their market parts were installed.
QList<TradePlatformService *> WebSocketStreamService::registeredServices()
{
    QList<TradePlatformService *> services;
    for (const QString &name : MarketStreamDialects::platforms())
        if (auto *service = ServiceLocator::instance().find<TradePlatformService>(name))
            services.append(service);
    return services;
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
    stopFuturesRestFallbackTimers();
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
    ensureFuturesRestFallbackTimers();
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
            slot = stream->listen([this, exchange = service.displayName()](const WsEvent &event) {
                if (event.isFrame())
                    handleTickerMessage(event, exchange); // errors on the ticker stream are ignored
            });
        }
    } catch (...) {
        // An unsupported data source or a failed connect: the next trigger tries again.
        if (!alive.expired())
            m_marketWsStarted = false;
    }
}

void WebSocketStreamService::handleTickerMessage(const WsEvent &event, const QString &exchange)
{
    const QVariant raw = event.kind == WsEvent::Kind::binary ? QVariant(event.data) : QVariant(event.text);
    const QList<SymbolTickerPayload> payloads = TickerFrameParser::parse(raw, exchange);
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
    stopFuturesRestFallbackTimers();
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
    if (auto *views = ServiceLocator::instance().find<MarketModeViews>())
        views->resetChartsForMode();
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

// ---- Futures REST fallback -----------------------------------------------

bool WebSocketStreamService::isFuturesRestFallbackActive() const
{
    return marketMode() == QLatin1String("Futures")
           && MarketStreamDialects::of(dataSource()).pollsFuturesOverRestWhenSilent();
}

bool WebSocketStreamService::areFuturesRestFallbackTimersRunning() const
{
    return m_futuresMarketRestFallbackTimer.isActive() && m_futuresKlineRestFallbackTimer.isActive();
}

void WebSocketStreamService::ensureFuturesRestFallbackTimers()
{
    if (!isFuturesRestFallbackActive()) {
        stopFuturesRestFallbackTimers();
        return;
    }
    if (!m_futuresMarketRestFallbackTimer.isActive())
        m_futuresMarketRestFallbackTimer.startPeriodic(kMarketFallbackPeriod,
                                                       [this] { runDetached(tickFuturesMarketRestFallback()); });
    if (!m_futuresKlineRestFallbackTimer.isActive())
        m_futuresKlineRestFallbackTimer.startPeriodic(kKlineFallbackPeriod,
                                                      [this] { runDetached(tickFuturesKlineRestFallback()); });
}

void WebSocketStreamService::stopFuturesRestFallbackTimers()
{
    m_futuresMarketRestFallbackTimer.cancel();
    m_futuresKlineRestFallbackTimer.cancel();
    m_futuresMarketRestFallbackBusy = false;
    m_futuresKlineRestFallbackBusy = false;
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

QCoro::Task<> WebSocketStreamService::tickFuturesMarketRestFallback()
{
    if (m_futuresMarketRestFallbackBusy || !isFuturesRestFallbackActive())
        co_return;
    if (m_lastTickerAtMs > 0 && now() - m_lastTickerAtMs < kTickerAliveMs)
        co_return; // the ticker socket is alive
    if (auto *source = ServiceLocator::instance().find<TradePlatformService>(dataSource()))
        co_await runFallbackPass(&m_futuresMarketRestFallbackBusy, pollFuturesMarketPrices(source));
}

QCoro::Task<> WebSocketStreamService::pollFuturesMarketPrices(TradePlatformService *source)
{
    const std::weak_ptr<int> alive = m_alive;
    const QList<QVariantMap> rows = co_await source->getMarketPriceFutures();
    const QList<SymbolTickerPayload> payloads = StreamService::mapMarketPriceToPayloads(rows);
    if (alive.expired() || payloads.isEmpty())
        co_return;
    if (auto *streams = ServiceLocator::instance().find<StreamService>())
        streams->upsertMarketTickers(payloads); // at once, not through the ticker buffer
}

QCoro::Task<> WebSocketStreamService::tickFuturesKlineRestFallback()
{
    if (m_futuresKlineRestFallbackBusy || !isFuturesRestFallbackActive())
        co_return;
    if (m_lastKlineSocketAtMs > 0 && now() - m_lastKlineSocketAtMs < kKlineSocketAliveMs)
        co_return; // the candle socket is alive
    auto *board = ServiceLocator::instance().find<ChartTileBoard>();
    if (!board)
        co_return;
    QList<ChartTileFeedPtr> futuresTiles;
    for (const ChartTileFeedPtr &tile : board->tileFeeds())
        if (tile && tile->type == QLatin1String("Futures"))
            futuresTiles.append(tile);
    if (!futuresTiles.isEmpty())
        co_await runFallbackPass(&m_futuresKlineRestFallbackBusy, refreshFuturesTiles(board, futuresTiles));
}

// The tiles one after the other; a failure ends the pass.
QCoro::Task<> WebSocketStreamService::refreshFuturesTiles(ChartTileBoard *board, QList<ChartTileFeedPtr> tiles)
{
    const std::weak_ptr<int> alive = m_alive;
    for (const ChartTileFeedPtr &tile : tiles) {
        co_await board->refreshTileFeed(tile, false, true);
        if (alive.expired())
            co_return;
    }
}
