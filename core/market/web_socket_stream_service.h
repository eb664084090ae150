#pragma once

#include "chart/src/core/kline_entity.h"
#include "core/market/agg_trade_payload.h"
#include "core/market/chart_tile_feed.h"
#include "core/market/depth_book_keeper.h"
#include "core/market/kline_payload.h"
#include "core/market/kline_stream_table.h"
#include "core/market/symbol_ticker_payload.h"
#include "core/net/frame_pacer.h"
#include "core/orders/contract/depth_payload.h"
#include "core/storage/market_mode_switch_parts.h"
#include "framework/clock_driven_timer.h"
#include "framework/insertion_ordered_map.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"

#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

class ChartTileBoard;
class ConfigService;
class MarketFrame;
class MarketDataService;
class TradePlatformService;
struct WsEvent;

// The one process-wide turn-table of public market data. It keeps two
// sockets of the data-source exchange open through that exchange's service:
// the ticker socket of the whole market (tickers reach the market list once
// a second) and one candle socket carrying the candles, trades and depth of
// every subscribed symbol. Candles are coalesced per stream for 60 ms and
// fanned out to the candle stream, the last-close cache, the home chart tiles
// (throttled by visibility, capped at 1500, parked during history loads) and
// the position prices; trades go out at once; depth per symbol every 200 ms.
// Silent streams are resubscribed by a watchdog; where the futures data
// source's dialect asks for it, REST polls stand in for silent sockets. Everything runs on the UI event loop.
class WebSocketStreamService : public Service, public Locatable<WebSocketStreamService>, public MarketStreamSwitch {
public:
    static constexpr int kMaxTileKlines = 1500;

    WebSocketStreamService();
    ~WebSocketStreamService() override;

    // Starts the setting watchers and both sockets, once per process.
    QCoro::Task<> initInBackground();
    // Closes and reopens both sockets for the current market mode.
    QCoro::Task<> switchMarketModeWs() override;
    // Forgets every candle subscription and its bookkeeping, then announces
    // it on klineSubscriptionReset so that holders subscribe again.
    void resetKlineSubscriptionState() override;
    void onClose() override;

    // Reference-counted candle streams ("1M" and "1m" are different streams).
    QCoro::Task<> subscribeKline(QString symbol, QString interval = QStringLiteral("15m"));
    QCoro::Task<> unsubscribeKline(QString interval, QString symbol);
    // Raised by every reset of the subscriptions; chart windows, position
    // streams and mounts subscribe again (home tiles are rebuilt instead).
    const Broadcast<int> &klineSubscriptionReset() const { return m_klineSubscriptionReset; }
    // The symbol (as it was unsubscribed) whose last candle stream, over every
    // interval, was let go; told a turn of the event loop later and only when
    // nobody took one meanwhile, so an interval switch (old stream released,
    // new one taken) is not told.
    const Broadcast<QString> &symbolKlinesReleased() const { return m_symbolKlinesReleased; }

    // Order-book streams of open depth windows, counted per market and
    // symbol and kept until the last window lets go: sent on that market's
    // candle socket once it is open (the other market's socket is opened for
    // them) and again after every reconnect, never dropped for a socket that
    // is not open yet.
    QCoro::Task<> subscribeDepth(QString settleAsset, QString symbol, QString market);
    QCoro::Task<> unsubscribeDepth(QString settleAsset, QString symbol, QString market);
    int depthRefCount(const QString &symbol, const QString &market) const;

    const Broadcast<KlinePayload> &klinePayloadStream() const { return m_klinePayloadController; }
    // Trades carry their symbol in the normal form (GeneralUtils::normalizeSymbolPair).
    const Broadcast<AggTradePayload> &aggTradeStream() const { return m_aggTradeController; }
    const Broadcast<DepthPayload> &depthStream() const { return m_depthController; }
    // Close of the last realtime candle of the symbol (any case).
    std::optional<double> getLastKlineClose(const QString &symbol) const;
    // Merges the candles parked during the tile's history load into it.
    void flushPendingRealtimeKlinesForWindow(const ChartTileFeedPtr &tile);

