#include "ui/pages/replay_window/backtest_controller.h"

#include "chart/src/core/drawing_controller.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/visuals/lumtra_visual_controller.h"
#include "chart/src/visuals/runtime_scene_converter.h"
#include "core/i18n/translation.h"
#include "core/storage/config_service.h"
#include "framework/async.h"
#include "framework/clock.h"
#include "framework/service_sleeps.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/scene/blueprint_runtime_chart_scene.h"
#include "ui/pages/replay_window/replay_chart_sync.h"
#include "ui/pages/replay_window/replay_window_openers.h"

#include <QTimer>

#include <cmath>

using namespace ReplayValues;

using ReplayChartSync::defaultChartStyle;

std::function<void(std::function<void()>)> &BackTestController::postFrame()
{
    // After the next drawn frame: the next turn of the event loop, when the
    // pending paint has run.
    static std::function<void(std::function<void()>)> post = [](std::function<void()> work) {
        QTimer::singleShot(0, std::move(work));
    };
    return post;
}

BackTestController::BackTestController(ReplayWindowArgs args)
    : m_args(std::move(args)),
      m_chartController(std::make_unique<LumtraChartController>()),
      m_drawingController(std::make_unique<DrawingController>()),
      m_visualController(std::make_unique<LumtraVisualController>()),
      m_cache(0)
{
    chartStyle.set(defaultChartStyle());
    settings.applyArguments(m_args);
}

BackTestController::~BackTestController()
{
    *m_alive = false;
}

BlueprintController *BackTestController::root() const
{
    return ServiceLocator::instance().find<BlueprintController>();
}

BlueprintRuntimeState BackTestController::state() const
{
    if (readState)
        return readState(m_args.blueprintId);
    BlueprintController *driver = root();
    return driver ? driver->runs().runtimeStateViewForBlueprint(m_args.blueprintId) : BlueprintRuntimeState();
}

QString BackTestController::chartSymbol(const BlueprintRuntimeState &state)
{
    return BlueprintJson::text(state.value(QStringLiteral("backtest.primarySymbol"))).trimmed();
}

QString BackTestController::shownRunSymbol() const
{
    return ReplayShownRun::symbol(state(), m_args.symbol);
}

QString BackTestController::shownRunInterval() const
{
    return ReplayShownRun::interval(state(), settings.effectiveInterval());
}

void BackTestController::onInit()
{
    settings.applyArguments(m_args);
    BlueprintController *driver = root();
    if (driver)
        settings.selectedFeePercent.set(driver->runs().activeExecutionFeeBps() / 100.0);
    if (auto *config = ServiceLocator::instance().find<ConfigService>())
        m_workers << config->chartSettings.listen([this](const auto &) {
            if (m_disposed)
                return;
            chartStyle.set(defaultChartStyle());
            chartRevision.set(chartRevision() + 1);
        });
    m_chartController->setDataRefreshMinInterval(std::chrono::milliseconds(72));
    m_playbackTimer.startPeriodic(kTick, [this] { tick(); });
    if (!driver)
        return;
    m_workers << driver->runs().backtestReplayRunning.listen([this](bool running) {
        if (m_disposed)
            return;
        captureLatestPlaybackFrame(true);
        if (!running) {
            if (m_stopPending) {
                finishStopBacktestReset();
                return;
            }
            if (playbackPaused())
                return;
        }
        applyChartFrame(true);
        if (!running)
            advancePlaybackFrame(true);
    });
    m_workers << driver->runs().backtestReplayPaused.listen([this, driver](bool paused) {
        if (m_disposed || !driver->runs().backtestReplayRunning())
            return;
        if (m_stopPending) {
            playbackPaused.set(true);
            m_followLatest = false;
            return;
        }
        playbackPaused.set(paused);
        m_followLatest = !paused;
        captureLatestPlaybackFrame(true);
        applyChartFrame(true);
    });
    m_workers << driver->runs().backtestRuntimeRevision.listen([this](int) {
        if (m_disposed)
            return;
        captureLatestPlaybackFrame();
        applyChartFrame();
    });
}

