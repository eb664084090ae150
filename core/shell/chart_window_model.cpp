#include "core/shell/chart_window_model.h"

#include "chart/src/core/drawing_controller.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/indicators/ma_indicator_renderer.h"
#include "chart/src/visuals/lumtra_visual_controller.h"
#include "chart/src/visuals/runtime_scene_converter.h"
#include "core/accounts/account_key_utils.h"
#include "core/format/general_utils.h"
#include "core/i18n/translation.h"
#include "core/market/web_socket_stream_service.h"
#include "core/orders/service/account_cache.h"
#include "core/shell/sound_cue.h"
#include "core/shell/trading_snapshot_bridge_service.h"
#include "core/storage/config_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kAggTradeUiIntervalMs = 120;

template <class T>
T *findService()
{
    return ServiceLocator::instance().find<T>();
}

// The host is kept alive by the gesture it serves.
QCoro::Task<> commitThrough(std::shared_ptr<TradeLineHost> host, TradeLineInteractionContext context,
                            TradeLineList lines, LumtraTradeLineChangeDetails details, LumtraTradeLinePtr previousLine)
{
    co_await TradeLineInteractionCoordinator::commitTradeLine(*host, std::move(context), std::move(lines),
                                                              std::move(details), std::move(previousLine));
}

QCoro::Task<> removeThrough(std::shared_ptr<TradeLineHost> host, TradeLineInteractionContext context,
                            TradeLineList lines, LumtraTradeLineRemoveDetails details)
{
    co_await TradeLineInteractionCoordinator::removeTradeLine(*host, std::move(context), std::move(lines),
                                                              std::move(details));
}

} // namespace

ChartWindowModel::ChartWindowModel() : ChartWindowModel(ChartWindowModelArgs{}) {}

ChartWindowModel::ChartWindowModel(ChartWindowModelArgs args)
    : ChartTileFeed(std::move(args.symbol), std::move(args.interval), std::move(args.type), std::move(args.mode)),
      prefix(std::move(args.prefix)),
      suffix(std::move(args.suffix)),
      tag(std::move(args.tag)),
      extra(std::move(args.extra)),
      tradeLineSource(args.tradeLineSource),
      position(args.position),
      size(args.size),
      quickTradeAmount(type.trimmed().toUpper() == QLatin1String("FUTURES") ? 300.0 : 0.15),
      drawingController(std::make_shared<DrawingController>()),
      visualController(std::make_shared<LumtraVisualController>()),
      m_tradeLineOverrides(args.tradeLineSource)
{
    if (auto *config = findService<ConfigService>()) {
        const AppChartSettings &settings = config->chartSettings();
        showTradeLines.set(settings.showTradeLines);
        chartStyle.set(settings.chartStyle);
        pointerMode.set(settings.pointerMode);
        chartStyleConfig = config->buildDefaultChartStyle();
    }
    indicators.set({std::make_shared<MARenderer>()});
    m_tradeLineHost = std::make_shared<TileTradeLineHost>(this);
    bindToolState();
    bindAggTradeStream();
    bindTradeLineState();
    bindMountedBlueprintVisualScene();
}

ChartWindowModel::~ChartWindowModel()
{
    dispose();
}

// ---- Drawing tool ----------------------------------------------------------

void ChartWindowModel::bindToolState()
{
    if (m_toolListener)
        throw std::logic_error("ChartWindowModel: the tool state is bound once");
    m_toolListener = chartController->addListener([this] {
        if (!chartController->currentTool() && !activeToolId().isEmpty())
            activeToolId.set(QString());
    });
}

// ---- Quick-trade reference prices -----------------------------------------

void ChartWindowModel::bindAggTradeStream()
{
    const QString wanted = GeneralUtils::normalizeSymbolPair(symbol);
    auto *streams = findService<WebSocketStreamService>();
    if (wanted.isEmpty() || !streams)
        return;
    m_aggTradeSubscription = streams->aggTradeStream().listen([this, wanted](const AggTradePayload &trade) {
        if (trade.symbol != wanted) // the stream's trades come normalised
            return;
        if (mode && trade.mode && *mode != *trade.mode)
            return;
        if (trade.isBuyerMaker)
            m_pendingTakerSellPrice = trade.price;
        else
            m_pendingTakerBuyPrice = trade.price;
        scheduleAggTradeUiFlush();
    });
}