    // Stream names: "btcusdt@kline_15m" (the month keeps its "1M") and "btcusdt@aggTrade".
    static QString buildKlineStream(const QString &symbol, const QString &interval);
    static QString buildAggTradeStream(const QString &symbol);
    // The symbol as stream keys spell it (normalised, lower case), appended to `key`.
    static void appendStreamSymbol(QString &key, const QString &symbol);
    // The interval as streams and tiles compare it: lower case, except the month "1M".
    static QString canonicalInterval(const QString &interval);
    // Bar length of an interval; 0 for the month and unknown intervals.
    static qint64 resolveIntervalMilliseconds(const QString &interval);
    // Merges one candle into a tile list by open time: replaces the bar of the
    // same open time, else inserts it at its place. True when it was appended.
    static bool mergeKline(QList<KLineEntity> &list, const KLineEntity &kline);
    // Subscription requests of one burst merged into as few frames as the
    // exchange takes: "params" lists up to kMaxStreamsPerFrame, "args" lists
    // up to kMaxArgsPerFrame (the strictest venue takes 10 channels a
    // request); other frames go one by one. The first request's id names a
    // merged frame.
    static QList<QVariantMap> batchSubscribeFrames(const QList<QVariantMap> &requests);
    static constexpr int kMaxStreamsPerFrame = 200;
    static constexpr int kMaxArgsPerFrame = 10;
    // Every frame on a candle socket (a replay after a reconnect, a live
    // subscription or unsubscription, a watchdog's resubscription) takes its
    // turn: at most kKlineFramesPerWindow in any kKlineFrameWindow. The
    // strictest venue takes 3 subscription requests a second (others 5 or 10
    // messages, pongs counted); the spare 100 ms keeps network jitter from
    // bunching frames into one second.
    static constexpr int kKlineFramesPerWindow = 3;
    static constexpr std::chrono::milliseconds kKlineFrameWindow{1100};

    // A depth delta after the pending one, merged level by level: a later
    // quantity of a price wins (0 kept as the removal it is); a snapshot replaces.
    static DepthPayload mergeDepth(const DepthPayload &pending, const DepthPayload &next);

    // The candle-socket frame handler (the benchmark feeds it directly); the
    // exchange is the socket's, which keeps its books apart from another's
    // and whose frame reader is asked first.
    void handleKlineMessage(const WsEvent &event, const QString &exchange = QString());

    // Inspection for tests.
    int klineRefCount(const QString &key) const { return m_klineRefCounts.value(key); }
    // The holders of the symbol's candle streams, over every interval.
    int symbolKlineReferences(const QString &symbol) const;
    int aggTradeRefCount(const QString &stream) const { return m_aggTradeRefCounts.value(stream); }
    bool isKlineStreamReady() const { return m_klineStreamReady; }
    bool isKlineWatchdogRunning() const { return m_klineWatchdogTimer.isActive(); }
    bool areFuturesRestFallbackTimersRunning() const;
    int klineStaleResubscribeCount(const QString &key) const
    {
        const KlineStreamTable::Stream *stream = m_klineStreams.find(key);
        return stream ? stream->staleResubscribes : 0;
    }
    // When the last frame given a turn on either candle socket goes (epoch ms).
    qint64 lastKlineFrameTurnAtMs() const
    {
        return std::max(m_spotKlinePacer.lastTurnAtMs(), m_futuresKlinePacer.lastTurnAtMs());
    }
    // One watchdog pass now.
    QCoro::Task<> checkKlineStaleForTests() { return checkKlineStale(); }

private:
    struct KlineRoute {
        TradePlatformService *service = nullptr;
        bool futures = false;
    };

    // Settings and services.
    QString marketMode() const;
    QString dataSource() const;
    bool isFuturesMode() const;
    ConfigService *config() const;
    static TradePlatformService &activeService();
    static QList<TradePlatformService *> registeredServices();

