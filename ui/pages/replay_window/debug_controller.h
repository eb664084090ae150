#pragma once

#include "chart/src/kline_style/chart_style.h"
#include "chart/src/visuals/runtime_scene_converter.h"
#include "framework/clock_driven_timer.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"
#include "strategy/editor/blueprint_controller.h"
#include "ui/pages/replay_window/backtest_controller.h"
#include "ui/pages/replay_window/replay_run_settings.h"
#include "ui/pages/replay_window/replay_support.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class DrawingController;
class LumtraChartController;
class LumtraChartStyle;
class LumtraVisualController;

enum class BluePrintsDebugPanelTab { nodeFlow, condition, order, variable, log, ui };

// The bar times a debug window's timeline runs over: a read-only slice of
// the run's time series (or of the frames' times), never copied.
class DebugTimeline {
public:
    DebugTimeline() = default;
    DebugTimeline(const QList<qint64> *source, qsizetype start, qsizetype end)
        : m_source(source), m_start(start), m_length(end < start ? 0 : end - start + 1)
    {
    }
    qsizetype size() const { return m_source ? m_length : 0; }
    bool isEmpty() const { return size() == 0; }
    // Out of range fails with std::out_of_range; there is no setter.
    qint64 at(qsizetype index) const;

private:
    const QList<qint64> *m_source = nullptr;
    qsizetype m_start = 0;
    qsizetype m_length = 0;
};

// The controller of one debug window: replays the blueprint with node traces
// through the run driver, keeps a copy of its debug frames (at most 5000),
// and a playback cursor that follows the running bar, is pinned by a seek or
// a pause, and drives the chart, the timeline and the inspection panels.
// Registered under "blueprints_debug_<window id>". Widget-free.
class BluePrintsDebugController : public Service {
public:
    static QString serviceTag(const QString &windowId) { return QStringLiteral("blueprints_debug_") + windowId; }
    static constexpr int kMaxFrames = 5000;
    static constexpr int kMaxChartCandles = 7200;
    static constexpr std::chrono::milliseconds kPoll{240};

    explicit BluePrintsDebugController(ReplayWindowArgs args);
    ~BluePrintsDebugController() override;

    void onInit() override;
    void onReady() override;
    void onClose() override;

    const ReplayWindowArgs &args() const { return m_args; }
    bool isClosed() const { return m_disposed; }

    ReplayRunSettings settings{ReplayRunSettings::RangeRule::order};

    // ---- chart ----
    LumtraChartController &chartController() const { return *m_chartController; }
    DrawingController &drawingController() const { return *m_drawingController; }
    LumtraVisualController &visualController() const { return *m_visualController; }
    Rx<std::shared_ptr<LumtraChartStyle>> chartStyle;
    const std::shared_ptr<ChartCandles> &chartData() const { return m_cache.candles(); }
    qint64 chartCacheStart() const { return m_cache.start(); }
    qint64 chartCacheEnd() const { return m_cache.end(); }
    double currentPrice() const;
    void changeChartStyle(ChartStyle style);
    void onChartViewportInteraction() { m_followLatest = false; }
    // The symbol and candle interval of the run shown (ReplayShownRun).
    QString shownRunSymbol() const;
    QString shownRunInterval() const;

    // ---- observable state ----
    Rx<BluePrintsDebugPanelTab> activeTab{BluePrintsDebugPanelTab::nodeFlow};
    Rx<bool> isLaunching{false};
    Rx<bool> followRunningBar{true};
    Rx<bool> runningPaused{false};
    Rx<int> currentFrameIndex{-1};
    Rx<int> chartRevision{0};
    Rx<int> debugUiRevision{0};
    Rx<qint64> cursorBarIndex{-1};
    Rx<double> timelineHoverRatio{-1.0};
    Rx<std::optional<QString>> selectedNodeId;
    Rx<QString> nodeKeyword;

    // ---- replay controls ----
    QCoro::Task<> startDebugReplay();
    QCoro::Task<> stopDebugReplay();
    void toggleReplayPlayback();
    void pauseDebugReplay();
    void resumeDebugReplay();
    bool canStartReplay() const;
    bool canStopReplay() const;
    bool isRunningPaused() const { return runningPaused(); }
    void requestAutoStart();

    // ---- panels ----
    void setActiveTab(BluePrintsDebugPanelTab tab);
    void selectNode(const std::optional<QString> &nodeId);
    void setNodeKeyword(const QString &keyword);

    // ---- timeline ----
    void seekToPlaybackOffset(int offset);
    void setTimelineHover(std::optional<double> ratio);
    void startTimelineDrag() { m_timelineDragging = true; }
    void endTimelineDrag();
    DebugTimeline playbackTimeline() const;
    int playbackTimelineLength() const { return static_cast<int>(playbackTimeline().size()); }
    QPair<qint64, qint64> playbackBounds() const;
    QPair<qint64, qint64> playbackDisplayBounds() const;
    int currentPlaybackOffset() const;
    double playbackProgressRatio() const;
    qint64 playbackCursorBarIndex() const;
    qint64 currentBarIndex() const;
    qint64 currentPlaybackDisplayTimeMs() const;