void BackTestController::setChartShown(const QObject *page, bool shown)
{
    if (shown)
        m_chartShownBy.insert(page);
    else
        m_chartShownBy.remove(page);
    if (m_disposed)
        return;
    BlueprintController *driver = root();
    if (!driver)
        return;
    // A finished run that ended out of sight gets the scene it missed.
    if (shown && !m_runsBacktest && driver->runs().backtestSceneOwed(m_args.blueprintId))
        runDetached(driver->runs().showBacktestScene(m_args.blueprintId));
    // Another window's run is not this chart's to steer.
    if (m_runsBacktest)
        driver->runs().setBacktestChartWatching(!m_chartShownBy.isEmpty());
}

void BackTestController::onClose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    BlueprintController *driver = root();
    // Without this window no chart hides a later run.
    if (driver && m_runsBacktest)
        driver->runs().setBacktestChartWatching(true);
    const bool wasRunning = driver && driver->runs().backtestReplayRunning();
    m_playbackTimer.cancel();
    m_workers.clear();
    m_visualController->clear();
    if (wasRunning)
        postFrame()([] {
            if (auto *driver = ServiceLocator::instance().find<BlueprintController>())
                runDetached(driver->runs().stopToolbarExecution());
        });
    ReplayWindowOpeners::clearReplayStateWhenLastWindowClosed(m_args.blueprintId);
}

void BackTestController::alert(const QString &message, ReplayAlertType type)
{
    if (!m_disposed && showAlert)
        showAlert(message, type);
}

void BackTestController::requestAutoStart()
{
    if (m_disposed || m_autoStartRequested)
        return;
    m_autoStartRequested = true;
    postFrame()([this, alive = m_alive] {
        if (!*alive || m_disposed || !canRestartBacktest())
            return;
        runDetached(startBacktest());
    });
}

// ---- getters ----------------------------------------------------------------------

const BacktestPlaybackFrame *BackTestController::currentFrame() const
{
    if (m_frames.isEmpty())
        return nullptr;
    return &m_frames.at(std::clamp<int>(playbackCursor(), 0, static_cast<int>(m_frames.size()) - 1));
}

qint64 BackTestController::currentPlaybackSourceIndex() const
{
    const BacktestPlaybackFrame *frame = currentFrame();
    return frame ? frame->sourceIndex : 0;
}

QPair<qint64, qint64> BackTestController::playbackBounds() const
{
    const BlueprintRuntimeState current = state();
    const QString symbol = chartSymbol(current);
    if (!symbol.isEmpty()) {
        const ReplaySeries &series = m_cache.seriesFor(current, symbol);
        if (series.length > 0) {
            const qint64 last = series.length - 1;
            return {std::clamp<qint64>(toInt(current.value(QStringLiteral("backtest.startIndex")), 0), 0, last), last};
        }
    }
    if (m_frames.isEmpty())
        return {0, 0};
    return {m_frames.first().sourceIndex, m_frames.last().sourceIndex};
}

int BackTestController::seekStep() const
{
    const auto [first, last] = playbackBounds();
    return ReplayPlayback::seekStep(!m_frames.isEmpty(), first, last);
}

double BackTestController::playbackProgress() const
{
    if (m_frames.isEmpty())
        return 0;
    const auto [first, last] = playbackBounds();
    return std::clamp(double(currentPlaybackSourceIndex() - first) / double(std::max<qint64>(last - first, 1)), 0.0,
                      1.0);
}

bool BackTestController::isPlaybackRunning() const
{
    BlueprintController *driver = root();
    if (playbackPaused() || (driver && driver->runs().backtestReplayPaused()))
        return false;
    if (driver && driver->runs().backtestReplayRunning())
        return true;
    return playbackCursor() < m_frames.size() - 1;
}

bool BackTestController::canRestartBacktest() const
{
    BlueprintController *driver = root();
    const bool running = driver && driver->runs().backtestReplayRunning();
    if (isLaunching() && !running)
        return false;
    if (running)
        return playbackPaused() || driver->runs().backtestReplayPaused();
    return true;
}

BlueprintBacktestSummary BackTestController::playbackSummary() const
{
    if (const BacktestPlaybackFrame *frame = currentFrame())
        return frame->summary;
    BlueprintController *driver = root();
    return driver ? driver->runs().backtestSummary() : BlueprintBacktestSummary{};
}

BlueprintBacktestRuntimeSnapshot BackTestController::runtimeSnapshot() const
{
    if (const BacktestPlaybackFrame *frame = currentFrame())
        return frame->runtimeSnapshot;
    return BlueprintRunDriver::backtestRuntimeSnapshotFromState(state(), shownRunSymbol());
}