    // Ticker socket.
    QCoro::Task<> connectMarketWsIfNeeded();
    // `exchange`: the socket's venue, whose frame reader is asked first.
    void handleTickerMessage(const WsEvent &event, const QString &exchange);
    void scheduleSpotFlush();
    QCoro::Task<> disconnectMarketWs();
    QCoro::Task<> handleMarketSettingChanged();

    // Candle subscriptions and socket.
    KlineRoute klineRoute();
    TradePlatformService &resolveSpotKlineService();
    static bool supportsSpotKlineWs(const TradePlatformService &service);
    QString nextRequestId();
    static QVariantMap buildKlineAggTradePayload(bool subscribe, bool includeTrade, const QString &interval,
                                                 const QString &requestId, TradePlatformService &service,
                                                 const QString &symbol);
    QCoro::Task<> sendOnRoute(KlineRoute route, QVariantMap request);
    QCoro::Task<> connectKlineWsIfNeeded();
    void listenToKlineStream(MarketDataService &service, bool futures);
    QCoro::Task<> handleKlineSocketConnected();
    QCoro::Task<> flushKlinePending();
    void restoreKlineSubscriptions();
    QCoro::Task<> disconnectKlineWs();
    void scheduleKlineReconnect();

    // Watchdog.
    QCoro::Task<bool> resubscribeKlineStream(QString key);
    void markKlineStaleResubscribe(const QString &key, const QString &reason);
    void triggerKlineHardReconnect(const QString &reason);
    void startKlineWatchdog();
    void stopKlineWatchdogIfIdle();
    QCoro::Task<> checkKlineStale();
    bool shouldForceKlineReconnectByGlobalSilence(qint64 now) const;
    void scheduleSpotSnapshotRepair(const QString &interval, const QString &symbol);
    void scheduleActiveSpotSnapshotRepair();

    // Delivery.
    void bufferKline(const KlinePayload &payload);
    void scheduleKlineFlush();
    void flushKlineBuffer();
    // A home tile and the stream it shows, in the forms candles are compared in.
    struct ShownStream {
        ChartTileFeedPtr tile;
        QString symbol;   // normalised
        QString interval; // canonical
    };
    QList<ShownStream> shownStreams() const;
    void applyKlineToWindows(const KlinePayload &payload, const QList<ShownStream> &board);
    void applyDeferredKlinesToWindows();
    void applyKlinesToTile(const ChartTileFeedPtr &tile, const KLineList &klines);
    void mergeIntoTile(ChartTileFeed &tile, const KLineList &klines);
    qint64 resolveWindowUiInterval(const ChartTileFeedPtr &tile) const;
    void pruneLastKlineClose(const QString &symbol);
    void applyAggTradeToRealtimeKline(const AggTradePayload &trade);
    void handleDepth(const QString &exchange, const DepthPayload &depth);
    struct DepthStream {
        QString settle;
        QString symbol;
        bool futures = false;
        int references = 0;
    };
    static QString depthStreamKey(const QString &symbol, bool futures);
    bool depthSocketOpen(bool futures) const;
    QCoro::Task<> sendDepthFrame(bool subscribe, DepthStream stream);
    QCoro::Task<> sendDepthStreams(bool futures);
    QCoro::Task<> openDepthSocket(bool futures);
    void resetDepthSocket();
    void openDepthSocketIfWanted();
    QCoro::Task<> recoverDepth(DepthBookKey key, DepthPayload depth);
    void bufferDepth(const DepthBookKey &key, const DepthPayload &depth);
    void flushDepthBuffer();
    void repricePositions(const KlinePayload &payload);

    // Futures REST fallback, for a data source whose dialect polls while its sockets are silent.
    bool isFuturesRestFallbackActive() const;
    void ensureFuturesRestFallbackTimers();
    void stopFuturesRestFallbackTimers();
    QCoro::Task<> tickFuturesMarketRestFallback();
    QCoro::Task<> tickFuturesKlineRestFallback();
    QCoro::Task<> runFallbackPass(bool *busy, QCoro::Task<> pass);
    QCoro::Task<> pollFuturesMarketPrices(TradePlatformService *source);
    QCoro::Task<> refreshFuturesTiles(ChartTileBoard *board, QList<ChartTileFeedPtr> tiles);

