#include "ui/pages/home/home_controller.h"

#include "chart/src/core/kline_entity.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/indicators/indicator_renderer.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/market/stream_service.h"
#include "core/market/web_socket_stream_service.h"
#include "core/net/exchange_refusal.h"
#include "core/orders/contract/trade_platform_router.h"
#include "core/orders/contract/trade_platform_service.h"
#include "core/shell/chart_window_model.h"
#include "core/storage/config_service.h"
#include "core/storage/database_service.h"
#include "framework/async.h"
#include "framework/clock_driven_timer.h"
#include "framework/debug_printer.h"
#include "ui/pages/home/home_trade_line_row.h"
#include "ui/shortcuts/window_shortcuts.h"
#include "ui/windowing/app_window_manager_service.h"
#include "ui/windowing/market_window_openers.h"
#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <typeinfo>

namespace {

template <class T>
T *findService()
{
    return ServiceLocator::instance().find<T>();
}

QString upperTrimmed(const QString &text)
{
    return text.trimmed().toUpper();
}

// "1M" (month) stays apart from "1m" (minute); every other interval is
// lower-cased.
QString keyInterval(const QString &interval)
{
    const QString trimmed = interval.trimmed();
    return trimmed == QLatin1String("1M") ? trimmed : trimmed.toLower();
}

// Candles oldest first with one candle per open time (the later copy wins),
// whatever order an exchange's page came in: a tile's list must never hold a
// candle twice or run backwards.
QList<KLineEntity> inOpenTimeOrder(QList<KLineEntity> candles)
{
    std::stable_sort(candles.begin(), candles.end(),
                     [](const KLineEntity &a, const KLineEntity &b) { return a.timestamp < b.timestamp; });
    QList<KLineEntity> unique;
    unique.reserve(candles.size());
    for (const KLineEntity &candle : candles) {
        if (!unique.isEmpty() && unique.last().timestamp == candle.timestamp)
            unique.last() = candle;
        else
            unique.append(candle);
    }
    return unique;
}

// The contract tag of a futures symbol from the data-source exchange; none
// when no exchange serves the data source.
QVariant contractTag(const QString &symbol)
{
    try {
        return TradePlatformRouter::getDataSourceService().getContractTagText(symbol);
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace

HomeController::HomeController()
{
    if (auto *config = findService<ConfigService>())
        chartPointerMode.set(config->chartSettings().pointerMode);
}

HomeController::~HomeController()
{
    Translation::removeLocaleListener(m_localeListener);
}

// ---- Panes -------------------------------------------------------------------

void HomeController::updateLeftWidthFraction(double dx, double availableWidth)
{
    if (availableWidth <= 0)
        return;
    double lo = 0;
    double hi = 0;
    HomePaneLayout::leftWidthBounds(availableWidth, limits, lo, hi);
    leftWidth.set(HomePaneLayout::clamp(leftWidth() + dx, lo, hi));
    paneUpdates.publish(0);
}

void HomeController::updateTopHeightFraction(double dy, double availableHeight, double minFraction, double maxFraction)
{
    if (availableHeight <= 0)
        return;
    minFraction = std::min(minFraction, maxFraction);
    topHeightFraction.set(HomePaneLayout::clamp(topHeightFraction() + dy / availableHeight, minFraction, maxFraction));
    paneUpdates.publish(0);
}

double HomeController::resolveMarketPaneFraction(double columnHeight, double minMarketFraction,
                                                 double minResourceFraction)
{
    const double lo = HomePaneLayout::clamp(minMarketFraction, 0, 1);
    const double hi = HomePaneLayout::clamp(1 - minResourceFraction, 0, 1);
    if (columnHeight > 0 && !marketPaneFractionInitialized) {
        // The resource tree starts 350 px high when the column is tall enough.
        const double fraction = HomePaneLayout::clamp(1 - HomePaneLayout::clamp(350 / columnHeight, 0, 1), lo, hi);
        marketPaneFraction.set(fraction);
        marketPaneFractionInitialized = true;
        return fraction;
    }
    return HomePaneLayout::clamp(marketPaneFraction(), lo, hi);
}

void HomeController::updateMarketPaneFraction(double dy, double columnHeight, double minMarketFraction,
                                              double minResourceFraction)
{
    if (columnHeight <= 0)
        return;
    marketPaneFractionInitialized = true;
    const double hi = HomePaneLayout::clamp(1 - minResourceFraction, 0, 1);
    const double lo = std::min(minMarketFraction, hi);
    marketPaneFraction.set(HomePaneLayout::clamp(marketPaneFraction() + dy / columnHeight, lo, hi));
    paneUpdates.publish(0);
}

void HomeController::setVerticalDragging(bool value)
{
    isVerticalDragging.set(value);
    paneUpdates.publish(0);
}

void HomeController::setHorizontalDragging(bool value)
{
    isHorizontalDragging.set(value);
    paneUpdates.publish(0);
}

void HomeController::setMarketDragging(bool value)
{
    isMarketDragging.set(value);
    paneUpdates.publish(0);
}

// ---- Tile keys -----------------------------------------------------------------

QString HomeController::buildChartWindowKey(const QString &symbol, const QString &prefix, const QString &suffix,
                                            const QString &type, const std::optional<QString> &mode,
                                            const QString &interval, const std::optional<QString> &extra)
{
    return QStringList{upperTrimmed(symbol),
                       upperTrimmed(prefix),
                       upperTrimmed(suffix),
                       upperTrimmed(type),
                       upperTrimmed(mode.value_or(QString())),
                       keyInterval(interval),
                       extra.value_or(QString()).trimmed()}
        .join(QLatin1Char('|'));
}

QString HomeController::chartWindowKey(const ChartWindowModel &tile)
{
    return buildChartWindowKey(tile.symbol, tile.prefix, tile.suffix, tile.type, tile.mode, tile.interval, tile.extra);
}

QPointF HomeController::defaultTileOffset(qsizetype existingTiles)
{
    const double n = static_cast<double>(existingTiles);
    return {std::fmod(n * 24, 180) + 40, std::fmod(n * 20, 140) + 40};
}

bool HomeController::isChartWindowActive(const ChartWindowModel &tile) const
{
    return !activeChartWindowKey().isEmpty() && activeChartWindowKey() == chartWindowKey(tile);
}

ChartTile HomeController::findChartWindow(const QString &key) const
{
    for (const ChartTile &tile : chartWindows())
        if (chartWindowKey(*tile) == key)
            return tile;
    return nullptr;
}

bool HomeController::contains(const ChartWindowModel *tile) const
{
    for (const ChartTile &open : chartWindows())
        if (open.get() == tile)
            return true;
    return false;
}

// ---- Tile operations -------------------------------------------------------------

void HomeController::setActiveChartWindowKey(const QString &key)
{
    const QString current = activeChartWindowKey();
    if (!current.isEmpty() && current != key) {
        // A continuous drawing tool does not stay armed on a tile left behind.
        if (ChartTile previous = findChartWindow(current)) {
            const QString tool = previous->activeToolId().toLower();
            if (tool == QLatin1String("brush") || tool == QLatin1String("highlighter")) {
                previous->chartController->setTool(nullptr);
                previous->activeToolId.set(QString());
            }
        }
    }
    activeChartWindowKey.set(key);
}

void HomeController::openChartWindow(const ChartTileOpenRequest &request)
{
    const QString symbol = upperTrimmed(request.symbol);
    if (symbol.isEmpty())
        return;
    const QString prefix = upperTrimmed(request.prefix);
    const QString suffix = upperTrimmed(request.suffix);
    const QString type = request.type.isEmpty() ? QStringLiteral("Spot") : request.type;
    const QString key = buildChartWindowKey(symbol, prefix, suffix, type, request.mode, request.interval,
                                            request.extra);
    if (ChartTile existing = findChartWindow(key)) {
        chartWindows.mutate([&](QList<ChartTile> &tiles) {
            tiles.removeOne(existing);
            tiles.append(existing);
        });
        setActiveChartWindowKey(key);
        return;
    }
    ChartWindowModelArgs args;
    args.symbol = symbol;
    args.prefix = prefix;
    args.suffix = suffix;
    args.interval = request.interval;
    args.type = type;
    args.mode = request.mode;
    args.tag = request.tag;
    args.extra = request.extra;
    args.position = defaultTileOffset(chartWindows().size());
    args.size = QSizeF(560, 360);
    auto tile = std::make_shared<ChartWindowModel>(std::move(args));
    chartWindows.mutate([&](QList<ChartTile> &tiles) { tiles.append(tile); });
    setActiveChartWindowKey(key);
    if (m_holdTileStarts)
        m_heldTileStarts.append(tile);
    else
        startTile(tile);
}

// The history load marks the tile's history as loading before the stream is
// subscribed, so candles that arrive meanwhile are parked, not lost.
void HomeController::startTile(const ChartTile &tile)
{
    runDetached(refreshChartData(tile));
    if (auto *streams = findService<WebSocketStreamService>())
        runDetached(ignoreFailure(streams->subscribeKline(tile->symbol, tile->interval)));
}

void HomeController::releaseKlineSubscription(const ChartWindowModel &tile)
{
    auto *streams = findService<WebSocketStreamService>();
    if (!streams)
        return;
    if (auto *runtime = findService<BlueprintMountRuntime>())
        if (runtime->retainChartKlineSubscriptionIfRunning(tile.interval, tile.type, tile.symbol))
            return;
    runDetached(ignoreFailure(streams->unsubscribeKline(tile.interval, tile.symbol)));
}

void HomeController::closeChartWindow(const ChartWindowModel &identity)
{
    const QString key = chartWindowKey(identity);
    ChartTile tile = findChartWindow(key);
    if (!tile)
        return;
    chartWindows.mutate([&](QList<ChartTile> &tiles) { tiles.removeOne(tile); });
    m_historyRetries.remove(tile.get());
    tile->dispose();
    releaseKlineSubscription(*tile);
    if (activeChartWindowKey() == key)
        setActiveChartWindowKey(chartWindows().isEmpty() ? QString() : chartWindowKey(*chartWindows().last()));
}

void HomeController::changeChartInterval(const QString &interval, const ChartTile &old)
{
    const QString next = interval.trimmed();
    if (next.isEmpty() || !old || next == old->interval || !contains(old.get()))
        return;
    const QString oldKey = chartWindowKey(*old);
    releaseKlineSubscription(*old);

    ChartTile tile = copyTile(*old, next);

    chartWindows.mutate([&](QList<ChartTile> &tiles) {
        const qsizetype index = tiles.indexOf(old);
        if (index >= 0)
            tiles[index] = tile;
    });
    if (activeChartWindowKey() == oldKey || activeChartWindowKey().isEmpty())
        setActiveChartWindowKey(chartWindowKey(*tile));
    startTile(tile);
    old->dispose();
}

ChartTile HomeController::copyTile(const ChartWindowModel &old, const QString &interval)
{
    ChartWindowModelArgs args;
    args.symbol = old.symbol;
    args.prefix = old.prefix;
    args.suffix = old.suffix;
    args.interval = interval;
    args.type = old.type;
    args.mode = old.mode;
    args.tag = old.tag;
    args.extra = old.extra;
    args.position = old.position();
    args.size = old.size();
    auto tile = std::make_shared<ChartWindowModel>(std::move(args));
    // Looks, indicators, quick-trade amount and trade lines go along;
    // drawings, window states and candles stay with the old interval.
    tile->chartStyleConfig = old.chartStyleConfig;
    tile->chartStyle.set(old.chartStyle());
    tile->indicators.set(old.indicators());
    tile->showTradeLines.set(old.showTradeLines());
    tile->quickTradeAmount.set(old.quickTradeAmount());
    tile->quickTradeEnabled.set(old.quickTradeEnabled());
    tile->tradeLines.set(old.tradeLines());
    return tile;
}

void HomeController::moveTileIntoWindow(const ChartTile &tile, const QString &windowId)
{
    if (!tile || !contains(tile.get()))
        return;
    auto *manager = findService<AppWindowManagerService>();
    if (!manager || windowId.isEmpty())
        return;
    m_tilesInWindows.insert(windowId, copyTile(*tile, tile->interval));
    closeChartWindow(*tile);
    // The registry calls back inside its own change: the return waits for
    // the event loop, where the board may change safely.
    const std::weak_ptr<int> alive = m_alive;
    const auto returnClosed = [this, alive, manager] {
        for (const QString &id : m_tilesInWindows.keys())
            if (!manager->registry().findById(id))
                QTimer::singleShot(0, qApp, [this, alive, id] {
                    if (!alive.expired())
                        returnTile(id);
                });
    };
    if (!m_windowWatch.isActive())
        m_windowWatch = manager->registry().listen(returnClosed);
    // A window closed before the watch began.
    returnClosed();
}

void HomeController::returnTile(const QString &windowId)
{
    const ChartTile tile = m_tilesInWindows.take(windowId);
    if (!tile)
        return;
    const QString key = chartWindowKey(*tile);
    if (!findChartWindow(key)) {
        chartWindows.mutate([&](QList<ChartTile> &tiles) { tiles.append(tile); });
        startTile(tile);
    }
    setActiveChartWindowKey(key);
}

void HomeController::minimizeChartWindow(const ChartTile &tile)
{
    if (!tile || !contains(tile.get()) || tile->isMinimized())
        return;
    const QString key = chartWindowKey(*tile);
    isChartMaximized.set(false);
    minimizeRequestKey.set(key);
    minimizeRequestId.set(minimizeRequestId() + 1);
    tile->isMinimized.set(true);
    if (activeChartWindowKey() != key)
        return;
    const QList<ChartTile> tiles = chartWindows();
    for (auto it = tiles.crbegin(); it != tiles.crend(); ++it) {
        if (!(*it)->isMinimized()) {
            setActiveChartWindowKey(chartWindowKey(**it));
            return;
        }
    }
    setActiveChartWindowKey(QString());
}

void HomeController::restoreChartWindow(const ChartTile &tile)
{
    if (!tile || !contains(tile.get()))
        return;
    const QString key = chartWindowKey(*tile);
    tile->isMinimized.set(false);
    restoreRequestKey.set(key);
    restoreRequestId.set(restoreRequestId() + 1);
    setActiveChartWindowKey(key);
}

void HomeController::requestArrangeWindows()
{
    arrangeMode.set(ChartWindowArrangeMode::grid);
    arrangeRequestId.set(arrangeRequestId() + 1);
}

void HomeController::requestColumnArrangeWindows()
{
    arrangeMode.set(ChartWindowArrangeMode::columnQueue);
    arrangeRequestId.set(arrangeRequestId() + 1);
}

void HomeController::initDefaultChartsIfNeeded(bool openStored)
{
    if (defaultChartsInitialized)
        return;
    defaultChartsInitialized = true;
    auto *config = findService<ConfigService>();
    if (!config) {
        requestArrangeWindows();
        return;
    }
    m_layoutKey = HomeTileLayout::storageKey(config->marketMode());
    m_savedLayout = config->homeTileLayouts.value(m_layoutKey);
    if (const auto stored = openStored ? HomeTileLayout::fromJson(m_savedLayout) : std::nullopt) {
        openStoredLayout(*stored);
        return;
    }
    m_placedByHand = false;
    if (config->marketMode() != QLatin1String("Futures")) {
        for (const QString &symbol : config->chartSymbols()) {
            if (symbol.size() < 4)
                continue;
            openChartWindow({.symbol = symbol,
                             .prefix = symbol.left(symbol.size() - 4),
                             .suffix = symbol.right(4),
                             .type = QStringLiteral("Spot")});
        }
    } else {
        for (const auto &entry : config->futuresChartSymbols()) {
            const QString symbol = entry.value(QStringLiteral("symbol")).trimmed();
            const QString mode = entry.value(QStringLiteral("mode")).trimmed();
            if (symbol.isEmpty() || mode.isEmpty() || symbol.size() < 4)
                continue;
            openChartWindow({.symbol = symbol,
                             .prefix = symbol.left(symbol.size() - 4),
                             .suffix = symbol.right(4),
                             .type = QStringLiteral("Futures"),
                             .mode = mode,
                             .tag = contractTag(symbol)});
        }
    }
    requestArrangeWindows();
}

// The tiles open in their stored order, each at its stored place; the stored
// active tile is active again, else the last one.
void HomeController::openStoredLayout(const HomeTileLayout &layout)
{
    m_layoutFrozen = true;
    m_placedByHand = layout.placedByHand;
    if (layout.placedByHand)
        m_restoredBoardSize = layout.boardSize;
    for (const HomeTileLayout::Tile &stored : layout.tiles) {
        openChartWindow({.symbol = stored.symbol,
                         .prefix = stored.prefix,
                         .suffix = stored.suffix,
                         .type = stored.type,
                         .mode = stored.mode,
                         .tag = stored.type == QLatin1String("Futures") ? contractTag(stored.symbol) : QVariant(),
                         .interval = stored.interval,
                         .extra = stored.extra});
        const ChartTile tile = findChartWindow(buildChartWindowKey(stored.symbol, stored.prefix, stored.suffix,
                                                                   stored.type, stored.mode, stored.interval,
                                                                   stored.extra));
        if (!tile)
            continue;
        tile->position.set(stored.position);
        tile->size.set(stored.size);
        if (stored.minimized)
            tile->isMinimized.set(true);
    }
    const ChartTile active = findChartWindow(layout.activeKey);
    if (active && !active->isMinimized()) {
        setActiveChartWindowKey(layout.activeKey);
    } else {
        QString fallback;
        for (const ChartTile &tile : chartWindows())
            if (!tile->isMinimized())
                fallback = chartWindowKey(*tile);
        setActiveChartWindowKey(fallback);
    }
    arrangeMode.set(layout.columnArrangement ? ChartWindowArrangeMode::columnQueue : ChartWindowArrangeMode::grid);
    m_layoutFrozen = false;
    if (!layout.placedByHand)
        arrangeRequestId.set(arrangeRequestId() + 1);
}

void HomeController::resetChartsForMode()
{
    saveLayoutNow();
    // A switch of market mode brings that mode's board back as it was left; a
    // new data source (same mode) starts from the default tiles, whose
    // symbols every exchange lists.
    auto *config = findService<ConfigService>();
    const bool modeChanged = config && HomeTileLayout::storageKey(config->marketMode()) != m_layoutKey;
    m_layoutFrozen = true;
    const QList<ChartTile> tiles = chartWindows();
    for (const ChartTile &tile : tiles) {
        // A running mount keeps its stream; every other subscription goes.
        releaseKlineSubscription(*tile);
        tile->dispose();
    }
    chartWindows.set({});
    activeChartWindowKey.set(QString());
    m_restoredBoardSize.reset();
    m_layoutFrozen = false;
    defaultChartsInitialized = false;
    initDefaultChartsIfNeeded(modeChanged);
}

// ---- Stored layout ----------------------------------------------------------------

HomeTileLayout HomeController::currentLayout() const
{
    HomeTileLayout layout;
    QList<ChartTile> tiles = chartWindows();
    // A tile in a chart window comes back to the board when the window closes.
    for (const ChartTile &tile : m_tilesInWindows)
        if (!findChartWindow(chartWindowKey(*tile)))
            tiles.append(tile);
    for (const ChartTile &tile : tiles) {
        if (layout.tiles.size() >= HomeTileLayout::kMaxTiles)
            break;
        layout.tiles.append({.symbol = tile->symbol,
                             .prefix = tile->prefix,
                             .suffix = tile->suffix,
                             .type = tile->type,
                             .mode = tile->mode,
                             .interval = tile->interval,
                             .extra = tile->extra,
                             .position = tile->position(),
                             .size = tile->size(),
                             .minimized = tile->isMinimized()});
    }
    layout.activeKey = activeChartWindowKey();
    layout.columnArrangement = arrangeMode() == ChartWindowArrangeMode::columnQueue;
    layout.placedByHand = m_placedByHand && m_boardSize.width() > 0 && m_boardSize.height() > 0;
    if (layout.placedByHand)
        layout.boardSize = m_boardSize;
    return layout;
}

void HomeController::noteBoardSize(QSizeF size)
{
    if (size.width() <= 0 || size.height() <= 0 || size == m_boardSize)
        return;
    m_boardSize = size;
    if (m_placedByHand)
        scheduleLayoutSave();
}

void HomeController::notePlacedByHand()
{
    m_placedByHand = true;
    scheduleLayoutSave();
}

void HomeController::scheduleLayoutSave()
{
    if (m_layoutFrozen || m_layoutKey.isEmpty())
        return;
    m_layoutSaveTimer.startSingleShot(kLayoutSavePause, [this] { saveLayoutNow(); });
}

void HomeController::saveLayoutNow()
{
    m_layoutSaveTimer.cancel();
    auto *config = findService<ConfigService>();
    if (m_layoutFrozen || m_layoutKey.isEmpty() || !config)
        return;
    const QString json = currentLayout().toJson();
    if (json == m_savedLayout)
        return;
    m_savedLayout = json;
    config->homeTileLayouts.insert(m_layoutKey, json);
    if (auto *database = findService<DatabaseService>())
        runDetached(ignoreFailure(database->upsertConfigEntry(m_layoutKey, json)));
}

// Every change a restart should keep: the tiles and their order, each tile's
// place, size and minimised state, the active tile and the arrangement.
void HomeController::watchLayout()
{
    const auto changed = [this](const auto &) { scheduleLayoutSave(); };
    const auto watchTiles = [this, changed](const QList<ChartTile> &tiles) {
        m_tileLayoutWatch.clear();
        for (const ChartTile &tile : tiles)
            m_tileLayoutWatch << tile->position.listen(changed) << tile->size.listen(changed)
                              << tile->isMinimized.listen(changed);
    };
    watchTiles(chartWindows());
    m_layoutWatch << chartWindows.listen([this, watchTiles](const QList<ChartTile> &tiles) {
        watchTiles(tiles);
        scheduleLayoutSave();
    }) << activeChartWindowKey.listen(changed)
                  << arrangeMode.listen(changed);
}

void HomeController::removeChartIndicatorFromWidget(const std::shared_ptr<IndicatorRenderer> &renderer,
                                                    const ChartTile &tile)
{
    if (!renderer || !tile || !contains(tile.get()))
        return;
    const IndicatorRenderer &removed = *renderer;
    const std::type_info &wanted = typeid(removed);
    tile->indicators.mutate([&](QList<std::shared_ptr<IndicatorRenderer>> &list) {
        list.removeIf([&](const std::shared_ptr<IndicatorRenderer> &item) {
            if (!item)
                return false;
            const IndicatorRenderer &candidate = *item;
            return item == renderer || typeid(candidate) == wanted;
        });
    });
}

void HomeController::syncPendingSpotOpenOrderTradeLineOverrides(std::shared_ptr<const TradeLineEntity> row,
                                                                std::optional<double> stopLossPrice,
                                                                std::optional<double> takeProfitPrice)
{
    if (!row)
        return;
    const QString wanted = homeTradeLineRowSymbol(*row);
    if (wanted.isEmpty())
        return;
    for (const ChartTile &tile : chartWindows()) {
        if (upperTrimmed(tile->type) != QLatin1String("SPOT")
            || GeneralUtils::normalizeSymbolPair(tile->symbol) != wanted)
            continue;
        tile->syncPendingSpotOpenOrderTradeLineOverrides(row, stopLossPrice, takeProfitPrice);
    }
}

void HomeController::openDepthWindow(const ChartTile &tile, QWidget *context)
{
    const auto &show = WindowShortcutActions::instance().showDepth;
    if (!tile)
        return;
    if (!show) {
        // Until the depth page fills the slot, the window manager gets the request itself.
        runDetached(ignoreFailure(MarketWindowOpeners::showDepth(context, tile->symbol, tile->type, tile->mode)));
        return;
    }
    ChartShortcutTarget target;
    target.symbol = tile->symbol.trimmed().toUpper();
    target.marketType = tile->type;
    target.mode = tile->mode;
    target.prefix = tile->prefix;
    target.suffix = tile->suffix;
    runDetached(show(context, std::move(target)));
}

// ---- Candle history -----------------------------------------------------------------

QCoro::Task<QList<KLineEntity>> HomeController::fetchKline(QString symbol, QString interval, QString mode, QString type,
                                                           std::optional<qint64> endTime, bool rethrowOnError)
{
    try {
        auto fetch = StreamService::to().fetchKlineWithRetry(symbol, endTime, interval, mode, type);
        co_return inOpenTimeOrder(co_await std::move(fetch));
    } catch (const std::exception &error) {
        debugPrint(QStringLiteral("K线加载失败: ") + QString::fromUtf8(error.what()));
        if (rethrowOnError)
            throw;
    }
    co_return {};
}

QCoro::Task<> HomeController::refreshChartData(ChartTile tile, bool showLoading, bool preserveDataOnEmpty)
{
    if (!tile || !contains(tile.get()))
        co_return;
    std::weak_ptr<int> alive = m_alive;
    const int token = tile->beginKlineHistoryLoad();
    const bool hadData = !tile->klines().isEmpty();
    const bool spinner = showLoading || !hadData;
    if (spinner)
        tile->isLoading.set(true);
    tile->hasMoreHistory.set(true);

    QList<KLineEntity> list;
    QString failure;
    std::optional<ExchangeRefusal> refusal;
    try {
        list = co_await fetchKline(tile->symbol, tile->interval, tile->mode.value_or(QString()), tile->type,
                                   std::nullopt, true);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what()).simplified();
        refusal = ExchangeRefusal::of(std::current_exception());
    }
    // A closed, replaced or overtaken load leaves the tile alone.
    if (alive.expired() || !contains(tile.get()) || !tile->markKlineHistoryLoaded(token)) {
        co_return;
    }
    if (!failure.isEmpty() && hadData) {
        // The candles the tile had stay and take the live candles parked
        // meanwhile, so the chart keeps moving while REST fails.
        if (auto *streams = findService<WebSocketStreamService>())
            streams->flushPendingRealtimeKlinesForWindow(tile);
        if (spinner)
            tile->isLoading.set(false);
        if (showChartHistoryLoadError)
            showChartHistoryLoadError(Translation::text(QStringLiteral("load_candles_failed")) + failure);
        co_return;
    }
    auto *config = findService<ConfigService>();
    const QString platform = config ? config->defaultDataSource() : QString();
    if (refusal && !hadData) {
        // The exchange's final answer (a pair it does not list): said, not asked again.
        QString reason = refusal->message.isEmpty() ? failure : refusal->message;
        if (reason.size() > 160)
            reason = reason.left(157) + QStringLiteral("…");
        tile->historyFailure.set(
            i18n(QStringLiteral("chart_history_refused"), {{QStringLiteral("platform"), platform},
                                                           {QStringLiteral("symbol"), tile->symbol},
                                                           {QStringLiteral("reason"), reason},
                                                           {QStringLiteral("code"), refusal->code}}));
        m_historyRetries.remove(tile.get());
        if (spinner)
            tile->isLoading.set(false);
        co_return;
    }
    // A tile without candles says why and loads again after a pause, until
    // the exchange answers.
    // (An exchange that answers nothing at all, as some do when offline, is
    // asked again too.)
    if (list.isEmpty() && !hadData) {
        tile->historyFailure.set(ChartHistoryRetry::retryingText(platform, failure));
        std::shared_ptr<ChartHistoryRetry> &retry = m_historyRetries[tile.get()];
        if (!retry)
            retry = std::make_shared<ChartHistoryRetry>();
        const std::weak_ptr<ChartWindowModel> weakTile = tile;
        retry->schedule([this, alive, weakTile] {
            const ChartTile again = weakTile.lock();
            if (!alive.expired() && again && contains(again.get()) && again->klines().isEmpty())
                runDetached(refreshChartData(again, false));
        });
    } else {
        tile->historyFailure.set(QString());
        m_historyRetries.remove(tile.get());
    }
    if (!(preserveDataOnEmpty && hadData && list.isEmpty()))
        tile->klines.set(list);
    if (!list.isEmpty()) {
        tile->lastPrice.set(list.last().close);
        tile->chartController->setInitialDataLength(static_cast<int>(list.size()));
    }
    if (auto *streams = findService<WebSocketStreamService>())
        streams->flushPendingRealtimeKlinesForWindow(tile);
    if (spinner)
        tile->isLoading.set(false);
}

QCoro::Task<> HomeController::loadMoreHistory(ChartTile tile)
{
    if (!tile || !contains(tile.get()) || tile->isLoading() || tile->isLoadingMore() || !tile->hasMoreHistory()
        || tile->klines().isEmpty())
        co_return;
    std::weak_ptr<int> alive = m_alive;
    tile->isLoadingMore.set(true);
    std::optional<QString> failure;
    try {
        const qint64 first = tile->klines().first().timestamp;
        if (first < 1) {
            tile->hasMoreHistory.set(false);
        } else {
            const QList<KLineEntity> older = co_await fetchKline(tile->symbol, tile->interval,
                                                                 tile->mode.value_or(QString()), tile->type, first - 1,
                                                                 true);
            if (!alive.expired() && contains(tile.get())) {
                if (older.isEmpty()) {
                    tile->hasMoreHistory.set(false);
                } else {
                    QList<KLineEntity> kept;
                    for (const KLineEntity &kline : older)
                        if (kline.timestamp < first)
                            kept.append(kline);
                    if (!kept.isEmpty()) {
                        tile->klines.mutate([&](QList<KLineEntity> &klines) { klines = kept + klines; });
                        tile->chartController->handleLoadedMore(static_cast<int>(kept.size()));
                    }
                }
            }
        }
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (alive.expired())
        co_return;
    if (failure) {
        const QString message = Translation::text(QStringLiteral("load_earlier_candles_failed")) + *failure;
        debugPrint(message);
        if (showChartHistoryLoadError)
            showChartHistoryLoadError(message);
    }
    if (contains(tile.get()))
        tile->isLoadingMore.set(false);
}

// ---- Lifecycle --------------------------------------------------------------------------

void HomeController::registerPresentation()
{
    ChartPresentation p;
    p.chartWindowsSnapshot = [this] { return chartWindows(); };
    p.refreshChartData = [this](ChartTile tile, bool showLoading, bool preserve) {
        return refreshChartData(std::move(tile), showLoading, preserve);
    };
    p.resetChartsForMode = [this] { resetChartsForMode(); };
    p.chartWindowKey = [](const ChartTile &tile) { return tile ? chartWindowKey(*tile) : QString(); };
    p.isChartWindowActive = [this](const ChartTile &tile) { return tile && isChartWindowActive(*tile); };
    p.activeChartWindowKey = [this] { return activeChartWindowKey(); };
    p.requestArrangeWindows = [this] { requestArrangeWindows(); };
    p.requestColumnArrangeWindows = [this] { requestColumnArrangeWindows(); };
    p.openChartWindow = [this](const ChartTileOpenRequest &request) { openChartWindow(request); };
    p.syncPendingSpotOpenOrderTradeLineOverrides = [this](std::shared_ptr<const TradeLineEntity> row,
                                                          std::optional<double> takeProfit,
                                                          std::optional<double> stopLoss) {
        syncPendingSpotOpenOrderTradeLineOverrides(std::move(row), stopLoss, takeProfit);
    };
    HomePresentationBridgeService::to().registerChartPresentation(std::move(p));
}

void HomeController::onInit()
{
    if (ServiceLocator::instance().isRegistered<HomePresentationBridgeService>())
        registerPresentation();
    if (auto *config = findService<ConfigService>()) {
        m_chartSettingsWatcher = config->chartSettings.listen([this](const AppChartSettings &settings) {
            chartPointerMode.set(settings.pointerMode);
            for (const ChartTile &tile : chartWindows()) {
                tile->pointerMode.set(settings.pointerMode);
                tile->chartStyle.set(settings.chartStyle);
                tile->showTradeLines.set(settings.showTradeLines);
            }
            restyleTiles();
        });
        // The tiles' texts, time zone and time format follow the settings at once.
        m_styleWatches << config->timeZoneId.listen([this](const QString &) { restyleTiles(); })
                       << config->timeFormatId.listen([this](const QString &) { restyleTiles(); });
        m_localeListener = Translation::addLocaleListener([this] { restyleTiles(); });
    }
}

void HomeController::restyleTiles()
{
    auto *config = findService<ConfigService>();
    if (!config)
        return;
    for (const ChartTile &tile : chartWindows())
        tile->chartStyleConfig = config->buildDefaultChartStyle();
    chartWindows.refresh();
}

void HomeController::openTilesBeforeFirstFrame()
{
    m_holdTileStarts = !m_ready;
    initDefaultChartsIfNeeded();
    m_holdTileStarts = false;
}

void HomeController::onReady()
{
    m_ready = true;
    for (const std::weak_ptr<ChartWindowModel> &held : std::exchange(m_heldTileStarts, {}))
        if (const ChartTile tile = held.lock(); tile && contains(tile.get()))
            startTile(tile);
    initDefaultChartsIfNeeded();
    watchLayout();
}

void HomeController::onClose()
{
    if (ServiceLocator::instance().isRegistered<HomePresentationBridgeService>())
        HomePresentationBridgeService::to().unregisterChartPresentation();
    m_chartSettingsWatcher.cancel();
    m_styleWatches.clear();
    Translation::removeLocaleListener(std::exchange(m_localeListener, -1));
    if (m_layoutSaveTimer.isActive())
        saveLayoutNow();
    m_layoutFrozen = true;
    m_layoutWatch.clear();
    m_tileLayoutWatch.clear();
    m_windowWatch.cancel();
    m_tilesInWindows.clear();
    m_heldTileStarts.clear();
    m_historyRetries.clear();
    const QList<ChartTile> tiles = chartWindows();
    chartWindows.set({});
    for (const ChartTile &tile : tiles) {
        releaseKlineSubscription(*tile);
        tile->dispose();
    }
    activeChartWindowKey.set(QString());
    m_alive.reset();
}