QList<BlueprintOrderRecord> BackTestController::orderRecords() const
{
    if (const BacktestPlaybackFrame *frame = currentFrame())
        return *frame->orderRecords;
    BlueprintController *driver = root();
    return driver ? driver->runs().backtestOrderRecords() : QList<BlueprintOrderRecord>();
}

QList<BlueprintLogRecord> BackTestController::logRecords() const
{
    if (const BacktestPlaybackFrame *frame = currentFrame())
        return *frame->logRecords;
    BlueprintController *driver = root();
    return driver ? driver->log().records() : QList<BlueprintLogRecord>();
}

double BackTestController::currentPrice() const
{
    const KLineList &bars = m_cache.bars();
    return bars.isEmpty() ? 0.0 : bars.last().close;
}

void BackTestController::changeChartStyle(ChartStyle style)
{
    const std::shared_ptr<LumtraChartStyle> current = chartStyle() ? chartStyle() : defaultChartStyle();
    chartStyle.set(current->copyWith(style));
    chartRevision.set(chartRevision() + 1);
}

void BackTestController::setActiveTab(BackTestDetailTab tab)
{
    if (activeTab() != tab)
        activeTab.set(tab);
}

// ---- frames -------------------------------------------------------------------------

void BackTestController::captureLatestPlaybackFrame(bool force)
{
    if (m_disposed)
        return;
    BlueprintController *driver = root();
    if (!driver)
        return;
    const bool running = driver->runs().backtestReplayRunning();
    if (m_frames.isEmpty() && !running && !backtestCompleted())
        return;
    const BlueprintRuntimeState current = state();
    if (current.isEmpty())
        return;
    const qint64 index = toInt(current.value(QStringLiteral("backtest.index")), -1);
    if (index < 0)
        return;
    if (!m_frames.isEmpty() && index < m_frames.last().sourceIndex) {
        // The run driver started anew.
        m_frames.clear();
        playbackCursor.set(0);
        m_lastAppliedChartIndex = -1;
        m_lastSceneIndex = -1;
    }
    if (!force && index == m_lastCapturedIndex)
        return;
    BacktestPlaybackFrame frame;
    frame.sourceIndex = index;
    const QString runSymbol = chartSymbol(current).toUpper();
    frame.runtimeSnapshot = BlueprintRunDriver::backtestRuntimeSnapshotFromState(current,
                                                                                 runSymbol.isEmpty()
                                                                                     ? settings.effectiveSymbol()
                                                                                     : runSymbol);
    frame.summary = driver->runs().backtestSummary();
    // A running replay's scene is read live when the frame is applied;
    // QCbor values are shared copy-on-write, so a frozen copy never aliases
    // what the runtime writes next.
    const bool freeze = force || playbackPaused() || driver->runs().backtestReplayPaused() || !running;
    const QCborValue scene = current.value(QStringLiteral("chart.visual.scene"));
    if (freeze)
        frame.chartVisualScene = scene.isMap() ? scene.toMap() : QCborMap();
    else
        frame.sceneTables = BlueprintRuntimeChartScene::sceneTables(scene.toMap());
    // Consecutive frames share one list while nothing changed.
    const QList<BlueprintOrderRecord> &orders = driver->runs().backtestOrderRecords();
    if (!m_frames.isEmpty() && *m_frames.last().orderRecords == orders)
        frame.orderRecords = m_frames.last().orderRecords;
    else
        frame.orderRecords = std::make_shared<const QList<BlueprintOrderRecord>>(orders);
    const QList<BlueprintLogRecord> &logs = driver->log().records();
    const auto sameLogs = [&logs](const QList<BlueprintLogRecord> &kept) {
        if (kept.size() != logs.size())
            return false;
        return kept.isEmpty()
               || (kept.first().timeMs == logs.first().timeMs && kept.first().message == logs.first().message
                   && kept.last().timeMs == logs.last().timeMs);
    };
    if (!m_frames.isEmpty() && sameLogs(*m_frames.last().logRecords))
        frame.logRecords = m_frames.last().logRecords;
    else
        frame.logRecords = std::make_shared<const QList<BlueprintLogRecord>>(logs);
    if (!m_frames.isEmpty() && m_frames.last().sourceIndex == index)
        m_frames.last() = std::move(frame);
    else
        m_frames.append(std::move(frame));
    m_lastCapturedIndex = index;
    thinFramesIfNeeded();
}