    // ---- frames ----
    const BlueprintBacktestDebugFrame *currentFrame() const;
    const BlueprintBacktestDebugFrame *currentPlaybackFrame() const;
    const QList<BlueprintBacktestDebugFrame> &frames() const { return m_frames; }
    QList<BlueprintRuntimeNodeTrace> filteredNodeTraces() const;
    std::optional<BlueprintRuntimeNodeTrace> selectedNodeTrace() const;
    QList<BlueprintRuntimeOrderIntent> frameOrders() const;
    QList<BlueprintRuntimeDiagnostic> frameDiagnostics() const;
    QCborMap frameRuntimeSnapshot() const;
    QString orderDecisionHint() const;
    static bool isVisibleInNodeFlow(const BlueprintRuntimeNodeTrace &trace);

    // The frame synchronisation with the run driver; true when frames changed.
    bool syncDebugFrames(bool force = false);
    void applyChartFrame(bool force = false);
    void scheduleChartSync(bool force = false);
    // One 240 ms poll now (the timer's work).
    void poll();

    std::function<void(const QString &message)> showAlert;
    // Where the run's state and frames are read (none: the run driver).
    std::function<BlueprintRuntimeState(const QString &blueprintId)> readState;
    std::function<QList<BlueprintBacktestDebugFrame>(const QString &blueprintId)> readFrames;
    // The chart failure lines printed (each distinct one once in a row).
    const QStringList &chartDebugLines() const { return m_chartDebugLines; }

private:
    BlueprintController *root() const;
    BlueprintRuntimeState state() const;
    QString chartSymbol() const;
    const ReplaySeries &series(const BlueprintRuntimeState &state, const QString &symbol) const;
    int findExactFrameIndexByBar(qint64 bar) const;
    void setPlaybackCursor(qint64 bar);
    void ensureSelectedNode();
    void syncTimelineHoverToCursor();
    void publishDebugUiSignals();
    qint64 resolvePlaybackBarIndex(const QString &symbol, qint64 bar, const BlueprintRuntimeState &state) const;
    qint64 resolveTimelineMsByBarIndex(qint64 bar, const QString &symbol, qint64 fallback,
                                       const BlueprintRuntimeState &state) const;
    bool shouldSyncVisualScene(qint64 index, bool force) const;
    void syncViewportOffset(qint64 index, bool force);
    void refreshViewport(bool force);
    void publishChartUiSignal(qint64 index, bool force);
    void logChartDebug(const QString &message, const QString &extra);
    void resetWindowState();
    // The current playback frame's traces, cached by the frame's signature.
    const QList<BlueprintRuntimeNodeTrace> &currentBarNodeTraces() const;
    void invalidateTraceCaches();

    ReplayWindowArgs m_args;
    std::unique_ptr<LumtraChartController> m_chartController;
    std::unique_ptr<DrawingController> m_drawingController;
    std::unique_ptr<LumtraVisualController> m_visualController;
    mutable ReplayCandleCache m_cache{kMaxChartCandles};
    QList<BlueprintBacktestDebugFrame> m_frames;
    QList<qint64> m_frameTimes;
    qint64 m_lastSyncedFrameCount = 0;
    qint64 m_lastSyncedFrameTimeMs = -1;
    qint64 m_lastSyncedFrameBarIndex = -1;
    bool m_timelineHovering = false;
    bool m_timelineDragging = false;
    bool m_disposed = false;
    bool m_autoStartRequested = false;
    bool m_followLatest = true;
    bool m_sceneApplied = false;
    // The runtime's scene read once; frames filter it by position.
    ReplaySceneFilter::SceneIndex m_sceneIndex;
    qint64 m_lastChartDataLength = 0;
    qint64 m_lastAppliedDisplayEndIndex = -1;
    qint64 m_lastSceneIndex = -1;
    qint64 m_lastSceneSyncMs = 0;
    qint64 m_lastPublishedChartIndex = -1;
    qint64 m_lastPublishedChartMs = 0;
    qint64 m_lastChartSyncMs = 0;
    bool m_chartSyncForcePending = false;
    ClockDrivenTimer m_chartSyncTimer;
    ClockDrivenTimer m_pollTimer;
    SubscriptionBag m_workers;
    QString m_lastChartDebugLine;
    // Panels rebuild on every UI revision: the traces of the current frame
    // and their filtered list are kept until the frame, tab or keyword changes
    // (-1: not valid).
    mutable QList<BlueprintRuntimeNodeTrace> m_barTraces;
    mutable qint64 m_barTracesSignature = -1;
    mutable QList<BlueprintRuntimeNodeTrace> m_filteredTraces;
    mutable qint64 m_filteredSignature = -1;
    mutable BluePrintsDebugPanelTab m_filteredTab = BluePrintsDebugPanelTab::nodeFlow;
    mutable QString m_filteredKeyword;
    QStringList m_chartDebugLines;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
