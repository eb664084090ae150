// Coalescing and delivery of the candle socket's candles, trades and depth.

#include "core/market/web_socket_stream_service.h"

#include "chart/src/core/lumtra_chart_controller.h"
#include "core/format/general_utils.h"
#include "core/market/chart_tile_board.h"
#include "core/market/frames/candle_frame_parser.h"
#include "core/market/frames/depth_frame_parser.h"
#include "core/market/frames/market_frame.h"
#include "core/market/frames/trade_frame_parser.h"
#include "core/market/market_stream_dialect.h"
#include "core/market/position_price_updater.h"
#include "core/net/trade_platform.h"
#include "core/net/web_socket_client.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/storage/config_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace std::chrono_literals;

namespace {

constexpr auto kKlineFlushDelay = 60ms;
constexpr auto kDepthFlushDelay = 200ms;
constexpr qint64 kDepthRecoveryRetryMs = 3000;
constexpr qint64 kActiveTileUiMs = 60;
constexpr qint64 kBackgroundTileUiMs = 240;
constexpr qint64 kMinimizedTileUiMs = 500;
constexpr qint64 kExchangeCandleStandsMs = 3000;

// toUpper() without the Unicode tables for an ASCII symbol already in upper case.
QString upperSymbol(const QString &symbol)
{
    const bool upperAscii = std::all_of(symbol.begin(), symbol.end(),
                                        [](QChar c) { return c.unicode() < 0x80 && !(c >= u'a' && c <= u'z'); });
    return upperAscii ? symbol : symbol.toUpper();
}

// Folds the later levels into the earlier ones: the newest quantity of a
// price wins (at the last level of that price), prices keep the order in which
// they first came. Few levels are searched where they are; more go through a hash.
void mergeLevelsInto(QList<DepthLevel> &merged, const QList<DepthLevel> &later, bool dropEmpty)
{
    constexpr qsizetype kSearchedInPlace = 32;
    if (merged.size() + later.size() <= kSearchedInPlace) {
        for (const DepthLevel &level : later) {
            const auto samePrice = [&](const DepthLevel &known) { return known.price == level.price; };
            const auto found = std::find_if(merged.rbegin(), merged.rend(), samePrice);
            if (found != merged.rend())
                found->qty = level.qty;
            else
                merged.append(level);
        }
    } else {
        QHash<double, qsizetype> indexOfPrice;
        for (qsizetype i = 0; i < merged.size(); ++i)
            indexOfPrice.insert(merged.at(i).price, i);
        for (const DepthLevel &level : later) {
            const auto found = indexOfPrice.constFind(level.price);
            if (found != indexOfPrice.cend()) {
                merged[*found].qty = level.qty;
            } else {
                indexOfPrice.insert(level.price, merged.size());
                merged.append(level);
            }
        }
    }
    if (dropEmpty)
        merged.removeIf([](const DepthLevel &level) { return level.qty == 0; });
}

// `next` folded into `pending` where it stands, as mergeDepth gives it: the
// fields as DepthPayload::followedBy carries them on, written in place, and
// the levels merged in place of being concatenated first (no copy of either
// payload per frame).
void foldDepth(DepthPayload &pending, const DepthPayload &next)
{
    if (next.snapshot) {
        pending = next;
        return;
    }
    // Frames of one book name it alike: their texts are assigned only where they differ.
    if (!next.symbol.isEmpty() && next.symbol != pending.symbol)
        pending.symbol = next.symbol;
    if (next.mode && next.mode != pending.mode)
        pending.mode = next.mode;
    pending.finalUpdateId = next.finalUpdateId;
    if (!next.bidTexts.isEmpty())
        pending.bidTexts += next.bidTexts;
    if (!next.askTexts.isEmpty())
        pending.askTexts += next.askTexts;
    pending.checksum = next.checksum;
    const bool dropEmpty = pending.snapshot;
    mergeLevelsInto(pending.bids, next.bids, dropEmpty);
    mergeLevelsInto(pending.asks, next.asks, dropEmpty);
}

} // namespace

// ---- Frames ----------------------------------------------------------------

