#include "common/models/chart_window_model.h"

#include "chart/src/core/drawing_controller.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/indicators/ma_indicator_renderer.h"
#include "chart/src/visuals/lumtra_visual_controller.h"
#include "chart/src/visuals/runtime_scene_converter.h"
#include "common/framework/async.h"
#include "common/framework/clock.h"
#include "common/framework/debug_printer.h"
#include "common/i18n/translation.h"
#include "common/services/config_service.h"
#include "common/services/home_presentation_bridge_service.h"
#include "common/services/order/account_cache.h"
#include "common/services/web_socket_stream_service.h"
#include "common/utils/account_key_utils.h"
#include "common/utils/general_utils.h"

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

} // namespace

KLineList OpenTimeKlineBuffer::take()
{
    KLineList list;
    list.reserve(size());
    for (const auto &[openTime, kline] : m_klines)
        list.append(kline);
    m_klines.clear();
    return list;
}

ChartWindowModel::ChartWindowModel() : ChartWindowModel(ChartWindowModelArgs{}) {}

ChartWindowModel::ChartWindowModel(ChartWindowModelArgs args)
    : symbol(std::move(args.symbol)),
      prefix(std::move(args.prefix)),
      suffix(std::move(args.suffix)),
      interval(std::move(args.interval)),
      type(std::move(args.type)),
      mode(std::move(args.mode)),
      tag(std::move(args.tag)),
      extra(std::move(args.extra)),
      position(args.position),
      size(args.size),
      quickTradeAmount(type.trimmed().toUpper() == QLatin1String("FUTURES") ? 300.0 : 0.15),
      chartController(std::make_shared<LumtraChartController>()),
      drawingController(std::make_shared<DrawingController>()),
      visualController(std::make_shared<LumtraVisualController>())
{
    if (auto *config = findService<ConfigService>()) {
        const AppChartSettings &settings = config->chartSettings();
        showTradeLines.set(settings.showTradeLines);
        chartStyle.set(settings.chartStyle);
        pointerMode.set(settings.pointerMode);
        chartStyleConfig = config->buildDefaultChartStyle();
    }
    indicators.set({std::make_shared<MARenderer>()});
    if (auto *facade = findService<TradeLineFacade>())
        m_tradeLineOverrides = facade->createOverrideStore(QStringLiteral("home"));
    bindToolState();
    bindAggTradeStream();
    bindTradeLineState();
    bindMountedBlueprintVisualScene();
}

ChartWindowModel::~ChartWindowModel()
{
    dispose();
}

// ---- History loads -------------------------------------------------------

int ChartWindowModel::beginKlineHistoryLoad()
{
    ++m_klineHistoryLoadToken;
    m_klineHistoryLoaded = false;
    m_pendingRealtimeKlines.clear();
    return m_klineHistoryLoadToken;
}