void ChartWindowModel::scheduleAggTradeUiFlush()
{
    const qint64 elapsed = Clock::current().nowMs() - m_lastAggTradeUiFlushAtMs;
    if (elapsed >= kAggTradeUiIntervalMs) {
        flushAggTradeUi();
        return;
    }
    if (m_aggTradeUiTimer.isActive())
        return;
    m_aggTradeUiTimer.startSingleShot(std::chrono::milliseconds(kAggTradeUiIntervalMs - elapsed),
                                      [this] { flushAggTradeUi(); });
}

void ChartWindowModel::flushAggTradeUi()
{
    m_aggTradeUiTimer.cancel();
    m_lastAggTradeUiFlushAtMs = Clock::current().nowMs();
    if (m_pendingTakerBuyPrice)
        lastTakerBuyPrice.set(m_pendingTakerBuyPrice);
    if (m_pendingTakerSellPrice)
        lastTakerSellPrice.set(m_pendingTakerSellPrice);
    m_pendingTakerBuyPrice.reset();
    m_pendingTakerSellPrice.reset();
}

// ---- Trade lines -------------------------------------------------------------

// The tile's side of a line gesture. A gesture outlives neither the tile's
// lines nor its overrides: once the tile is disposed every call does nothing.
class ChartWindowModel::TileTradeLineHost final : public TradeLineHost {
public:
    explicit TileTradeLineHost(ChartWindowModel *tile) : m_tile(tile) {}
    void detach() { m_tile = nullptr; }

    void rememberOverride(const LumtraTradeLinePtr &previousLine, const LumtraTradeLinePtr &nextLine) override
    {
        if (m_tile)
            m_tile->m_tradeLineOverrides.remember(previousLine, nextLine);
    }
    void clearOverride(const LumtraTradeLine &line) override
    {
        if (m_tile)
            m_tile->m_tradeLineOverrides.clear(line);
    }
    void setPendingSpotOpenOrderTpSl(const TradeLineEntity &row, std::optional<double> tp,
                                     std::optional<double> sl) override
    {
        TradeLinePendingDisplayBridge::setSpotOpenOrderTpSl(row, sl, tp);
    }
    void clearPendingSpotOpenOrderTpSl(const TradeLineEntity &row, bool clearTp, bool clearSl) override
    {
        TradeLinePendingDisplayBridge::clearSpotOpenOrderTpSl(row, clearTp, clearSl);
    }
    void syncPendingSpotOpenOrderTradeLineOverrides(const TradeLineEntity &row, double takeProfitPrice,
                                                    double stopLossPrice) override
    {
        if (m_tile)
            m_tile->syncPendingSpotOpenOrderTradeLineOverrides(std::make_shared<const TradeLineEntity>(row),
                                                               stopLossPrice, takeProfitPrice);
    }
    void syncTradeLines() override
    {
        if (m_tile)
            m_tile->syncTradeLinesFromOrders();
    }
    void showLoading(const QString &text) override
    {
        if (auto *feedback = findService<TradeLineFeedback>())
            feedback->showLoading(text);
    }
    void hideLoading() override
    {
        if (auto *feedback = findService<TradeLineFeedback>())
            feedback->hideLoading();
    }
    QCoro::Task<> showError(QString message) override
    {
        if (auto *feedback = findService<TradeLineFeedback>())
            co_await feedback->showError(std::move(message));
    }
    void clearDraggingOriginal(int index) override
    {
        if (m_tile)
            m_tile->m_draggingOriginalTradeLines.remove(index);
    }
    void removeLocalLine(int index) override
    {
        if (m_tile && index >= 0 && index < m_tile->tradeLines().size())
            m_tile->tradeLines.mutate([index](TradeLineList &lines) { lines.removeAt(index); });
    }
    void playCue(TradeLineCue cue) override
    {
        SoundCue *player = SoundCue::current();
        if (!player)
            return;
        switch (cue) {
        case TradeLineCue::openPosition:
            player->playOpenPosition();
            break;
        case TradeLineCue::closePosition:
            player->playClosePosition();
            break;
        case TradeLineCue::error:
            player->playError();
            break;
        }
    }

private:
    ChartWindowModel *m_tile;
};