void BackTestController::thinFramesIfNeeded()
{
    if (m_frames.size() <= ReplayPlayback::kMaxFrames)
        return;
    // A long run on one-minute candles must not exhaust memory: the older
    // half keeps every second frame; the cursor stays on its bar's nearest.
    const qint64 cursorSource = currentPlaybackSourceIndex();
    QList<BacktestPlaybackFrame> kept;
    const QList<int> positions = ReplayPlayback::thinnedPositions(static_cast<int>(m_frames.size()));
    kept.reserve(positions.size());
    for (int position : positions)
        kept.append(std::move(m_frames[position]));
    m_frames = std::move(kept);
    QList<qint64> sources;
    sources.reserve(m_frames.size());
    for (const BacktestPlaybackFrame &frame : m_frames)
        sources.append(frame.sourceIndex);
    playbackCursor.set(ReplayPlayback::nearestFrame(sources, cursorSource));
}

void BackTestController::advancePlaybackFrame(bool force)
{
    if (m_disposed || m_frames.isEmpty())
        return;
    if ((m_stopPending || playbackPaused()) && !force)
        return;
    if (playbackCursor() < m_frames.size() - 1) {
        playbackCursor.set(playbackCursor() + 1);
        return;
    }
    BlueprintController *driver = root();
    if (!driver || !driver->runs().backtestReplayRunning())
        playbackPaused.set(true); // playback ends paused at the end
}

void BackTestController::tick()
{
    if (m_disposed)
        return;
    captureLatestPlaybackFrame();
    advancePlaybackFrame();
    applyChartFrame();
}

// ---- run ----------------------------------------------------------------------------

void BackTestController::resetRunState()
{
    isLaunching.set(true);
    backtestCompleted.set(false);
    playbackPaused.set(false);
    playbackCursor.set(0);
    m_cache.reset();
    m_frames.clear();
    m_lastChartDataLength = 0;
    m_lastAppliedChartIndex = -1;
    m_lastSceneIndex = -1;
    m_lastCapturedIndex = -1;
    m_lastPublishedPlaybackIndex = -1;
    m_lastPublishedOrderCount = -1;
    m_lastPublishedLogCount = -1;
    chartRevision.set(0);
    playbackRevision.set(0);
    orderRecordsRevision.set(0);
    logRecordsRevision.set(0);
    hasChartData.set(false);
    m_followLatest = true;
    m_sceneApplied = false;
    m_sceneIndex.clear();
    m_visualController->clear();
}

QCoro::Task<bool> BackTestController::stopRunningBacktestBeforeRestart()
{
    BlueprintController *driver = root();
    if (!driver || !driver->runs().backtestReplayRunning())
        co_return true;
    const std::shared_ptr<bool> alive = m_alive;
    co_await driver->runs().stopToolbarExecution();
    const qint64 stoppedAt = Clock::current().nowMs();
    while (*alive && !m_disposed && driver->runs().backtestReplayRunning()
           && Clock::current().nowMs() - stoppedAt < 3000)
        if (!co_await ServiceSleeps::sleep(std::chrono::milliseconds(16)))
            co_return false; // the services went, the run with them
    if (!*alive || m_disposed)
        co_return false;
    if (!driver->runs().backtestReplayRunning())
        co_return true;
    alert(Translation::text(QStringLiteral("please_retry_later")), ReplayAlertType::warning);
    co_return false;
}

