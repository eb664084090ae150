#include "ui/pages/replay_window/debug_controller.h"

#include "chart/src/core/drawing_controller.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/visuals/lumtra_visual_controller.h"
#include "chart/src/visuals/runtime_scene_converter.h"
#include "core/i18n/translation.h"
#include "core/storage/config_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/debug_printer.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/scene/blueprint_runtime_chart_scene.h"
#include "ui/pages/replay_window/replay_chart_sync.h"
#include "ui/pages/replay_window/replay_window_openers.h"

#include <cmath>
#include <stdexcept>

using namespace ReplayValues;

using ReplayChartSync::defaultChartStyle;

namespace {

qint64 nowMs()
{
    return Clock::current().nowMs();
}

} // namespace

qint64 DebugTimeline::at(qsizetype index) const
{
    if (index < 0 || index >= size())
        throw std::out_of_range("debug timeline index out of range");
    return m_source->at(m_start + index);
}

BluePrintsDebugController::BluePrintsDebugController(ReplayWindowArgs args)
    : m_args(std::move(args)),
      m_chartController(std::make_unique<LumtraChartController>()),
      m_drawingController(std::make_unique<DrawingController>()),
      m_visualController(std::make_unique<LumtraVisualController>())
{
    chartStyle.set(defaultChartStyle());
    settings.applyArguments(m_args);
}

BluePrintsDebugController::~BluePrintsDebugController()
{
    *m_alive = false;
}

BlueprintController *BluePrintsDebugController::root() const
{
    return ServiceLocator::instance().find<BlueprintController>();
}

BlueprintRuntimeState BluePrintsDebugController::state() const
{
    if (readState)
        return readState(m_args.blueprintId);
    BlueprintController *driver = root();
    return driver ? driver->runs().runtimeStateViewForBlueprint(m_args.blueprintId) : BlueprintRuntimeState();
}

QString BluePrintsDebugController::chartSymbol() const
{
    if (readState)
        return BlueprintJson::text(state().value(QStringLiteral("backtest.primarySymbol"))).trimmed();
    BlueprintController *driver = root();
    return driver ? driver->backtestChartSymbolFor(m_args.blueprintId) : QString();
}

QString BluePrintsDebugController::shownRunSymbol() const
{
    return ReplayShownRun::symbol(state(), m_args.symbol);
}

QString BluePrintsDebugController::shownRunInterval() const
{
    return ReplayShownRun::interval(state(), settings.effectiveInterval());
}

const ReplaySeries &BluePrintsDebugController::series(const BlueprintRuntimeState &current, const QString &symbol) const
{
    return m_cache.seriesFor(current, symbol);
}

void BluePrintsDebugController::onInit()
{
    settings.applyArguments(m_args);
    BlueprintController *driver = root();
    if (driver)
        settings.selectedFeePercent.set(driver->runs().activeExecutionFeePercent());
    if (auto *config = ServiceLocator::instance().find<ConfigService>())
        m_workers << config->chartSettings.listen([this](const auto &) {
            if (m_disposed)
                return;
            chartStyle.set(defaultChartStyle());
            chartRevision.set(chartRevision() + 1);
        });
    m_chartController->setDataRefreshMinInterval(std::chrono::milliseconds(50));
    m_chartController->setCrosshairBlocked(false);
    m_pollTimer.startPeriodic(kPoll, [this] { poll(); });
    if (driver) {
        m_workers << driver->runs().debugReplayRunning.listen([this, driver](bool running) {
            if (m_disposed)
                return;
            syncDebugFrames(true);
            if (!running && runningPaused())
                return;
            scheduleChartSync(true);
            (void)driver;
        });
        m_workers << driver->runs().backtestRuntimeRevision.listen([this, driver](int) {
            if (!m_disposed && driver->runs().backtestRuntimeBlueprintId() == m_args.blueprintId)
                scheduleChartSync(false);
        });
    }
    syncTimelineHoverToCursor();
}

void BluePrintsDebugController::onReady()
{
    if (m_disposed)
        return;
    syncDebugFrames(true);
    applyChartFrame(true);
    syncTimelineHoverToCursor();
}