TradeLineHost &ChartWindowModel::tradeLineHost()
{
    return *m_tradeLineHost;
}

TradeLineQuery ChartWindowModel::tradeLineQuery() const
{
    return {symbol, type, mode};
}

void ChartWindowModel::bindTradeLineState()
{
    syncTradeLinesFromOrders();
    m_tradeLineVersionWorker.cancel();
    if (auto *snapshots = findService<TradingSnapshotBridgeService>())
        m_tradeLineVersionWorker = snapshots->versionSignalForMarketType(type).listen(
            [this](const int &) { syncTradeLinesFromOrders(); });
}

void ChartWindowModel::syncTradeLinesFromOrders()
{
    const TradeLineQuery query = tradeLineQuery();
    const TradeLineList lines = m_tradeLineOverrides.apply(TradeLineFacade::buildLines(query), query);
    clearInvalidTradeLineFocus(lines);
    if (!TradeLineFacade::equalsLines(tradeLines(), lines))
        tradeLines.set(lines);
}

void ChartWindowModel::clearInvalidTradeLineFocus(const TradeLineList &lines)
{
    const QString focused = focusedTradeLineGroupKey().value_or(QString()).trimmed();
    if (focused.isEmpty())
        return;
    const bool present = std::any_of(lines.cbegin(), lines.cend(), [&](const LumtraTradeLinePtr &line) {
        return line && TradeLineFacade::resolveFocusGroupKey(*line) == focused;
    });
    if (!present)
        focusedTradeLineGroupKey.set(std::nullopt);
}

TradeLineList ChartWindowModel::displayTradeLines() const
{
    return TradeLineFacade::applyFocusOpacity(tradeLines(), focusedTradeLineGroupKey());
}

void ChartWindowModel::handleTradeLineTap(const LumtraTradeLineTapDetails &details)
{
    if (details.line)
        focusedTradeLineGroupKey.set(TradeLineFacade::resolveFocusGroupKey(*details.line));
}

LumtraTradeLinePtr ChartWindowModel::normalizeDisplayTradeLine(const LumtraTradeLinePtr &line)
{
    if (line && std::abs(line->opacity() - 1.0) >= 1e-9)
        return line->copyWith(std::nullopt, std::nullopt, 1.0);
    return line;
}

void ChartWindowModel::updateTradeLine(const LumtraTradeLineChangeDetails &details)
{
    if (details.index < 0 || details.index >= tradeLines().size())
        return;
    const LumtraTradeLinePtr next = normalizeDisplayTradeLine(details.nextLine);
    const LumtraTradeLinePtr before = normalizeDisplayTradeLine(details.previousLine);
    if (!m_draggingOriginalTradeLines.contains(details.index))
        m_draggingOriginalTradeLines.insert(details.index, before);
    tradeLines.mutate([&](TradeLineList &lines) { lines[details.index] = next; });
}

void ChartWindowModel::commitTradeLine(const LumtraTradeLineChangeDetails &details)
{
    const LumtraTradeLinePtr next = normalizeDisplayTradeLine(details.nextLine);
    const LumtraTradeLinePtr before = normalizeDisplayTradeLine(details.previousLine);
    if (!next || !before || !m_tradeLineHost)
        return;
    debugPrint(
        QStringLiteral("[TradeLine][commit][%6][start] lineIndex=%1 previousPrice=%2 nextPrice=%3 label=%4 type=%5")
            .arg(details.index)
            .arg(before->price())
            .arg(next->price())
            .arg(next->label())
            .arg(static_cast<int>(next->type()))
            .arg(tradeLineSource));
    // The moved line stays put before the order change is sent.
    m_tradeLineOverrides.remember(before, next);
    updateTradeLine({details.index, details.previousLine, next});
    // After the write, so that the finished drag leaves no remembered original behind.
    m_draggingOriginalTradeLines.remove(details.index);
    runDetached(commitThrough(m_tradeLineHost, interactionContext(), tradeLines(),
                              {details.index, details.previousLine, next}, before));
}