QCoro::Task<> BackTestController::startBacktest()
{
    if (m_disposed || !canRestartBacktest())
        co_return;
    // A window opened without a blueprint or symbol has nothing to run (and
    // must not replay whichever blueprint the editor shows).
    if (!m_args.isValid() || settings.effectiveSymbol().isEmpty())
        co_return;
    BlueprintController *driver = root();
    if (!driver)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    const int generation = ++m_launchGeneration;
    isLaunching.set(true);
    const auto finishLaunch = [this, alive, generation] {
        if (*alive && !m_disposed && generation == m_launchGeneration)
            isLaunching.set(false);
    };
    if (driver->runs().backtestReplayRunning()) {
        const bool stopped = co_await stopRunningBacktestBeforeRestart();
        if (!stopped) {
            finishLaunch();
            co_return;
        }
    }
    if (!*alive || m_disposed)
        co_return;
    resetRunState();
    driver->openBlueprintTab(m_args.blueprintId);
    driver->runs().resetBacktestSession(m_args.blueprintId);
    ReplayChartSync::applyExecutionSettings(*driver, settings);
    // From here on this window's chart decides whether the run builds its scene.
    m_runsBacktest = true;
    driver->runs().setBacktestChartWatching(!m_chartShownBy.isEmpty());
    const auto runEnded = [this, alive] {
        if (*alive)
            m_runsBacktest = false;
    };
    try {
        co_await driver->runs().runBacktestReplay(settings.effectiveSymbol(), settings.effectiveStartTimeMs(),
                                                  settings.effectiveEndTimeMs());
        runEnded();
    } catch (const BlueprintReplayDataUnavailableException &error) {
        runEnded();
        if (*alive && !m_disposed)
            alert(error.message(), ReplayAlertType::error);
        finishLaunch();
        co_return;
    } catch (...) {
        runEnded();
        finishLaunch();
        throw;
    }
    if (!*alive || m_disposed)
        co_return;
    backtestCompleted.set(true);
    if (!playbackPaused())
        applyChartFrame(true);
    finishLaunch();
}

QCoro::Task<> BackTestController::stopBacktest()
{
    if (m_disposed)
        co_return;
    BlueprintController *driver = root();
    if (!driver)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    m_stopPending = true;
    playbackPaused.set(true);
    m_followLatest = false;
    co_await driver->runs().stopToolbarExecution();
    if (!*alive || m_disposed)
        co_return;
    if (!driver->runs().backtestReplayRunning()) {
        captureLatestPlaybackFrame(true);
        finishStopBacktestReset();
    }
}

void BackTestController::finishStopBacktestReset()
{
    if (m_disposed)
        return;
    m_stopPending = false;
    playbackPaused.set(true);
    m_followLatest = true;
    if (!m_frames.isEmpty()) {
        playbackCursor.set(0);
        m_lastAppliedChartIndex = -1;
        m_lastSceneIndex = -1;
        applyChartFrame(true);
    } else {
        m_visualController->clear();
        m_sceneApplied = false;
        chartRevision.set(chartRevision() + 1);
    }
    playbackRevision.set(playbackRevision() + 1);
}

// ---- playback controls ------------------------------------------------------------------

void BackTestController::pausePlayback()
{
    playbackPaused.set(true);
    m_followLatest = false;
    BlueprintController *driver = root();
    if (driver && driver->runs().backtestReplayRunning())
        driver->runs().pauseBacktestReplayRuntime();
    playbackRevision.set(playbackRevision() + 1);
}

void BackTestController::resumePlayback()
{
    playbackPaused.set(false);
    m_followLatest = true;
    BlueprintController *driver = root();
    if (driver && driver->runs().backtestReplayRunning())
        driver->runs().resumeBacktestReplayRuntime();
    playbackRevision.set(playbackRevision() + 1);
}

void BackTestController::togglePlayback()
{
    if (m_disposed)
        return;
    if (m_frames.isEmpty()) {
        if (canRestartBacktest())
            runDetached(startBacktest());
        return;
    }
    if (isPlaybackRunning()) {
        pausePlayback();
        return;
    }
    BlueprintController *driver = root();
    if ((!driver || !driver->runs().backtestReplayRunning()) && playbackCursor() >= m_frames.size() - 1)
        playbackCursor.set(0);
    resumePlayback();
    applyChartFrame(true);
}

void BackTestController::seekToNearestFrameBySourceIndex(qint64 target)
{
    if (m_disposed || m_frames.isEmpty())
        return;
    QList<qint64> sources;
    sources.reserve(m_frames.size());
    for (const BacktestPlaybackFrame &frame : m_frames)
        sources.append(frame.sourceIndex);
    playbackCursor.set(ReplayPlayback::nearestFrame(sources, target));
    applyChartFrame(true);
}

void BackTestController::fastForwardPlayback()
{
    if (m_disposed || m_frames.isEmpty())
        return;
    pausePlayback();
    seekToNearestFrameBySourceIndex(currentPlaybackSourceIndex() + seekStep());
}

void BackTestController::rewindPlayback()
{
    if (m_disposed || m_frames.isEmpty())
        return;
    pausePlayback();
    seekToNearestFrameBySourceIndex(currentPlaybackSourceIndex() - seekStep());
}