void BluePrintsDebugController::onClose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_pollTimer.cancel();
    m_chartSyncTimer.cancel();
    m_workers.clear();
    m_visualController->clear();
    m_frames.clear();
    m_frameTimes.clear();
    m_cache.reset();
    invalidateTraceCaches();
    selectedNodeId.set(std::nullopt);
    BlueprintController *driver = root();
    if (driver && driver->runs().debugReplayRunning())
        BackTestController::postFrame()([] {
            if (auto *driver = ServiceLocator::instance().find<BlueprintController>())
                runDetached(driver->runs().stopDebugReplay());
        });
    ReplayWindowOpeners::clearReplayStateWhenLastWindowClosed(m_args.blueprintId);
}

void BluePrintsDebugController::requestAutoStart()
{
    if (m_disposed || m_autoStartRequested)
        return;
    m_autoStartRequested = true;
    BackTestController::postFrame()([this, alive = m_alive] {
        if (!*alive || m_disposed || !canStartReplay())
            return;
        runDetached(startDebugReplay());
    });
}

double BluePrintsDebugController::currentPrice() const
{
    const KLineList &bars = m_cache.bars();
    return bars.isEmpty() ? 0.0 : bars.last().close;
}

void BluePrintsDebugController::changeChartStyle(ChartStyle style)
{
    const std::shared_ptr<LumtraChartStyle> current = chartStyle() ? chartStyle() : defaultChartStyle();
    chartStyle.set(current->copyWith(style));
    chartRevision.set(chartRevision() + 1);
}

// ---- frames -------------------------------------------------------------------------