void WebSocketStreamService::handleKlineMessage(const WsEvent &event, const QString &exchange)
{
    m_lastKlineSocketAtMs = now(); // any frame counts as socket activity
    const MarketFrame frame = event.kind == WsEvent::Kind::binary ? MarketFrame::fromBytes(event.data)
                                                                  : MarketFrame::fromUtf16(event.text);
    if (!frame.isValid())
        return;
    // A book's frame, most of what a depth window's socket carries, goes to the depth readers at once.
    const bool depthOnly = DepthFrameParser::namesOnlyDepth(frame);
    if (std::optional<KlinePayload> kline = depthOnly ? std::nullopt : CandleFrameParser::parse(frame, exchange)) {
        bufferKline(*kline);
        return;
    }
    const bool futures = isFuturesMode();
    if (std::optional<AggTradePayload> trade = depthOnly ? std::nullopt
                                                         : TradeFrameParser::parse(frame, futures, exchange)) {
        // Once here rather than by every listener: trades go out in the normal form.
        trade->symbol = GeneralUtils::normalizeSymbolPair(trade->symbol);
        m_lastAggTradeAtMs.insert(trade->symbol, now());
        applyAggTradeToRealtimeKline(*trade);
        m_aggTradeController.publish(*trade);
        return;
    }
    if (std::optional<DepthPayload> depth = DepthFrameParser::parse(frame, futures, {}, exchange))
        handleDepth(exchange, *depth);
}

// ---- Candles ---------------------------------------------------------------

void WebSocketStreamService::bufferKline(const KlinePayload &payload)
{
    KlineStreamTable::Stream &stream = m_klineStreams.resolve(payload.symbol, payload.interval);
    m_klineStreams.buffer(stream, payload);
    stream.lastRealtime = payload.kline;
    stream.realtimeFromTrades = false;
    stream.lastKlineAtMs = now();
    stream.staleResubscribes = 0;
    m_lastKlineClose.insert(upperSymbol(payload.symbol), payload.kline.close);
    scheduleKlineFlush();
}

void WebSocketStreamService::scheduleKlineFlush()
{
    if (!m_klineFlushTimer.isActive())
        m_klineFlushTimer.startSingleShot(kKlineFlushDelay, [this] { flushKlineBuffer(); });
}

void WebSocketStreamService::flushKlineBuffer()
{
    const QList<KlinePayload> payloads = m_klineStreams.takePending();
    // The board as the flush finds it, each tile's stream worked out once for all the candles.
    const QList<ShownStream> board = shownStreams();
    const bool futures = isFuturesMode(); // only futures candles reprice positions
    for (const KlinePayload &payload : payloads) {
        m_klinePayloadController.publish(payload);
        m_lastKlineClose.insert(upperSymbol(payload.symbol), payload.kline.close);
        applyKlineToWindows(payload, board);
        if (futures)
            repricePositions(payload);
    }
    applyDeferredKlinesToWindows();
}

// Only futures candles reprice positions, and only the data-source exchange's.
void WebSocketStreamService::repricePositions(const KlinePayload &payload)
{
    if (!isFuturesMode())
        return;
    if (auto *positions = ServiceLocator::instance().find<PositionPriceUpdater>())
        positions->updatePositionPrice(payload.symbol, payload.kline.close,
                                       TradePlatform::normalizePlatformName(dataSource()));
}

QList<WebSocketStreamService::ShownStream> WebSocketStreamService::shownStreams() const
{
    QList<ShownStream> shown;
    auto *board = ServiceLocator::instance().find<ChartTileBoard>();
    if (!board)
        return shown;
    for (const ChartTileFeedPtr &tile : board->tileFeeds())
        if (tile)
            shown.append({tile, GeneralUtils::normalizeSymbolPair(tile->symbol), canonicalInterval(tile->interval)});
    return shown;
}

void WebSocketStreamService::applyKlineToWindows(const KlinePayload &payload, const QList<ShownStream> &board)
{
    if (board.isEmpty())
        return;
    const QString symbol = GeneralUtils::normalizeSymbolPair(payload.symbol);
    const QString interval = canonicalInterval(payload.interval);
    std::optional<KLineList> klines; // made for the first tile that shows the stream
    for (const ShownStream &shown : board) {
        if (shown.symbol != symbol || shown.interval != interval)
            continue;
        if (!klines)
            klines = KLineList{payload.kline};
        applyKlinesToTile(shown.tile, *klines);
    }
}

// Tiles that a throttle held back get their candles once their turn comes,
// even when their stream has gone quiet meanwhile.
void WebSocketStreamService::applyDeferredKlinesToWindows()
{
    auto *board = ServiceLocator::instance().find<ChartTileBoard>();
    if (!board)
        return;
    bool stillDeferred = false;
    for (const ChartTileFeedPtr &tile : board->tileFeeds()) {
        if (!tile || tile->deferredRealtimeKlines().isEmpty())
            continue;
        applyKlinesToTile(tile, {});
        stillDeferred = stillDeferred || !tile->deferredRealtimeKlines().isEmpty();
    }
    if (stillDeferred)
        scheduleKlineFlush();
}