void ChartWindowModel::removeTradeLine(const LumtraTradeLineRemoveDetails &details)
{
    if (!m_tradeLineHost)
        return;
    runDetached(removeThrough(m_tradeLineHost, interactionContext(), tradeLines(),
                              {details.index, normalizeDisplayTradeLine(details.line)}));
}

TradeLineInteractionContext ChartWindowModel::interactionContext() const
{
    return {symbol, type, mode.value_or(QString()), tradeLineSource};
}

void ChartWindowModel::syncPendingSpotOpenOrderTradeLineOverrides(std::shared_ptr<const TradeLineEntity> row,
                                                                  std::optional<double> stopLossPrice,
                                                                  std::optional<double> takeProfitPrice)
{
    if (row)
        m_tradeLineOverrides.syncPendingSpotOpenOrderTradeLineOverrides(tradeLines(), tradeLineQuery(), *row,
                                                                        stopLossPrice, takeProfitPrice);
    syncTradeLinesFromOrders();
}

void ChartWindowModel::toggleTradeLines()
{
    const bool visible = !showTradeLines();
    showTradeLines.set(visible);
    auto *config = findService<ConfigService>();
    if (!config)
        return;
    AppChartSettings settings = config->chartSettings();
    settings.showTradeLines = visible;
    runDetached(ignoreFailure(config->updateChartSettings(settings)));
}

// ---- Mounted blueprint scene -------------------------------------------------

void ChartWindowModel::bindMountedBlueprintVisualScene()
{
    auto *runtime = findService<BlueprintMountRuntime>();
    if (!runtime) {
        visualController->clear();
        return;
    }
    m_mountedSceneWorker.clear();
    m_mountedSceneWorker << runtime->listenMountedChartScenes([this] { syncMountedBlueprintVisualScene(); });
    if (auto *accounts = findService<AccountCache>())
        m_mountedSceneWorker << accounts->apiAccounts().listen(
            [this](const auto &) { syncMountedBlueprintVisualScene(); });
    syncMountedBlueprintVisualScene();
}

void ChartWindowModel::syncMountedBlueprintVisualScene()
{
    auto *runtime = findService<BlueprintMountRuntime>();
    if (!runtime) {
        visualController->clear();
        return;
    }
    QString accountKey;
    if (auto *accounts = findService<AccountCache>())
        accountKey = AccountKeyUtils::resolve(accounts->currentLoggedInAccount());
    const QCborMap scene = runtime->mountedChartScene(symbol, type, accountKey);
    if (!scene.isEmpty()) {
        const SceneBuildResult built = BackTestChartVisualSceneBuilder::build(scene.toVariantMap(), klines());
        if (built.ok()) {
            visualController->setScene(built.scene);
            return;
        }
    }
    visualController->clear();
}

// ---- Disposal ------------------------------------------------------------------

void ChartWindowModel::dispose()
{
    if (m_toolListener) {
        chartController->removeListener(*m_toolListener);
        m_toolListener.reset();
    }
    if (!chartController->isDisposed())
        chartController->dispose();
    if (!drawingController->isDisposed())
        drawingController->dispose();
    if (!visualController->isDisposed())
        visualController->dispose();
    m_aggTradeSubscription.cancel();
    m_aggTradeUiTimer.cancel();
    m_tradeLineVersionWorker.cancel();
    m_mountedSceneWorker.clear();
    dropRealtimeKlines();
    m_tradeLineOverrides.dispose();
    if (m_tradeLineHost)
        m_tradeLineHost->detach();
}