void BackTestController::seekPlaybackProgress(double ratio)
{
    if (m_disposed || m_frames.size() < 2)
        return;
    pausePlayback();
    const auto [first, last] = playbackBounds();
    seekToNearestFrameBySourceIndex(first + std::llround((last - first) * std::clamp(ratio, 0.0, 1.0)));
}

void BackTestController::jumpToEnd()
{
    if (m_disposed || m_frames.isEmpty())
        return;
    pausePlayback();
    m_followLatest = true;
    playbackCursor.set(static_cast<int>(m_frames.size()) - 1);
    applyChartFrame(true);
}

// ---- chart ----------------------------------------------------------------------------

void BackTestController::applyChartFrame(bool force)
{
    if (m_disposed)
        return;
    const BlueprintRuntimeState current = state();
    const BacktestPlaybackFrame *frame = currentFrame();
    const qint64 index = frame ? frame->sourceIndex : toInt(current.value(QStringLiteral("backtest.index")), -1);
    if (!force && index == m_lastAppliedChartIndex && !current.isEmpty())
        return;
    const QString symbol = chartSymbol(current);
    m_cache.sync(index, force, current, symbol);
    hasChartData.set(!m_cache.bars().isEmpty());
    syncViewportOffset(index, force);
    refreshViewport(force);
    QCborMap scene;
    if (frame && !frame->chartVisualScene.isEmpty()) {
        scene = frame->chartVisualScene;
    } else {
        const QCborValue live = current.value(QStringLiteral("chart.visual.scene"));
        scene = live.isMap() ? live.toMap() : QCborMap();
        if (frame)
            scene = BlueprintRuntimeChartScene::withSceneTables(scene, frame->sceneTables);
    }
    syncVisualScene(index, frame ? frame->runtimeSnapshot.barTimeMs : 0, force, scene);
    m_lastAppliedChartIndex = index;
    publishPlaybackUiSignals(force, frame);
    chartRevision.set(chartRevision() + 1);
}

void BackTestController::syncViewportOffset(qint64 index, bool force)
{
    if (!m_followLatest)
        ReplayChartSync::scrollToBar(*m_chartController, m_cache, index, force);
}

void BackTestController::refreshViewport(bool force)
{
    ReplayChartSync::refreshViewport(*m_chartController, m_cache.bars().size(), m_followLatest, force,
                                     m_lastChartDataLength);
}

void BackTestController::syncVisualScene(qint64 index, qint64 timeMs, bool force, const QCborMap &scene)
{
    if (m_disposed)
        return;
    if (scene.isEmpty()) {
        m_sceneIndex.clear();
        if (m_sceneApplied) {
            m_visualController->clear();
            m_sceneApplied = false;
            m_lastSceneIndex = -1;
        }
        return;
    }
    // Moves of one bar do not refilter.
    if (!force && m_lastSceneIndex >= 0 && index >= 0 && std::llabs(index - m_lastSceneIndex) < 2)
        return;
    const ReplaySceneFilter::Position position = ReplayChartSync::scenePosition(true, index, timeMs, *m_chartController,
                                                                                m_cache);
    m_sceneIndex.reset(scene);
    const SceneBuildResult built = m_sceneIndex.build(position, m_cache.bars());
    m_sceneApplied = true;
    if (built.ok())
        m_visualController->setScene(built.scene);
    m_lastSceneIndex = index;
}

void BackTestController::publishPlaybackUiSignals(bool force, const BacktestPlaybackFrame *frame)
{
    const qint64 index = frame ? frame->sourceIndex : m_lastAppliedChartIndex;
    BlueprintController *driver = root();
    const qint64 orders = frame ? frame->orderRecords->size()
                                : (driver ? driver->runs().backtestOrderRecords().size() : 0);
    const qint64 logs = frame ? frame->logRecords->size() : (driver ? driver->log().records().size() : 0);
    if (force || m_lastPublishedPlaybackIndex < 0 || std::llabs(index - m_lastPublishedPlaybackIndex) >= 2) {
        m_lastPublishedPlaybackIndex = index;
        playbackRevision.set(playbackRevision() + 1);
    }
    if (force || orders != m_lastPublishedOrderCount) {
        m_lastPublishedOrderCount = orders;
        orderRecordsRevision.set(orderRecordsRevision() + 1);
    }
    if (force || logs != m_lastPublishedLogCount) {
        m_lastPublishedLogCount = logs;
        logRecordsRevision.set(logRecordsRevision() + 1);
    }
}