void WebSocketStreamService::applyKlinesToTile(const ChartTileFeedPtr &tile, const KLineList &klines)
{
    if (!tile->isKlineHistoryLoaded()) {
        for (const KLineEntity &kline : tile->deferredRealtimeKlines().take() + klines)
            tile->parkRealtimeKline(kline);
        return;
    }
    auto *board = ServiceLocator::instance().find<ChartTileBoard>();
    const QString tileKey = board ? board->tileFeedKey(tile) : tile->fallbackKey();
    const qint64 uiInterval = resolveWindowUiInterval(tile);
    tile->chartController->setDataRefreshMinInterval(std::chrono::milliseconds(std::max<qint64>(uiInterval, 0)));
    OpenTimeKlineBuffer &deferred = tile->deferredRealtimeKlines();
    for (const KLineEntity &kline : klines)
        deferred.put(kline);
    const qint64 current = now();
    if (uiInterval >= 1) {
        const auto last = m_lastWindowUiAtMs.constFind(tileKey);
        if (last != m_lastWindowUiAtMs.cend() && current - *last < uiInterval)
            return; // this tile's turn has not come: the candles wait for it
    }
    m_lastWindowUiAtMs.insert(tileKey, current);
    mergeIntoTile(*tile, deferred.take());
}

void WebSocketStreamService::mergeIntoTile(ChartTileFeed &tile, const KLineList &klines)
{
    if (klines.isEmpty())
        return;
    // The price first: a tile's view that waits for the candles then
    // refreshes once for both.
    const double close = klines.last().close;
    if (std::isnan(tile.lastPrice()) || tile.lastPrice() != close)
        tile.lastPrice.set(close);
    bool appended = false;
    bool cut = false;
    tile.klines.mutate([&](QList<KLineEntity> &list) {
        for (const KLineEntity &kline : klines)
            appended = mergeKline(list, kline) || appended;
        if (list.size() > kMaxTileKlines) {
            list.remove(0, list.size() - kMaxTileKlines);
            cut = true;
        }
    });
    if (tile.isLoading() && !tile.klines().isEmpty())
        tile.isLoading.set(false);
    LumtraChartController &controller = *tile.chartController;
    controller.requestDataRefresh(true);
    const int length = static_cast<int>(tile.klines().size());
    if ((appended || cut) && controller.isNearEnd(length))
        controller.setInitialDataLength(length);
}

bool WebSocketStreamService::mergeKline(QList<KLineEntity> &list, const KLineEntity &kline)
{
    // Realtime candles land at or near the end: search from there.
    qsizetype index = list.size();
    while (index > 0 && list.at(index - 1).timestamp > kline.timestamp)
        --index;
    if (index > 0 && list.at(index - 1).timestamp == kline.timestamp) {
        list[index - 1] = kline;
        return false;
    }
    list.insert(index, kline);
    return index == list.size() - 1;
}

qint64 WebSocketStreamService::resolveWindowUiInterval(const ChartTileFeedPtr &tile) const
{
    if (tile->isMinimized())
        return kMinimizedTileUiMs;
    if (auto *board = ServiceLocator::instance().find<ChartTileBoard>())
        if (!board->activeChartWindowKey().isEmpty() && !board->isTileFeedActive(tile))
            return kBackgroundTileUiMs;
    return kActiveTileUiMs;
}

void WebSocketStreamService::flushPendingRealtimeKlinesForWindow(const ChartTileFeedPtr &tile)
{
    auto *board = ServiceLocator::instance().find<ChartTileBoard>();
    if (!board || !tile || !tile->isKlineHistoryLoaded())
        return;
    const KLineList parked = tile->takePendingRealtimeKlines();
    if (parked.isEmpty())
        return;
    const qint64 uiInterval = resolveWindowUiInterval(tile);
    tile->chartController->setDataRefreshMinInterval(std::chrono::milliseconds(uiInterval));
    m_lastWindowUiAtMs.insert(board->tileFeedKey(tile), now());
    mergeIntoTile(*tile, parked);
}

std::optional<double> WebSocketStreamService::getLastKlineClose(const QString &symbol) const
{
    const auto found = m_lastKlineClose.constFind(symbol.toUpper());
    if (found == m_lastKlineClose.cend())
        return std::nullopt;
    return *found;
}