int BluePrintsDebugController::findExactFrameIndexByBar(qint64 bar) const
{
    int lo = 0;
    int hi = static_cast<int>(m_frames.size()) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const qint64 value = m_frames.at(mid).backtestIndex;
        if (value == bar)
            return mid;
        if (value < bar)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

bool BluePrintsDebugController::syncDebugFrames(bool force)
{
    if (m_disposed)
        return false;
    BlueprintController *driver = root();
    const QList<BlueprintBacktestDebugFrame> source = readFrames ? readFrames(m_args.blueprintId)
                                                      : driver   ? driver->runs().backtestDebugFramesViewFor(
                                                            m_args.blueprintId)
                                                               : QList<BlueprintBacktestDebugFrame>();
    const qint64 lastTime = source.isEmpty() ? -1 : source.last().timeMs;
    const qint64 lastBar = source.isEmpty() ? -1 : source.last().backtestIndex;
    if (!force && source.size() == m_lastSyncedFrameCount && lastTime == m_lastSyncedFrameTimeMs
        && lastBar == m_lastSyncedFrameBarIndex)
        return false;
    const qsizetype kept = m_frames.size();
    const bool canAppend = kept > 0 && kept < source.size()
                           && m_frames.last().backtestIndex == source.at(kept - 1).backtestIndex
                           && m_frames.last().timeMs == source.at(kept - 1).timeMs;
    if (canAppend) {
        for (qsizetype i = kept; i < source.size(); ++i) {
            m_frames.append(source.at(i));
            m_frameTimes.append(source.at(i).timeMs);
        }
    } else {
        m_frames = source;
        m_frameTimes.clear();
        for (const BlueprintBacktestDebugFrame &frame : m_frames)
            m_frameTimes.append(frame.timeMs);
    }
    if (m_frames.size() > kMaxFrames) {
        const qsizetype surplus = m_frames.size() - kMaxFrames;
        m_frames.remove(0, surplus);
        m_frameTimes.remove(0, std::min(surplus, m_frameTimes.size()));
        if (currentFrameIndex() >= 0)
            currentFrameIndex.set(std::max<int>(0, currentFrameIndex() - static_cast<int>(surplus)));
        if (cursorBarIndex() >= 0)
            cursorBarIndex.set(
                std::clamp(cursorBarIndex(), m_frames.first().backtestIndex, m_frames.last().backtestIndex));
    }
    invalidateTraceCaches();
    // What the source held: an unchanged source past the cap is still "nothing changed".
    m_lastSyncedFrameCount = source.size();
    m_lastSyncedFrameTimeMs = lastTime;
    m_lastSyncedFrameBarIndex = lastBar;
    if (m_frames.isEmpty()) {
        currentFrameIndex.set(-1);
        cursorBarIndex.set(-1);
        selectedNodeId.set(std::nullopt);
        syncTimelineHoverToCursor();
        publishDebugUiSignals();
        return true;
    }
    const int last = static_cast<int>(m_frames.size()) - 1;
    const auto [ds, de] = playbackDisplayBounds();
    if (runningPaused() && driver && driver->runs().debugReplayRunning()) {
        followRunningBar.set(false);
        if (cursorBarIndex() < 0)
            cursorBarIndex.set(playbackCursorBarIndex());
        const int exact = findExactFrameIndexByBar(cursorBarIndex());
        if (exact >= 0)
            currentFrameIndex.set(exact);
        else if (currentFrameIndex() < 0)
            currentFrameIndex.set(0);
    } else {
        if (followRunningBar()) {
            cursorBarIndex.set(-1);
            currentFrameIndex.set(last);
        } else {
            if (cursorBarIndex() >= 0)
                cursorBarIndex.set(std::clamp(cursorBarIndex(), ds, std::max(ds, de)));
            if (cursorBarIndex() >= 0)
                currentFrameIndex.set(findExactFrameIndexByBar(cursorBarIndex()));
            else
                currentFrameIndex.set(std::clamp(currentFrameIndex(), 0, last));
        }
        if (currentFrameIndex() > last)
            currentFrameIndex.set(last);
    }
    syncTimelineHoverToCursor();
    ensureSelectedNode();
    publishDebugUiSignals();
    return true;
}

void BluePrintsDebugController::publishDebugUiSignals()
{
    if (!m_disposed)
        debugUiRevision.set(debugUiRevision() + 1);
}

// ---- bounds and timeline -------------------------------------------------------------

QPair<qint64, qint64> BluePrintsDebugController::playbackBounds() const
{
    const QString symbol = chartSymbol();
    if (!symbol.isEmpty()) {
        const BlueprintRuntimeState current = state();
        const ReplaySeries &s = series(current, symbol);
        if (s.length > 0)
            return {std::clamp<qint64>(toInt(current.value(QStringLiteral("backtest.startIndex")), 0), 0, s.length - 1),
                    s.length - 1};
    }
    if (m_frames.isEmpty())
        return {0, 0};
    return {m_frames.first().backtestIndex, m_frames.last().backtestIndex};
}

DebugTimeline BluePrintsDebugController::playbackTimeline() const
{
    const QString symbol = chartSymbol();
    if (!symbol.isEmpty()) {
        const ReplaySeries &s = series(state(), symbol);
        if (!s.times.isEmpty()) {
            const auto [start, end] = playbackBounds();
            const qsizetype length = s.times.size();
            const qsizetype a = std::clamp<qsizetype>(start, 0, length - 1);
            const qsizetype b = std::clamp<qsizetype>(end, 0, length - 1);
            return DebugTimeline(&s.times, a, b);
        }
    }
    return DebugTimeline(&m_frameTimes, 0, m_frameTimes.size() - 1);
}

QPair<qint64, qint64> BluePrintsDebugController::playbackDisplayBounds() const
{
    const auto [start, end] = playbackBounds();
    const DebugTimeline timeline = playbackTimeline();
    if (!chartSymbol().isEmpty() && !timeline.isEmpty()) {
        const qint64 s = std::clamp(start, qint64(0), std::max<qint64>(end, 0));
        return {s, s + timeline.size() - 1};
    }
    return {start, end};
}

qint64 BluePrintsDebugController::currentBarIndex() const
{
    BlueprintController *driver = root();
    const qint64 runtime = toInt(state().value(QStringLiteral("backtest.index")), -1);
    if (driver && driver->runs().debugReplayRunning() && followRunningBar() && !runningPaused() && runtime >= 0)
        return runtime;
    if (const BlueprintBacktestDebugFrame *frame = currentFrame(); frame && frame->backtestIndex >= 0)
        return frame->backtestIndex;
    return runtime;
}

qint64 BluePrintsDebugController::playbackCursorBarIndex() const
{
    if (!followRunningBar() && cursorBarIndex() >= 0)
        return cursorBarIndex();
    const auto [ds, de] = playbackDisplayBounds();
    return ds < de ? std::clamp(currentBarIndex(), ds, de) : ds;
}

int BluePrintsDebugController::currentPlaybackOffset() const
{
    if (playbackTimeline().isEmpty())
        return 0;
    const auto [ds, de] = playbackDisplayBounds();
    return static_cast<int>(std::clamp<qint64>(playbackCursorBarIndex() - ds, 0, std::max<qint64>(de - ds, 0)));
}

double BluePrintsDebugController::playbackProgressRatio() const
{
    const qsizetype length = playbackTimeline().size();
    if (length <= 1)
        return 0;
    return std::clamp(double(currentPlaybackOffset()) / double(length - 1), 0.0, 1.0);
}

qint64 BluePrintsDebugController::currentPlaybackDisplayTimeMs() const
{
    const DebugTimeline timeline = playbackTimeline();
    if (timeline.isEmpty()) {
        const BlueprintBacktestDebugFrame *frame = currentPlaybackFrame();
        return frame ? frame->timeMs : 0;
    }
    const int offset = currentPlaybackOffset();
    return offset >= 0 && offset < timeline.size() ? timeline.at(offset) : 0;
}

const BlueprintBacktestDebugFrame *BluePrintsDebugController::currentFrame() const
{
    const int index = currentFrameIndex();
    return index >= 0 && index < m_frames.size() ? &m_frames.at(index) : nullptr;
}

const BlueprintBacktestDebugFrame *BluePrintsDebugController::currentPlaybackFrame() const
{
    if (m_frames.isEmpty())
        return nullptr;
    if (cursorBarIndex() >= 0) {
        const int exact = findExactFrameIndexByBar(cursorBarIndex());
        return exact >= 0 ? &m_frames.at(exact) : nullptr;
    }
    return currentFrame();
}

// ---- panels ---------------------------------------------------------------------------

bool BluePrintsDebugController::isVisibleInNodeFlow(const BlueprintRuntimeNodeTrace &trace)
{
    if (trace.schemaId == u"market.symbol_selector")
        return false;
    if (trace.schemaId.startsWith(QLatin1String("chart.")))
        return trace.sideEffectTriggered;
    if (trace.phase != u"event_flow" || !trace.eventActive)
        return false;
    if (trace.category == u"event")
        return false;
    if (trace.conditionMatched.has_value() || trace.emittedIntent || trace.sideEffectTriggered)
        return true;
    for (const char *key : {"intent", "eventOut", "condition", "result"})
        if (trace.outputs.contains(QLatin1String(key)))
            return true;
    return trace.category == u"logic" || trace.category == u"trade" || trace.category == u"chart"
           || trace.category == u"risk";
}

void BluePrintsDebugController::invalidateTraceCaches()
{
    m_barTraces.clear();
    m_barTracesSignature = -1;
    m_filteredTraces.clear();
    m_filteredSignature = -1;
}

const QList<BlueprintRuntimeNodeTrace> &BluePrintsDebugController::currentBarNodeTraces() const
{
    const BlueprintBacktestDebugFrame *frame = currentPlaybackFrame();
    if (!frame) {
        m_barTraces.clear();
        m_barTracesSignature = -1;
        return m_barTraces;
    }
    // One frame per bar and time: bar, time and trace count tell frames apart
    // (never -1, which marks an invalid cache).
    const qint64 signature = qint64(qHashMulti(0, frame->backtestIndex, frame->timeMs, frame->nodeTraces.size())
                                    & 0x7FFFFFFFFFFFFFFFULL);
    if (signature != m_barTracesSignature) {
        m_barTraces = frame->nodeTraces;
        m_barTracesSignature = signature;
        m_filteredSignature = -1;
    }
    return m_barTraces;
}

QList<BlueprintRuntimeNodeTrace> BluePrintsDebugController::filteredNodeTraces() const
{
    const QList<BlueprintRuntimeNodeTrace> &traces = currentBarNodeTraces();
    const BluePrintsDebugPanelTab tab = activeTab();
    const QString keyword = nodeKeyword().trimmed().toLower();
    if (m_filteredSignature != -1 && m_filteredSignature == m_barTracesSignature && tab == m_filteredTab
        && keyword == m_filteredKeyword)
        return m_filteredTraces;
    QList<BlueprintRuntimeNodeTrace> result;
    for (const BlueprintRuntimeNodeTrace &trace : traces) {
        if (tab == BluePrintsDebugPanelTab::nodeFlow && !isVisibleInNodeFlow(trace))
            continue;
        if (tab == BluePrintsDebugPanelTab::condition && !trace.conditionMatched.has_value())
            continue;
        if (tab == BluePrintsDebugPanelTab::ui && trace.category != u"chart")
            continue;
        if (!keyword.isEmpty() && !trace.nodeName.toLower().contains(keyword)
            && !trace.nodeId.toLower().contains(keyword) && !trace.schemaId.toLower().contains(keyword)
            && !trace.phase.toLower().contains(keyword))
            continue;
        result.append(trace);
    }
    m_filteredTraces = result;
    m_filteredSignature = m_barTracesSignature;
    m_filteredTab = tab;
    m_filteredKeyword = keyword;
    return result;
}

std::optional<BlueprintRuntimeNodeTrace> BluePrintsDebugController::selectedNodeTrace() const
{
    const std::optional<QString> id = selectedNodeId();
    if (!id || id->isEmpty())
        return std::nullopt;
    for (const BlueprintRuntimeNodeTrace &trace : filteredNodeTraces())
        if (trace.nodeId == *id)
            return trace;
    return std::nullopt;
}

void BluePrintsDebugController::ensureSelectedNode()
{
    const QList<BlueprintRuntimeNodeTrace> traces = filteredNodeTraces();
    if (traces.isEmpty()) {
        selectedNodeId.set(std::nullopt);
        return;
    }
    const std::optional<QString> id = selectedNodeId();
    for (const BlueprintRuntimeNodeTrace &trace : traces)
        if (id && trace.nodeId == *id)
            return;
    selectedNodeId.set(traces.first().nodeId);
}

void BluePrintsDebugController::setActiveTab(BluePrintsDebugPanelTab tab)
{
    if (activeTab() == tab)
        return;
    activeTab.set(tab);
    m_filteredSignature = -1;
    ensureSelectedNode();
}

void BluePrintsDebugController::selectNode(const std::optional<QString> &nodeId)
{
    selectedNodeId.set(nodeId);
}

void BluePrintsDebugController::setNodeKeyword(const QString &keyword)
{
    nodeKeyword.set(keyword);
    m_filteredSignature = -1;
    ensureSelectedNode();
}

QList<BlueprintRuntimeOrderIntent> BluePrintsDebugController::frameOrders() const
{
    const BlueprintBacktestDebugFrame *frame = currentPlaybackFrame();
    return frame ? frame->orderIntents : QList<BlueprintRuntimeOrderIntent>();
}

QList<BlueprintRuntimeDiagnostic> BluePrintsDebugController::frameDiagnostics() const
{
    const BlueprintBacktestDebugFrame *frame = currentPlaybackFrame();
    return frame ? frame->diagnostics : QList<BlueprintRuntimeDiagnostic>();
}

QCborMap BluePrintsDebugController::frameRuntimeSnapshot() const
{
    const BlueprintBacktestDebugFrame *frame = currentPlaybackFrame();
    return frame ? frame->runtimeSnapshot : QCborMap();
}

QString BluePrintsDebugController::orderDecisionHint() const
{
    const BlueprintBacktestDebugFrame *frame = currentPlaybackFrame();
    if (!frame)
        return i18n(QStringLiteral("current_bar_no_triggered_nodes"));
    if (!frame->orderIntents.isEmpty())
        return i18n(QStringLiteral("current_bar_order_intents_hint"),
                    {{QStringLiteral("count"), QString::number(frame->orderIntents.size())}});
    for (const BlueprintRuntimeNodeTrace &trace : frame->nodeTraces)
        if (trace.conditionMatched == false)
            return i18n(QStringLiteral("current_bar_no_open_position_condition_miss"));
    for (const BlueprintRuntimeNodeTrace &trace : frame->nodeTraces)
        if (trace.emittedIntent)
            return i18n(QStringLiteral("current_bar_no_open_position_filtered"));
    return i18n(QStringLiteral("current_bar_no_open_position_no_intent"));
}

// ---- cursor and timeline ----------------------------------------------------------------

void BluePrintsDebugController::seekToPlaybackOffset(int offset)
{
    if (playbackTimeline().isEmpty())
        return;
    const auto [ds, de] = playbackDisplayBounds();
    if (de - ds <= 0)
        return;
    followRunningBar.set(false);
    setPlaybackCursor(ds + std::clamp<qint64>(offset, 0, de - ds));
}

void BluePrintsDebugController::setPlaybackCursor(qint64 bar)
{
    const auto [ds, de] = playbackDisplayBounds();
    cursorBarIndex.set(std::clamp(bar, ds, std::max(ds, de)));
    currentFrameIndex.set(m_frames.isEmpty() ? -1 : findExactFrameIndexByBar(cursorBarIndex()));
    syncTimelineHoverToCursor();
    ensureSelectedNode();
    applyChartFrame(true);
    publishDebugUiSignals();
}

void BluePrintsDebugController::setTimelineHover(std::optional<double> ratio)
{
    if (!ratio && m_timelineDragging)
        return;
    m_timelineHovering = ratio.has_value();
    if (ratio && playbackTimelineLength() > 1)
        timelineHoverRatio.set(std::clamp(*ratio, 0.0, 1.0));
    else
        timelineHoverRatio.set(playbackProgressRatio());
}

void BluePrintsDebugController::endTimelineDrag()
{
    if (!m_timelineDragging)
        return;
    m_timelineDragging = false;
    setTimelineHover(std::nullopt);
}

void BluePrintsDebugController::syncTimelineHoverToCursor()
{
    if (!m_timelineHovering)
        timelineHoverRatio.set(playbackProgressRatio());
}

// ---- replay controls ----------------------------------------------------------------------

bool BluePrintsDebugController::canStartReplay() const
{
    BlueprintController *driver = root();
    return driver && !driver->runs().backtestReplayRunning() && !driver->runs().debugReplayRunning() && !isLaunching();
}

bool BluePrintsDebugController::canStopReplay() const
{
    BlueprintController *driver = root();
    return (driver && driver->runs().debugReplayRunning()) || isLaunching();
}

void BluePrintsDebugController::resetWindowState()
{
    runningPaused.set(false);
    followRunningBar.set(true);
    m_followLatest = true;
    currentFrameIndex.set(-1);
    cursorBarIndex.set(-1);
    selectedNodeId.set(std::nullopt);
    m_frames.clear();
    m_frameTimes.clear();
    m_lastSyncedFrameCount = 0;
    m_lastSyncedFrameTimeMs = -1;
    m_lastSyncedFrameBarIndex = -1;
    invalidateTraceCaches();
    syncTimelineHoverToCursor();
    m_cache.reset();
    m_lastChartDataLength = 0;
    m_lastAppliedDisplayEndIndex = -1;
    m_lastSceneSyncMs = 0;
    m_lastSceneIndex = -1;
    m_lastPublishedChartIndex = -1;
    m_lastPublishedChartMs = 0;
    m_sceneApplied = false;
    m_sceneIndex.clear();
    chartRevision.set(0);
    debugUiRevision.set(0);
    m_visualController->clear();
}

QCoro::Task<> BluePrintsDebugController::startDebugReplay()
{
    if (m_disposed || !canStartReplay())
        co_return;
    BlueprintController *driver = root();
    const std::shared_ptr<bool> alive = m_alive;
    isLaunching.set(true);
    resetWindowState();
    driver->openBlueprintTab(m_args.blueprintId);
    driver->runs().resetBacktestSession(m_args.blueprintId);
    ReplayChartSync::applyExecutionSettings(*driver, settings);
    try {
        co_await driver->runs().runBacktestReplay(settings.effectiveSymbol(), settings.effectiveStartTimeMs(),
                                                  settings.effectiveEndTimeMs(),
                                                  {.debugTrace = true, .debugReplay = true});
    } catch (const BlueprintReplayDataUnavailableException &error) {
        if (*alive && !m_disposed) {
            if (showAlert)
                showAlert(error.message());
            isLaunching.set(false);
        }
        co_return;
    } catch (...) {
        if (*alive && !m_disposed)
            isLaunching.set(false);
        throw;
    }
    if (!*alive || m_disposed)
        co_return;
    syncDebugFrames(true);
    if (!runningPaused())
        applyChartFrame(true);
    isLaunching.set(false);
}

QCoro::Task<> BluePrintsDebugController::stopDebugReplay()
{
    if (m_disposed)
        co_return;
    BlueprintController *driver = root();
    if (!driver)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    co_await driver->runs().stopDebugReplay();
    if (!*alive || m_disposed)
        co_return;
    syncDebugFrames(true);
    applyChartFrame(true);
}

void BluePrintsDebugController::pauseDebugReplay()
{
    BlueprintController *driver = root();
    if (m_disposed || !driver || !driver->runs().debugReplayRunning() || runningPaused())
        return;
    runningPaused.set(true);
    driver->runs().pauseDebugReplayRuntime();
    followRunningBar.set(false);
    m_followLatest = false;
    const qint64 runtime = toInt(state().value(QStringLiteral("backtest.index")), -1);
    setPlaybackCursor(runtime >= 0 ? runtime : currentBarIndex());
}

void BluePrintsDebugController::resumeDebugReplay()
{
    BlueprintController *driver = root();
    if (m_disposed || !driver || !driver->runs().debugReplayRunning() || !runningPaused())
        return;
    runningPaused.set(false);
    driver->runs().resumeDebugReplayRuntime();
    followRunningBar.set(true);
    m_followLatest = true;
    syncDebugFrames(true);
    applyChartFrame(true);
}

void BluePrintsDebugController::toggleReplayPlayback()
{
    if (m_disposed)
        return;
    BlueprintController *driver = root();
    if (driver && driver->runs().debugReplayRunning()) {
        runningPaused() ? resumeDebugReplay() : pauseDebugReplay();
        return;
    }
    runDetached(startDebugReplay());
}

void BluePrintsDebugController::poll()
{
    if (m_disposed)
        return;
    const bool changed = syncDebugFrames(false);
    if (!changed) {
        const BlueprintRuntimeState current = state();
        if (current.isEmpty())
            return;
        if (!m_cache.bars().isEmpty()
            && toInt(current.value(QStringLiteral("backtest.index")), -1) == m_lastAppliedDisplayEndIndex)
            return;
    }
    scheduleChartSync(changed);
}

// ---- chart ---------------------------------------------------------------------------------

qint64 BluePrintsDebugController::resolvePlaybackBarIndex(const QString &symbol, qint64 bar,
                                                          const BlueprintRuntimeState &current) const
{
    const auto [ds, de] = playbackDisplayBounds();
    if (bar >= ds && bar <= de)
        return bar;
    const ReplaySeries &s = series(current, symbol);
    if (!symbol.isEmpty() && !s.times.isEmpty())
        return std::clamp<qint64>(bar, 0, s.times.size() - 1);
    return std::clamp(bar, ds, std::max(ds, de));
}

qint64 BluePrintsDebugController::resolveTimelineMsByBarIndex(qint64 bar, const QString &symbol, qint64 fallback,
                                                              const BlueprintRuntimeState &current) const
{
    const DebugTimeline timeline = playbackTimeline();
    if (!timeline.isEmpty()) {
        const auto [ds, de] = playbackDisplayBounds();
        (void)de;
        return timeline.at(std::clamp<qint64>(bar - ds, 0, timeline.size() - 1));
    }
    const ReplaySeries &s = series(current, symbol);
    if (symbol.isEmpty() || s.times.isEmpty())
        return fallback;
    const qint64 length = s.times.size();
    const qint64 start = std::clamp<qint64>(playbackBounds().first, 0, length - 1);
    return s.times.at(std::clamp<qint64>(bar - start, 0, length - 1));
}

bool BluePrintsDebugController::shouldSyncVisualScene(qint64 index, bool force) const
{
    if (m_disposed)
        return false;
    if (force || m_lastSceneIndex < 0)
        return true;
    BlueprintController *driver = root();
    if (!driver || !driver->runs().debugReplayRunning() || runningPaused() || !followRunningBar())
        return true;
    if (index <= m_lastSceneIndex)
        return false;
    return nowMs() - m_lastSceneSyncMs >= 180 || index - m_lastSceneIndex >= 10;
}

void BluePrintsDebugController::applyChartFrame(bool force)
{
    if (m_disposed)
        return;
    const BlueprintRuntimeState current = state();
    if (current.isEmpty()) {
        logChartDebug(QStringLiteral("应用图表帧失败-runtimeState为空"),
                      QStringLiteral("force=") + (force ? QStringLiteral("true") : QStringLiteral("false")));
        if (!m_cache.bars().isEmpty()) {
            m_cache.reset();
            chartRevision.set(chartRevision() + 1);
        }
        return;
    }
    BlueprintController *driver = root();
    const QString symbol = chartSymbol();
    const qint64 runtime = toInt(current.value(QStringLiteral("backtest.index")), -1);
    const bool live = driver && driver->runs().debugReplayRunning() && followRunningBar() && !runningPaused()
                      && runtime >= 0;
    const BlueprintBacktestDebugFrame *frame = currentFrame();
    const qint64 fallbackBar = live ? runtime : (frame ? frame->backtestIndex : playbackCursorBarIndex());
    const qint64 fallbackTime = live || !frame ? currentPlaybackDisplayTimeMs() : frame->timeMs;
    const qint64 display = resolvePlaybackBarIndex(symbol, fallbackBar, current);
    const qint64 displayTime = resolveTimelineMsByBarIndex(display, symbol, fallbackTime, current);
    const bool effectiveForce = force && display == m_lastAppliedDisplayEndIndex;
    if (!force && display == m_lastAppliedDisplayEndIndex)
        return;
    const qint64 before = m_cache.bars().size();
    const ReplayCandleCache::Result synced = m_cache.sync(display, effectiveForce, current, symbol);
    if (!synced.failure.isEmpty())
        logChartDebug(synced.failure,
                      QStringLiteral("displayEndIndex=%1, chartDataLength=%2").arg(display).arg(before));
    syncViewportOffset(display, effectiveForce);
    refreshViewport(effectiveForce);
    if (shouldSyncVisualScene(display, effectiveForce)) {
        const ReplaySceneFilter::Position position = ReplayChartSync::scenePosition(false, display, displayTime,
                                                                                    *m_chartController, m_cache);
        QCborMap scene = driver ? driver->runs().chartVisualSceneFor(m_args.blueprintId) : QCborMap();
        // A picked bar shows its own tables: the scene holds only the newest.
        if (!live && frame)
            scene = BlueprintRuntimeChartScene::withSceneTables(scene, frame->sceneTables);
        if (!scene.isEmpty()) {
            m_sceneIndex.reset(scene);
            const SceneBuildResult built = m_sceneIndex.build(position, m_cache.bars());
            if (built.ok())
                m_visualController->setScene(built.scene);
            m_sceneApplied = true;
        } else {
            m_sceneIndex.clear();
            if (m_sceneApplied) {
                m_visualController->clear();
                m_sceneApplied = false;
            }
        }
        m_lastSceneSyncMs = nowMs();
        m_lastSceneIndex = display;
    }
    m_lastAppliedDisplayEndIndex = display;
    publishChartUiSignal(display, effectiveForce);
}

void BluePrintsDebugController::syncViewportOffset(qint64 index, bool force)
{
    if (!followRunningBar())
        ReplayChartSync::scrollToBar(*m_chartController, m_cache, index, force);
}

void BluePrintsDebugController::refreshViewport(bool force)
{
    ReplayChartSync::refreshViewport(*m_chartController, m_cache.bars().size(), m_followLatest, force,
                                     m_lastChartDataLength);
}

void BluePrintsDebugController::publishChartUiSignal(qint64 index, bool force)
{
    const qint64 now = nowMs();
    if (force || m_lastPublishedChartIndex < 0 || index - m_lastPublishedChartIndex >= 8
        || now - m_lastPublishedChartMs >= 140) {
        m_lastPublishedChartIndex = index;
        m_lastPublishedChartMs = now;
        chartRevision.set(chartRevision() + 1);
    }
}

void BluePrintsDebugController::scheduleChartSync(bool force)
{
    if (force)
        m_chartSyncForcePending = true;
    if (m_chartSyncTimer.isActive() || m_disposed)
        return;
    const qint64 delay = std::max<qint64>(0, m_lastChartSyncMs + 50 - nowMs());
    m_chartSyncTimer.startSingleShot(std::chrono::milliseconds(delay), [this] {
        if (m_disposed)
            return;
        const bool forced = std::exchange(m_chartSyncForcePending, false);
        applyChartFrame(forced);
        m_lastChartSyncMs = nowMs();
        if (m_chartSyncForcePending)
            scheduleChartSync(true);
    });
}

void BluePrintsDebugController::logChartDebug(const QString &message, const QString &extra)
{
    if (!message.contains(QStringLiteral("失败")))
        return;
    const QString line =
        QStringLiteral("[BluePrintsDebug][%1][instance=%2] %3 | symbol=%4, runtimeBarIndex=%5, chartDataLength=%6")
            .arg(m_args.blueprintId)
            .arg(reinterpret_cast<quintptr>(this))
            .arg(message, chartSymbol())
            .arg(toInt(state().value(QStringLiteral("backtest.index")), -1))
            .arg(m_cache.bars().size())
        + (extra.isEmpty() ? QString() : QStringLiteral(", ") + extra);
    if (line == m_lastChartDebugLine)
        return;
    m_lastChartDebugLine = line;
    m_chartDebugLines.append(line);
    DebugPrinter::print(line);
}