    static qint64 now();
    // When the stream's last candle came; 0 for none.
    qint64 lastKlineAtMs(const QString &key) const
    {
        const KlineStreamTable::Stream *stream = m_klineStreams.find(key);
        return stream ? stream->lastKlineAtMs : 0;
    }

    bool m_started = false; // stands for the background worker handle
    // The config service as found in the locator's generation beside it: the
    // market mode is read on every frame, and a lookup costs more than the read.
    mutable ConfigService *m_config = nullptr;
    mutable quint64 m_configGeneration = 0;
    SubscriptionBag m_settingWatchers;
    bool m_marketWsStarted = false;
    bool m_klineWsStarted = false;
    bool m_klineStreamReady = false;
    FramePacer m_spotKlinePacer{kKlineFramesPerWindow, kKlineFrameWindow};
    FramePacer m_futuresKlinePacer{kKlineFramesPerWindow, kKlineFrameWindow};
    Subscription m_spotTickerSubscription;
    Subscription m_futuresTickerSubscription;
    Subscription m_spotKlineSubscription;
    Subscription m_futuresKlineSubscription;
    ClockDrivenTimer m_tickerFlushTimer;
    ClockDrivenTimer m_futuresMarketRestFallbackTimer;
    ClockDrivenTimer m_futuresKlineRestFallbackTimer;
    bool m_futuresMarketRestFallbackBusy = false;
    bool m_futuresKlineRestFallbackBusy = false;
    ClockDrivenTimer m_klineReconnectTimer;
    ClockDrivenTimer m_klineFlushTimer;
    InsertionOrderedMap<QString, SymbolTickerPayload> m_pendingTickers;
    InsertionOrderedMap<QString, int> m_klineRefCounts;
    KlineStreamTable m_klineStreams;
    qint64 m_lastTickerAtMs = 0;
    QHash<QString, qint64> m_lastKlineSubscribeAtMs;
    QHash<QString, double> m_lastKlineClose;
    QHash<QString, qint64> m_lastWindowUiAtMs; // by tile key
    ClockDrivenTimer m_klineWatchdogTimer;
    bool m_klineWatchdogBusy = false;
    QHash<QString, int> m_aggTradeRefCounts;
    QHash<QString, qint64> m_lastAggTradeAtMs; // by symbol in the normal form
    QHash<QString, bool> m_firstPacketResubscribed;
    qint64 m_lastKlineSocketAtMs = 0;
    qint64 m_lastKlineHardReconnectAtMs = 0;
    QHash<QString, qint64> m_lastSpotSnapshotRepairAtMs;
    quint64 m_nextRequestId = 1;
    InsertionOrderedMap<QString, bool> m_pendingKlineStreams;
    quint64 m_klineSubscriptionGeneration = 0; // bumped by every reset; a watchdog pass stops on a change
    Broadcast<AggTradePayload> m_aggTradeController;
    Broadcast<KlinePayload> m_klinePayloadController;
    Broadcast<DepthPayload> m_depthController;
    Broadcast<int> m_klineSubscriptionReset;
    Broadcast<QString> m_symbolKlinesReleased;
    bool m_closed = false;
    ClockDrivenTimer m_depthFlushTimer;
    InsertionOrderedMap<DepthBookKey, DepthPayload> m_pendingDepth;
    DepthBookKeeper m_depthBooks;
    QHash<DepthBookKey, qint64> m_depthRecoveryAtMs; // by book: when the last snapshot fetch or resubscribe began
    InsertionOrderedMap<QString, DepthStream> m_depthStreams;
    // The candle socket of the market the home is not showing, open only for
    // depth windows of that market.
    bool m_depthSocketStarted = false;
    bool m_depthSocketReady = false;
    bool m_depthSocketFutures = false;
    TradePlatformService *m_depthSocketService = nullptr;
    Subscription m_depthSocketSubscription;
    // Expires with the service, so coroutines stop after a wait that outlived it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
