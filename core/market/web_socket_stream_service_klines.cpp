// Candle subscriptions, the candle socket and the watchdog over silent streams.

#include "core/market/web_socket_stream_service.h"

#include "core/format/general_utils.h"
#include "core/market/chart_tile_board.h"
#include "core/market/market_stream_dialect.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_client.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/storage/config_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <QTimer>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

const QString kKlineMarker = QStringLiteral("@kline_");
constexpr auto kKlineReconnectDelay = 2000ms;
constexpr auto kWatchdogPeriod = 5000ms;
constexpr qint64 kStaleOnReuseMs = 180'000;
constexpr qint64 kFirstPacketTimeoutMs = 20'000;
constexpr qint64 kResubscribeSpacingMs = 120'000;
constexpr qint64 kTradesAliveMs = 20'000;
constexpr qint64 kKlineUpdateTimeoutMs = 20'000;
constexpr qint64 kSpotStaleFallbackMs = 180'000;
constexpr qint64 kGlobalSilenceMs = 180'000;
constexpr qint64 kHardReconnectSpacingMs = 120'000;
constexpr qint64 kSpotRepairSpacingMs = 60'000;
constexpr int kStaleResubscribesBeforeHardReconnect = 3;

struct StreamParts {
    QString symbol;
    QString interval;
};