int WebSocketStreamService::symbolKlineReferences(const QString &symbol) const
{
    const QString prefix = GeneralUtils::normalizeSymbolPair(symbol).toLower() + QStringLiteral("@kline_");
    int references = 0;
    for (const QString &key : m_klineRefCounts.keys())
        if (key.startsWith(prefix))
            references += m_klineRefCounts.value(key);
    return references;
}

void WebSocketStreamService::pruneLastKlineClose(const QString &symbol)
{
    const QString prefix = GeneralUtils::normalizeSymbolPair(symbol).toLower() + QStringLiteral("@kline_");
    for (const QString &key : m_klineRefCounts.keys())
        if (key.startsWith(prefix))
            return;
    m_lastKlineClose.remove(symbol.toUpper());
}

qint64 WebSocketStreamService::resolveIntervalMilliseconds(const QString &interval)
{
    static const QHash<QString, qint64> lengths = {
        {QStringLiteral("1m"), 60'000},      {QStringLiteral("3m"), 180'000},     {QStringLiteral("5m"), 300'000},
        {QStringLiteral("15m"), 900'000},    {QStringLiteral("30m"), 1'800'000},  {QStringLiteral("1h"), 3'600'000},
        {QStringLiteral("2h"), 7'200'000},   {QStringLiteral("4h"), 14'400'000},  {QStringLiteral("6h"), 21'600'000},
        {QStringLiteral("8h"), 28'800'000},  {QStringLiteral("12h"), 43'200'000}, {QStringLiteral("1d"), 86'400'000},
        {QStringLiteral("3d"), 259'200'000}, {QStringLiteral("1w"), 604'800'000},
    };
    // The month ("1M") stays apart from the minute and has no fixed length.
    return lengths.value(canonicalInterval(interval), 0);
}

// Some exchanges send no candle between trades: their trades keep the open bar moving.
void WebSocketStreamService::applyAggTradeToRealtimeKline(const AggTradePayload &trade)
{
    auto *config = ServiceLocator::instance().find<ConfigService>();
    if (!config || !MarketStreamDialects::of(config->resolveActiveExchangePlatform()).buildsCandlesFromTrades())
        return;
    const QString symbol = GeneralUtils::normalizeSymbolPair(trade.symbol);
    if (symbol.isEmpty())
        return;
    const QString prefix = symbol.toLower() + QStringLiteral("@kline_");
    const qint64 current = now();
    for (const QString &key : m_klineRefCounts.keys()) {
        if (!key.startsWith(prefix))
            continue;
        const QString interval = key.mid(prefix.size());
        const qint64 length = resolveIntervalMilliseconds(interval);
        if (length == 0)
            continue;
        const qint64 barOpen = trade.tradeTime / length * length;
        const KlineStreamTable::Stream *stream = m_klineStreams.find(key);
        const std::optional<KLineEntity> previous = stream ? stream->lastRealtime : std::nullopt;
        const bool hasPrevious = previous.has_value();
        const bool sameBar = hasPrevious && previous->timestamp == barOpen;
        const qint64 lastKline = stream ? stream->lastKlineAtMs : 0;
        if (sameBar && !stream->realtimeFromTrades && lastKline > 0 && current - lastKline <= kExchangeCandleStandsMs)
            continue; // the exchange's own candle for this bar is fresh and stands
        KLineEntity bar;
        bar.timestamp = barOpen;
        bar.close = trade.price;
        if (sameBar) {
            bar.open = previous->open;
            bar.high = std::max(previous->high, trade.price);
            bar.low = std::min(previous->low, trade.price);
            bar.volume = previous->volume + trade.quantity;
        } else {
            bar.open = hasPrevious ? previous->close : m_lastKlineClose.value(symbol, trade.price);
            bar.high = std::max(bar.open, trade.price);
            bar.low = std::min(bar.open, trade.price);
            bar.volume = trade.quantity;
        }
        bufferKline(KlinePayload{symbol, interval, bar});
        m_klineStreams.stream(key).realtimeFromTrades = true;
    }
}

// ---- Depth -----------------------------------------------------------------

DepthPayload WebSocketStreamService::mergeDepth(const DepthPayload &pending, const DepthPayload &next)
{
    if (next.snapshot)
        return next;
    DepthPayload merged = pending;
    foldDepth(merged, next);
    return merged;
}

void WebSocketStreamService::handleDepth(const QString &exchange, const DepthPayload &depth)
{
    const DepthBookKey key = DepthBookKey::of(exchange, depth);
    const DepthBookKeeper::Verdict verdict = m_depthBooks.apply(key, depth);
    switch (verdict.step) {
    case DepthBookKeeper::Step::applied:
        if (depth.snapshot)
            m_depthRecoveryAtMs.remove(key);
        bufferDepth(key, depth);
        return;
    case DepthBookKeeper::Step::stale:
        return;
    case DepthBookKeeper::Step::gap: {
        debugPrint(QStringLiteral("[WebSocketStreamService] depth %1: %2; the book is dropped until a new snapshot")
                       .arg(depth.symbol, verdict.reason));
        // Subscribers clear their book rather than show one built across the gap.
        m_pendingDepth.remove(key);
        DepthPayload cleared;
        cleared.symbol = depth.symbol;
        cleared.mode = depth.mode;
        cleared.finalUpdateId = depth.finalUpdateId;
        cleared.snapshot = true;
        m_depthController.publish(cleared);
        m_depthRecoveryAtMs.remove(key);
        break;
    }
    case DepthBookKeeper::Step::waiting:
        break;
    }
    // One attempt per book at a time, again after kDepthRecoveryRetryMs
    // without a book; frames meanwhile start none.
    const qint64 startedAt = m_depthRecoveryAtMs.value(key, -1);
    if (startedAt >= 0 && now() - startedAt < kDepthRecoveryRetryMs)
        return;
    runDetached(recoverDepth(key, depth));
}

// A REST-snapshot book starts again from a REST snapshot; other streams send
// a snapshot on subscribing, so they are subscribed again.
QCoro::Task<> WebSocketStreamService::recoverDepth(DepthBookKey key, DepthPayload depth)
{
    m_depthRecoveryAtMs.insert(key, now());
    const std::weak_ptr<int> alive = m_alive;
    // The book's own market: a depth window may follow the market the home is not showing.
    const bool futures = !depth.mode.value_or(QString()).isEmpty();
    const KlineRoute route{futures ? &activeService() : &resolveSpotKlineService(), futures};
    const QString market = route.futures ? QStringLiteral("Futures") : QStringLiteral("Spot");
    const QString settle = depth.mode.value_or(QString()) == QLatin1String("COIN") ? QStringLiteral("COIN")
                                                                                   : QStringLiteral("USDT");
    if (!startsFromRestSnapshot(depth.sequencing)) {
        debugPrint(QStringLiteral("[WebSocketStreamService] depth %1: subscribing again for a new snapshot")
                       .arg(depth.symbol));
        // Both frames go on the candle socket and take their turns there.
        FramePacer &pacer = route.futures ? m_futuresKlinePacer : m_spotKlinePacer;
        co_await pacer.turn();
        if (alive.expired())
            co_return;
        co_await route.service->depthUnsubscribe(settle, depth.symbol, market);
        if (alive.expired())
            co_return;
        co_await pacer.turn();
        if (alive.expired())
            co_return;
        co_await route.service->depthSubscribe(settle, depth.symbol, market);
        co_return;
    }
    debugPrint(QStringLiteral("[WebSocketStreamService] depth %1: fetching a new snapshot").arg(depth.symbol));
    const std::optional<DepthBookModel> snapshot = co_await route.service->getDepth(settle, depth.symbol, market);
    if (alive.expired() || !snapshot)
        co_return;
    DepthBookModel named = *snapshot;
    named.symbol = depth.symbol;
    if (std::optional<DepthPayload> start = m_depthBooks.startFromSnapshot(key, named, depth.mode)) {
        m_depthRecoveryAtMs.remove(key);
        bufferDepth(key, *start);
    } else if (m_depthBooks.isSynced(key)) {
        m_depthRecoveryAtMs.remove(key); // an earlier fetch started the book, which went on
    } else {
        debugPrint(QStringLiteral("[WebSocketStreamService] depth %1: the held updates do not continue the snapshot")
                       .arg(depth.symbol));
    }
}

void WebSocketStreamService::bufferDepth(const DepthBookKey &key, const DepthPayload &depth)
{
    if (DepthPayload *pending = m_pendingDepth.find(key))
        foldDepth(*pending, depth);
    else
        m_pendingDepth.insert(key, depth);
    if (!m_depthFlushTimer.isActive())
        m_depthFlushTimer.startSingleShot(kDepthFlushDelay, [this] { flushDepthBuffer(); });
}

void WebSocketStreamService::flushDepthBuffer()
{
    for (const DepthPayload &depth : m_pendingDepth.takeValues())
        m_depthController.publish(depth);
}