bool ChartWindowModel::markKlineHistoryLoaded(int token)
{
    if (token != m_klineHistoryLoadToken)
        return false;
    m_klineHistoryLoaded = true;
    return true;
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
        if (GeneralUtils::normalizeSymbolPair(trade.symbol) != wanted)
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

TradeLineQuery ChartWindowModel::tradeLineQuery() const
{
    return {symbol, type, mode};
}

void ChartWindowModel::bindTradeLineState()
{
    syncTradeLinesFromOrders();
    m_tradeLineVersionWorker.cancel();
    if (auto *snapshots = findService<TradingSnapshotBridgeService>())
        m_tradeLineVersionWorker =
            snapshots->versionSignalForMarketType(type).listen([this](const qint64 &) { syncTradeLinesFromOrders(); });
}

void ChartWindowModel::syncTradeLinesFromOrders()
{
    auto *facade = findService<TradeLineFacade>();
    if (!facade)
        return; // without the trading use cases a tile shows no lines
    const TradeLineQuery query = tradeLineQuery();
    TradeLineList lines = facade->buildLines(query);
    if (m_tradeLineOverrides)
        lines = m_tradeLineOverrides->apply(lines, query);
    clearInvalidTradeLineFocus(lines);
    if (!facade->equalsLines(tradeLines(), lines))
        tradeLines.set(lines);
}

void ChartWindowModel::clearInvalidTradeLineFocus(const TradeLineList &lines)
{
    const QString focused = focusedTradeLineGroupKey().value_or(QString()).trimmed();
    auto *facade = findService<TradeLineFacade>();
    if (focused.isEmpty() || !facade)
        return;
    const bool present = std::any_of(lines.cbegin(), lines.cend(), [&](const LumtraTradeLinePtr &line) {
        return line && facade->resolveFocusGroupKey(*line) == focused;
    });
    if (!present)
        focusedTradeLineGroupKey.set(std::nullopt);
}

TradeLineList ChartWindowModel::displayTradeLines() const
{
    const TradeLineList copy = tradeLines();
    auto *facade = findService<TradeLineFacade>();
    return facade ? facade->applyFocusOpacity(copy, focusedTradeLineGroupKey().value_or(QString())) : copy;
}

void ChartWindowModel::handleTradeLineTap(const LumtraTradeLineTapDetails &details)
{
    if (auto *facade = findService<TradeLineFacade>(); facade && details.line)
        focusedTradeLineGroupKey.set(facade->resolveFocusGroupKey(*details.line));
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
    if (next && before)
        debugPrint(QStringLiteral("[TradeLine][commit][home][start] lineIndex=%1 previousPrice=%2 nextPrice=%3 label=%4 type=%5")
                       .arg(details.index)
                       .arg(before->price())
                       .arg(next->price())
                       .arg(next->label())
                       .arg(static_cast<int>(next->type())));
    if (m_tradeLineOverrides)
        m_tradeLineOverrides->remember(before, next);
    updateTradeLine({details.index, details.previousLine, next});
    // After the write, so that the finished drag leaves no remembered original behind.
    m_draggingOriginalTradeLines.remove(details.index);
    auto *coordinator = findService<TradeLineInteractionCoordinator>();
    if (!coordinator)
        return;
    runDetached(coordinator->commitTradeLine(interactionContext(), tradeLines(), {details.index, details.previousLine, next},
                                             before, interactionCallbacks()));
}

void ChartWindowModel::removeTradeLine(const LumtraTradeLineRemoveDetails &details)
{
    auto *coordinator = findService<TradeLineInteractionCoordinator>();
    if (!coordinator)
        return;
    runDetached(coordinator->removeTradeLine(interactionContext(), tradeLines(),
                                             {details.index, normalizeDisplayTradeLine(details.line)},
                                             interactionCallbacks()));
}

TradeLineInteractionContext ChartWindowModel::interactionContext() const
{
    return {symbol, type, mode, QStringLiteral("home")};
}

// The tile's side of a gesture; every callback does nothing once the tile is gone.
TradeLineInteractionCallbacks ChartWindowModel::interactionCallbacks()
{
    const std::weak_ptr<int> alive = m_alive;
    const auto guarded = [alive, this](auto action) {
        return [alive, this, action](auto &&...args) {
            if (!alive.expired())
                action(this, std::forward<decltype(args)>(args)...);
        };
    };
    TradeLineInteractionCallbacks callbacks;
    callbacks.rememberOverride = guarded([](ChartWindowModel *self, const LumtraTradeLinePtr &previous,
                                            const LumtraTradeLinePtr &next) {
        if (self->m_tradeLineOverrides)
            self->m_tradeLineOverrides->remember(previous, next);
    });
    callbacks.clearOverride = guarded([](ChartWindowModel *self, const LumtraTradeLinePtr &line) {
        if (self->m_tradeLineOverrides)
            self->m_tradeLineOverrides->clear(line);
    });
    callbacks.syncFromOrders = guarded([](ChartWindowModel *self) { self->syncTradeLinesFromOrders(); });
    callbacks.showLoading = [](const QString &text) {
        if (auto *feedback = findService<TradeLineFeedback>())
            feedback->showLoading(text);
    };
    callbacks.hideLoading = [] {
        if (auto *feedback = findService<TradeLineFeedback>())
            feedback->hideLoading();
    };
    callbacks.showError = [](QString message) -> QCoro::Task<> {
        if (auto *feedback = findService<TradeLineFeedback>())
            co_await feedback->showError(std::move(message));
    };
    callbacks.removeLocalLine = guarded([](ChartWindowModel *self, int index) {
        if (index >= 0 && index < self->tradeLines().size())
            self->tradeLines.mutate([index](TradeLineList &lines) { lines.removeAt(index); });
    });
    callbacks.clearDraggingOriginalLine =
        guarded([](ChartWindowModel *self, int index) { self->m_draggingOriginalTradeLines.remove(index); });
    callbacks.setPendingSpotOpenOrderTpSl = [](const QVariantMap &row, std::optional<double> stopLoss,
                                               std::optional<double> takeProfit) {
        if (auto *bridge = findService<HomePresentationBridgeService>())
            bridge->setPendingSpotOpenOrderTpSl(row, stopLoss, takeProfit);
    };
    callbacks.clearPendingSpotOpenOrderTpSl = [](bool clearSl, bool clearTp, const QVariantMap &row) {
        if (auto *bridge = findService<HomePresentationBridgeService>())
            bridge->clearPendingSpotOpenOrderTpSl(clearSl, clearTp, row);
    };
    callbacks.syncPendingSpotOpenOrderTradeLineOverrides =
        guarded([](ChartWindowModel *self, std::shared_ptr<const TradeLineEntity> row, std::optional<double> stopLoss,
                   std::optional<double> takeProfit) {
            self->syncPendingSpotOpenOrderTradeLineOverrides(std::move(row), stopLoss, takeProfit);
        });
    return callbacks;
}

void ChartWindowModel::syncPendingSpotOpenOrderTradeLineOverrides(std::shared_ptr<const TradeLineEntity> row,
                                                                  std::optional<double> stopLossPrice,
                                                                  std::optional<double> takeProfitPrice)
{
    if (m_tradeLineOverrides)
        m_tradeLineOverrides->syncPendingSpotOpenOrderTradeLineOverrides(tradeLines(), tradeLineQuery(), std::move(row),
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
    auto *mounts = findService<BlueprintTradeMountService>();
    auto *runtime = findService<BlueprintLiveRuntimeManager>();
    if (!mounts || !runtime) {
        visualController->clear();
        return;
    }
    m_mountedSceneWorker.clear();
    m_mountedSceneWorker << mounts->mounts().listen([this](const auto &) { syncMountedBlueprintVisualScene(); });
    m_mountedSceneWorker << runtime->runtimeSnapshots().listen([this](const auto &) { syncMountedBlueprintVisualScene(); });
    if (auto *accounts = findService<AccountCache>())
        m_mountedSceneWorker << accounts->apiAccounts().listen([this](const auto &) { syncMountedBlueprintVisualScene(); });
    syncMountedBlueprintVisualScene();
}

void ChartWindowModel::syncMountedBlueprintVisualScene()
{
    auto *mounts = findService<BlueprintTradeMountService>();
    auto *runtime = findService<BlueprintLiveRuntimeManager>();
    if (!mounts || !runtime) {
        visualController->clear();
        return;
    }
    QString accountKey;
    if (auto *accounts = findService<AccountCache>())
        accountKey = AccountKeyUtils::resolve(accounts->currentLoggedInAccount());
    const std::optional<BlueprintRuntimeSnapshot> snapshot = resolveMountedBlueprintRuntimeSnapshot(
        mounts->mounts().value(), runtime->runtimeSnapshots().value(), symbol, type, accountKey);
    if (snapshot && !snapshot->chartVisualScene.isEmpty()) {
        const SceneBuildResult built = BackTestChartVisualSceneBuilder::build(snapshot->chartVisualScene, klines());
        if (built.ok()) {
            visualController->setScene(built.scene);
            return;
        }
    }
    visualController->clear();
}

QString ChartWindowModel::normalizeMountedBlueprintSymbol(const QString &value)
{
    QString normalized = value.trimmed().toUpper();
    normalized.remove(QLatin1Char('-'));
    normalized.remove(QLatin1Char('/'));
    normalized.remove(QLatin1Char('_'));
    return normalized;
}

QString ChartWindowModel::normalizeMountedBlueprintMarketType(const QString &value)
{
    return value.trimmed().toLower() == QLatin1String("spot") ? QStringLiteral("spot") : QStringLiteral("futures");
}

bool ChartWindowModel::mountedBlueprintBelongsToAccount(const BlueprintTradeMount &mount, const QString &accountKey)
{
    if (mount.accountKey.trimmed().isEmpty())
        return true;
    if (accountKey.isEmpty())
        return false;
    return AccountKeyUtils::keysReferToSameAccount(mount.accountKey, accountKey, mount.platform);
}

std::optional<BlueprintRuntimeSnapshot> ChartWindowModel::resolveMountedBlueprintRuntimeSnapshot(
    const QList<BlueprintTradeMount> &mounts, const QMap<QString, BlueprintRuntimeSnapshot> &snapshots,
    const QString &tileSymbol, const QString &tileType, const QString &accountKey)
{
    const QString wantedSymbol = normalizeMountedBlueprintSymbol(tileSymbol);
    const QString wantedType = normalizeMountedBlueprintMarketType(tileType);
    QList<BlueprintTradeMount> candidates;
    for (const BlueprintTradeMount &mount : mounts) {
        if (mount.status == BlueprintTradeMountStatus::running && mountedBlueprintBelongsToAccount(mount, accountKey)
            && normalizeMountedBlueprintSymbol(mount.symbol) == wantedSymbol && mount.marketType == wantedType)
            candidates.append(mount);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto &a, const auto &b) {
        return a.lastUpdateTimeMs > b.lastUpdateTimeMs;
    });
    for (const BlueprintTradeMount &mount : candidates) {
        const auto found = snapshots.constFind(mount.id);
        if (found != snapshots.cend() && found->status == BlueprintTradeMountStatus::running)
            return *found;
    }
    return std::nullopt;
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
    m_pendingRealtimeKlines.clear();
    m_deferredRealtimeKlines.clear();
    if (m_tradeLineOverrides) {
        m_tradeLineOverrides->dispose();
        m_tradeLineOverrides.reset();
    }
    m_alive = std::make_shared<int>(0);
}