// A stream key split back into its symbol and interval; none unless exactly two parts.
std::optional<StreamParts> splitKlineStream(const QString &key)
{
    const QStringList parts = key.split(kKlineMarker);
    if (parts.size() != 2)
        return std::nullopt;
    return StreamParts{parts.at(0), parts.at(1)};
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

bool isAsciiBlank(QChar c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

QChar asciiLower(QChar c)
{
    return c >= u'A' && c <= u'Z' ? QChar(c.unicode() + (u'a' - u'A')) : c;
}

// An interval that canonicalInterval gives back as it is: ASCII, no blanks
// around it, lower case or the month.
bool isCanonicalAscii(const QString &interval)
{
    if (interval.isEmpty() || !isAscii(interval) || isAsciiBlank(interval.front()) || isAsciiBlank(interval.back()))
        return false;
    return interval == QLatin1String("1M")
           || std::none_of(interval.begin(), interval.end(), [](QChar c) { return c >= u'A' && c <= u'Z'; });
}

QString trimmedText(const QVariant &value)
{
    return value.toString().trimmed();
}

} // namespace

QString WebSocketStreamService::canonicalInterval(const QString &interval)
{
    if (isCanonicalAscii(interval))
        return interval; // the common case, without a copy
    const QString trimmed = interval.trimmed();
    if (trimmed == QLatin1String("1M"))
        return trimmed; // the month, never the minute
    return trimmed.toLower();
}

void WebSocketStreamService::appendStreamSymbol(QString &key, const QString &symbol)
{
    if (!isAscii(symbol)) {
        key += GeneralUtils::normalizeSymbolPair(symbol).toLower();
        return;
    }
    // normalizeSymbolPair in lower case, in one pass: blanks trimmed, a
    // trailing "-SWAP" in any case dropped, dashes removed.
    QStringView pair = QStringView(symbol).trimmed();
    if (pair.endsWith(QLatin1String("-SWAP"), Qt::CaseInsensitive))
        pair.chop(5);
    const qsizetype start = key.size();
    key.resize(start + pair.size());
    QChar *const begin = key.data() + start;
    QChar *out = begin;
    for (const QChar c : pair)
        if (c != u'-')
            *out++ = asciiLower(c);
    key.truncate(start + (out - begin));
}

QString WebSocketStreamService::buildKlineStream(const QString &symbol, const QString &interval)
{
    const QString canonical = canonicalInterval(interval);
    QString key;
    key.reserve(symbol.size() + kKlineMarker.size() + canonical.size());
    appendStreamSymbol(key, symbol);
    key += kKlineMarker;
    key += canonical;
    return key;
}

QString WebSocketStreamService::buildAggTradeStream(const QString &symbol)
{
    const QLatin1String marker("@aggTrade");
    QString key;
    key.reserve(symbol.size() + marker.size());
    appendStreamSymbol(key, symbol);
    key += marker;
    return key;
}

QString WebSocketStreamService::nextRequestId()
{
    return QString::number(m_nextRequestId++);
}

// ---- Requests ------------------------------------------------------------

QVariantMap WebSocketStreamService::buildKlineAggTradePayload(bool subscribe, bool includeTrade,
                                                              const QString &interval, const QString &requestId,
                                                              TradePlatformService &service, const QString &symbol)
{
    const QVariantMap candle = subscribe ? service.buildKlineSubscribe(interval, requestId, symbol)
                                         : service.buildKlineUnsubscribe(interval, requestId, symbol);
    const MarketStreamDialect &dialect = MarketStreamDialects::of(service.displayName());
    if (!includeTrade || !dialect.subscribesTradesWithCandles())
        return candle;
    const QVariantMap trade = subscribe ? service.buildAggTradeSubscribe(requestId, symbol)
                                        : service.buildAggTradeUnsubscribe(requestId, symbol);
    return dialect.candleWithTrades(subscribe, candle, trade, requestId);
}

bool WebSocketStreamService::supportsSpotKlineWs(const TradePlatformService &service)
{
    try {
        const QVariantMap probe = service.buildKlineSubscribe(QStringLiteral("15m"), QStringLiteral("probe"),
                                                              QStringLiteral("BTCUSDT"));
        QString verb = trimmedText(probe.value(QStringLiteral("method")));
        if (verb.isEmpty())
            verb = trimmedText(probe.value(QStringLiteral("op")));
        QVariant channels = probe.value(QStringLiteral("params"));
        if (!channels.isValid())
            channels = probe.value(QStringLiteral("args"));
        if (!verb.isEmpty() && channels.canConvert<QVariantList>() && !channels.toList().isEmpty())
            return true;
        return !trimmedText(probe.value(QStringLiteral("sub"))).isEmpty();
    } catch (...) {
        return false;
    }
}

TradePlatformService &WebSocketStreamService::resolveSpotKlineService()
{
    TradePlatformService &active = activeService();
    if (MarketStreamDialects::of(dataSource()).keepsOwnSpotCandleSocket() || supportsSpotKlineWs(active))
        return active;
    const QString standIn = MarketStreamDialects::firstWhere(
        [](const MarketStreamDialect &dialect) { return dialect.standsInForSpotCandles(); });
    if (auto *other = standIn.isEmpty() ? nullptr : ServiceLocator::instance().find<TradePlatformService>(standIn))
        if (supportsSpotKlineWs(*other))
            return *other;
    return active;
}

WebSocketStreamService::KlineRoute WebSocketStreamService::klineRoute()
{
    if (isFuturesMode())
        return {&activeService(), true};
    return {&resolveSpotKlineService(), false};
}

QCoro::Task<> WebSocketStreamService::sendOnRoute(KlineRoute route, QVariantMap request)
{
    // Frames wait their turn in the order they were asked for.
    const std::weak_ptr<int> alive = m_alive;
    co_await (route.futures ? m_futuresKlinePacer : m_spotKlinePacer).turn();
    if (alive.expired())
        co_return;
    if (route.futures)
        co_await route.service->sendFuturesKline(std::move(request));
    else
        co_await route.service->sendKline(std::move(request));
}

// ---- Subscriptions -------------------------------------------------------

QCoro::Task<> WebSocketStreamService::subscribeKline(QString symbol, QString interval)
{
    const std::weak_ptr<int> alive = m_alive;
    co_await connectKlineWsIfNeeded();
    if (alive.expired())
        co_return;
    const QString key = buildKlineStream(symbol, interval);
    const int references = m_klineRefCounts.value(key);
    m_klineRefCounts.insert(key, references + 1);
    startKlineWatchdog();

    if (references == 0) {
        m_firstPacketResubscribed.insert(key, false);
        const QString tradeStream = buildAggTradeStream(symbol);
        const int tradeReferences = m_aggTradeRefCounts.value(tradeStream);
        m_aggTradeRefCounts.insert(tradeStream, tradeReferences + 1);
        if (!m_klineStreamReady) {
            m_pendingKlineStreams.insert(key, true);
            co_return;
        }
        const KlineRoute route = klineRoute();
        const QVariantMap request = buildKlineAggTradePayload(true, tradeReferences == 0, canonicalInterval(interval),
                                                              nextRequestId(), *route.service, symbol);
        co_await sendOnRoute(route, request);
        if (!alive.expired())
            m_lastKlineSubscribeAtMs.insert(key, now());
        co_return;
    }

    // The stream exists already: bring it back when it went stale.
    const qint64 current = now();
    const qint64 lastKline = lastKlineAtMs(key);
    const qint64 lastSubscribe = m_lastKlineSubscribeAtMs.value(key);
    const bool stale = (lastKline > 0 && current - lastKline >= kStaleOnReuseMs)
                       || (lastKline == 0 && lastSubscribe > 0 && current - lastSubscribe >= kFirstPacketTimeoutMs);
    if (!stale)
        co_return;
    if (!m_klineStreamReady) {
        m_pendingKlineStreams.insert(key, true);
        co_return;
    }
    if (co_await resubscribeKlineStream(key) && !alive.expired()) {
        markKlineStaleResubscribe(key, QStringLiteral("reuse stale recover"));
        if (!isFuturesMode())
            scheduleSpotSnapshotRepair(interval, symbol);
    }
}

QCoro::Task<> WebSocketStreamService::unsubscribeKline(QString interval, QString symbol)
{
    const QString key = buildKlineStream(symbol, interval);
    const int references = m_klineRefCounts.value(key);
    if (references == 0)
        co_return;
    if (references > 1) {
        m_klineRefCounts.insert(key, references - 1);
        co_return;
    }
    m_klineRefCounts.remove(key);
    m_firstPacketResubscribed.remove(key);
    if (KlineStreamTable::Stream *stream = m_klineStreams.find(key))
        stream->staleResubscribes = 0;
    m_lastSpotSnapshotRepairAtMs.remove(key);
    const std::weak_ptr<int> alive = m_alive;
    if (symbolKlineReferences(symbol) == 0)
        QTimer::singleShot(0, [this, alive, symbol] {
            if (!alive.expired() && symbolKlineReferences(symbol) == 0)
                m_symbolKlinesReleased.publish(symbol);
        });

    const QString tradeStream = buildAggTradeStream(symbol);
    const int tradeReferences = m_aggTradeRefCounts.value(tradeStream);
    bool includeTrade = true;
    if (tradeReferences > 1) {
        m_aggTradeRefCounts.insert(tradeStream, tradeReferences - 1);
        includeTrade = false;
    } else {
        m_aggTradeRefCounts.remove(tradeStream);
        m_lastAggTradeAtMs.remove(GeneralUtils::normalizeSymbolPair(symbol));
    }

    const KlineRoute route = klineRoute();
    const QVariantMap request = buildKlineAggTradePayload(false, includeTrade, canonicalInterval(interval),
                                                          nextRequestId(), *route.service, symbol);
    co_await sendOnRoute(route, request);
    if (alive.expired())
        co_return;
    if (KlineStreamTable::Stream *stream = m_klineStreams.find(key))
        stream->lastKlineAtMs = 0;
    m_lastKlineSubscribeAtMs.remove(key);
    pruneLastKlineClose(symbol);
    stopKlineWatchdogIfIdle();
}

// ---- Candle socket -------------------------------------------------------

QCoro::Task<> WebSocketStreamService::connectKlineWsIfNeeded()
{
    if (m_klineWsStarted || m_closed)
        co_return;
    m_klineWsStarted = true;
    ensureFuturesRestFallbackTimers();
    const std::weak_ptr<int> alive = m_alive;
    auto onConnected = [this, alive]() -> QCoro::Task<> {
        if (!alive.expired())
            co_await handleKlineSocketConnected();
    };
    try {
        const bool futures = isFuturesMode();
        TradePlatformService &service = futures ? activeService() : resolveSpotKlineService();
        if (futures)
            co_await service.connectFuturesKlineWs(onConnected);
        else
            co_await service.connectKlineWs(onConnected);
        if (alive.expired())
            co_return;
        listenToKlineStream(service, futures);
    } catch (...) {
        if (!alive.expired())
            m_klineWsStarted = false;
    }
}

void WebSocketStreamService::listenToKlineStream(MarketDataService &service, bool futures)
{
    Subscription &slot = futures ? m_futuresKlineSubscription : m_spotKlineSubscription;
    slot.cancel();
    const std::shared_ptr<WsStream> stream = futures ? service.futuresKlineStream() : service.kLineStream();
    if (!stream && !futures) {
        m_klineStreamReady = false;
        scheduleKlineReconnect();
        return;
    }
    if (stream) {
        slot = stream->listen([this, exchange = service.displayName()](const WsEvent &event) {
            switch (event.kind) {
            case WsEvent::Kind::text:
            case WsEvent::Kind::binary:
                handleKlineMessage(event, exchange);
                break;
            case WsEvent::Kind::error:
                scheduleKlineReconnect();
                break;
            case WsEvent::Kind::done:
                m_klineStreamReady = false;
                scheduleKlineReconnect();
                break;
            }
        });
    }
    m_klineStreamReady = true;
    m_lastKlineSocketAtMs = now();
    runDetached(flushKlinePending());
    runDetached(sendDepthStreams(futures));
    openDepthSocketIfWanted();
}

QCoro::Task<> WebSocketStreamService::handleKlineSocketConnected()
{
    m_lastKlineSocketAtMs = now();
    // After a reconnect the depth windows' streams go again (the first
    // connect sends them once the stream is listened to).
    if (m_klineStreamReady)
        runDetached(sendDepthStreams(isFuturesMode()));
    if (m_klineRefCounts.isEmpty())
        co_return;
    restoreKlineSubscriptions();
    if (!m_klineStreamReady)
        co_return;
    const std::weak_ptr<int> alive = m_alive;
    try {
        co_await flushKlinePending();
        if (!alive.expired())
            scheduleActiveSpotSnapshotRepair();
    } catch (...) {
        // The watchdog brings back what this replay could not send.
    }
}

void WebSocketStreamService::restoreKlineSubscriptions()
{
    for (const QString &key : m_klineRefCounts.keys())
        m_pendingKlineStreams.insert(key, true);
}

QCoro::Task<> WebSocketStreamService::flushKlinePending()
{
    if (!m_klineStreamReady || m_pendingKlineStreams.isEmpty())
        co_return;
    const QList<QString> keys = m_pendingKlineStreams.keys();
    m_pendingKlineStreams.clear();
    const std::weak_ptr<int> alive = m_alive;
    QSet<QString> tradesRequested;
    QList<QVariantMap> requests;
    QStringList sentKeys;
    const KlineRoute route = klineRoute();
    for (const QString &key : keys) {
        const std::optional<StreamParts> parts = splitKlineStream(key);
        if (!parts || m_klineRefCounts.value(key) <= 0)
            continue;
        m_firstPacketResubscribed.insert(key, false);
        const QString requestId = nextRequestId();
        const QString tradeStream = buildAggTradeStream(parts->symbol);
        const bool includeTrade = m_aggTradeRefCounts.value(tradeStream) > 0 && !tradesRequested.contains(tradeStream);
        if (includeTrade)
            tradesRequested.insert(tradeStream);
        requests.append(
            buildKlineAggTradePayload(true, includeTrade, parts->interval, requestId, *route.service, parts->symbol));
        sentKeys.append(key);
    }
    // At start and after a reconnect every stream goes at once: in as few
    // frames as the exchange takes, each taking its turn under the message rate.
    for (const QVariantMap &frame : batchSubscribeFrames(requests)) {
        co_await sendOnRoute(route, frame);
        if (alive.expired())
            co_return;
    }
    for (const QString &key : sentKeys)
        m_lastKlineSubscribeAtMs.insert(key, now());
}

QList<QVariantMap> WebSocketStreamService::batchSubscribeFrames(const QList<QVariantMap> &requests)
{
    const QString params = QStringLiteral("params");
    const QString args = QStringLiteral("args");
    QList<QVariantMap> frames;
    for (const QVariantMap &request : requests) {
        // Streams listed under "params", or channels under "args".
        const QString listKey = request.contains(params) ? params : request.contains(args) ? args : QString();
        const QVariantList items = listKey.isEmpty() ? QVariantList() : request.value(listKey).toList();
        const int limit = listKey == params ? kMaxStreamsPerFrame : kMaxArgsPerFrame;
        if (!frames.isEmpty() && !listKey.isEmpty()) {
            QVariantMap &last = frames.last();
            const QVariantList held = last.value(listKey).toList();
            QVariantMap lastShape = last;
            QVariantMap shape = request;
            lastShape.remove(listKey);
            shape.remove(listKey);
            for (const QString &id : {QStringLiteral("id"), QStringLiteral("req_id")}) {
                lastShape.remove(id);
                shape.remove(id);
            }
            if (last.contains(listKey) && lastShape == shape && held.size() + items.size() <= limit) {
                last.insert(listKey, held + items);
                continue;
            }
        }
        frames.append(request);
    }
    return frames;
}

QCoro::Task<> WebSocketStreamService::disconnectKlineWs()
{
    resetDepthSocket(); // closed below with the candle sockets; reopened for its depth windows on the next connect
    m_spotKlineSubscription.cancel();
    m_futuresKlineSubscription.cancel();
    m_klineReconnectTimer.cancel();
    m_klineFlushTimer.cancel();
    m_lastWindowUiAtMs.clear();
    m_lastSpotSnapshotRepairAtMs.clear();
    // The watchdog's times stay with the streams; the candles waiting and the last bars go.
    m_klineStreams.dropPending();
    m_klineStreams.forEach([](KlineStreamTable::Stream &stream) {
        stream.lastRealtime.reset();
        stream.realtimeFromTrades = false;
    });
    m_lastKlineSocketAtMs = 0;
    m_klineWsStarted = false;
    m_klineStreamReady = false;
    stopFuturesRestFallbackTimers();
    // Reference counts, waiting streams and the watchdog stay: the next connect replays them.
    for (TradePlatformService *service : registeredServices()) {
        co_await ignoreFailure(service->closeKlineWs());
        co_await ignoreFailure(service->closeFuturesKlineWs());
    }
}

void WebSocketStreamService::scheduleKlineReconnect()
{
    if (m_klineReconnectTimer.isActive() || m_closed)
        return;
    m_klineWsStarted = false;
    m_klineStreamReady = false;
    restoreKlineSubscriptions();
    m_klineReconnectTimer.startSingleShot(kKlineReconnectDelay, [this] {
        const std::weak_ptr<int> alive = m_alive;
        runDetached([](WebSocketStreamService *self, std::weak_ptr<int> alive) -> QCoro::Task<> {
            co_await self->disconnectKlineWs();
            if (!alive.expired())
                co_await self->connectKlineWsIfNeeded();
        }(this, alive));
    });
}

// ---- Watchdog --------------------------------------------------------------

QCoro::Task<bool> WebSocketStreamService::resubscribeKlineStream(QString key)
{
    const std::optional<StreamParts> parts = splitKlineStream(key);
    if (!parts || m_klineRefCounts.value(key) <= 0)
        co_return false;
    const std::weak_ptr<int> alive = m_alive;
    try {
        const QString unsubscribeId = nextRequestId();
        const QString subscribeId = nextRequestId();
        const bool includeTrade = m_aggTradeRefCounts.value(buildAggTradeStream(parts->symbol)) > 0;
        const KlineRoute route = klineRoute();
        const QVariantMap unsubscribe = buildKlineAggTradePayload(false, false, parts->interval, unsubscribeId,
                                                                  *route.service, parts->symbol);
        const QVariantMap subscribe = buildKlineAggTradePayload(true, includeTrade, parts->interval, subscribeId,
                                                                *route.service, parts->symbol);
        co_await sendOnRoute(route, unsubscribe);
        if (alive.expired())
            co_return false;
        co_await sendOnRoute(route, subscribe);
        if (alive.expired())
            co_return false;
        m_lastKlineSubscribeAtMs.insert(key, now());
        co_return true;
    } catch (...) {
        co_return false;
    }
}

void WebSocketStreamService::markKlineStaleResubscribe(const QString &key, const QString &reason)
{
    const int count = ++m_klineStreams.stream(key).staleResubscribes;
    if (count >= kStaleResubscribesBeforeHardReconnect)
        triggerKlineHardReconnect(reason + QStringLiteral(" -> ") + key);
}

void WebSocketStreamService::triggerKlineHardReconnect(const QString &reason)
{
    const qint64 current = now();
    if (m_lastKlineHardReconnectAtMs > 0 && current - m_lastKlineHardReconnectAtMs < kHardReconnectSpacingMs)
        return;
    debugPrint(QStringLiteral("[WebSocketStreamService] kline hard reconnect: ") + reason);
    m_lastKlineHardReconnectAtMs = current;
    m_klineStreams.forEach([](KlineStreamTable::Stream &stream) { stream.staleResubscribes = 0; });
    scheduleKlineReconnect();
}

void WebSocketStreamService::startKlineWatchdog()
{
    if (m_klineWatchdogTimer.isActive())
        return;
    m_klineWatchdogTimer.startPeriodic(kWatchdogPeriod, [this] { runDetached(checkKlineStale()); });
}

void WebSocketStreamService::stopKlineWatchdogIfIdle()
{
    if (!m_klineRefCounts.isEmpty())
        return;
    m_klineWatchdogTimer.cancel();
    m_klineStreams.forEach([](KlineStreamTable::Stream &stream) {
        stream.lastKlineAtMs = 0;
        stream.staleResubscribes = 0;
    });
    m_lastKlineSubscribeAtMs.clear();
    m_firstPacketResubscribed.clear();
    m_lastAggTradeAtMs.clear();
    m_lastSpotSnapshotRepairAtMs.clear();
    m_lastKlineClose.clear();
    m_lastKlineSocketAtMs = 0;
}

bool WebSocketStreamService::shouldForceKlineReconnectByGlobalSilence(qint64 current) const
{
    if (m_lastKlineSocketAtMs <= 0)
        return false;
    const bool candleSeen = m_klineStreams.any([](const KlineStreamTable::Stream &s) { return s.lastKlineAtMs > 0; });
    const bool tradeSeen = std::any_of(m_lastAggTradeAtMs.cbegin(), m_lastAggTradeAtMs.cend(),
                                       [](qint64 time) { return time > 0; });
    if (!candleSeen && !tradeSeen)
        return false; // nothing was ever received
    return current - m_lastKlineSocketAtMs >= kGlobalSilenceMs;
}

QCoro::Task<> WebSocketStreamService::checkKlineStale()
{
    if (m_klineRefCounts.isEmpty() || !m_klineStreamReady || m_klineReconnectTimer.isActive() || m_klineWatchdogBusy)
        co_return;
    if (shouldForceKlineReconnectByGlobalSilence(now())) {
        triggerKlineHardReconnect(QStringLiteral("global silence"));
        co_return;
    }
    const std::weak_ptr<int> alive = m_alive;
    const quint64 generation = m_klineSubscriptionGeneration;
    const QList<QString> keys = m_klineRefCounts.keys();
    const auto streamsChanged = [&] {
        return alive.expired() || generation != m_klineSubscriptionGeneration || m_klineRefCounts.keys() != keys;
    };
    m_klineWatchdogBusy = true;
    for (const QString &key : keys) {
        if (m_klineRefCounts.value(key) <= 0)
            continue;
        const qint64 current = now();
        const qint64 lastKline = lastKlineAtMs(key);
        const qint64 lastSubscribe = m_lastKlineSubscribeAtMs.value(key);

        if (!m_firstPacketResubscribed.value(key) && lastKline == 0 && lastSubscribe > 0
            && current - lastSubscribe >= kFirstPacketTimeoutMs) {
            m_firstPacketResubscribed.insert(key, true);
            const bool resubscribed = co_await resubscribeKlineStream(key);
            if (streamsChanged())
                break;
            if (resubscribed)
                markKlineStaleResubscribe(key, QStringLiteral("first packet timeout"));
            continue;
        }

        if ((lastSubscribe != 0 && current - lastSubscribe < kResubscribeSpacingMs) || lastKline <= 0)
            continue;
        const std::optional<StreamParts> parts = splitKlineStream(key);
        const qint64 lastTrade = parts ? m_lastAggTradeAtMs.value(GeneralUtils::normalizeSymbolPair(parts->symbol)) : 0;
        const bool tradesAlive = lastTrade > 0 && current - lastTrade <= kTradesAliveMs;
        const bool spotFallback = !isFuturesMode() && current - lastKline >= kSpotStaleFallbackMs;
        if (!((current - lastKline >= kKlineUpdateTimeoutMs && tradesAlive) || spotFallback))
            continue;
        const bool resubscribed = co_await resubscribeKlineStream(key);
        if (streamsChanged())
            break;
        if (!resubscribed)
            continue;
        markKlineStaleResubscribe(key, spotFallback ? QStringLiteral("spot stale fallback timeout")
                                                    : QStringLiteral("kline update timeout"));
        if (spotFallback && parts)
            scheduleSpotSnapshotRepair(parts->interval, parts->symbol);
    }
    if (!alive.expired())
        m_klineWatchdogBusy = false;
}

void WebSocketStreamService::scheduleSpotSnapshotRepair(const QString &interval, const QString &symbol)
{
    auto *board = ServiceLocator::instance().find<ChartTileBoard>();
    if (!board)
        return;
    const QString key = buildKlineStream(symbol, interval);
    const qint64 current = now();
    const qint64 lastRepair = m_lastSpotSnapshotRepairAtMs.value(key);
    if (lastRepair > 0 && current - lastRepair < kSpotRepairSpacingMs)
        return;
    m_lastSpotSnapshotRepairAtMs.insert(key, current);
    const QString wantedSymbol = GeneralUtils::normalizeSymbolPair(symbol);
    const QString wantedInterval = canonicalInterval(interval);
    for (const ChartTileFeedPtr &tile : board->tileFeeds()) {
        if (!tile || tile->type != QLatin1String("Spot"))
            continue;
        if (GeneralUtils::normalizeSymbolPair(tile->symbol) != wantedSymbol
            || canonicalInterval(tile->interval) != wantedInterval)
            continue;
        runDetached(ignoreFailure(board->refreshTileFeed(tile, false, true)));
    }
}

void WebSocketStreamService::scheduleActiveSpotSnapshotRepair()
{
    if (isFuturesMode())
        return;
    for (const QString &key : m_klineRefCounts.keys())
        if (const std::optional<StreamParts> parts = splitKlineStream(key))
            scheduleSpotSnapshotRepair(parts->interval, parts->symbol);
}
