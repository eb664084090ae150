#pragma once

#include "chart/src/kline_style/chart_style.h"
#include "chart/src/visuals/runtime_scene_converter.h"
#include "framework/clock_driven_timer.h"
#include "framework/reactive.h"
#include "framework/service_locator.h"
#include "strategy/editor/blueprint_controller.h"
#include "ui/pages/replay_window/replay_run_settings.h"
#include "ui/pages/replay_window/replay_support.h"

#include <QCborArray>
#include <QCborMap>
#include <QCoroTask>
#include <QSet>

#include <functional>
#include <memory>

class DrawingController;
class LumtraChartController;
class LumtraChartStyle;
class LumtraVisualController;

enum class BackTestDetailTab { trade, history, log };

enum class ReplayAlertType { success, warning, error };

// One recorded moment of a backtest: what the tabs show at that bar.
struct BacktestPlaybackFrame {
    qint64 sourceIndex = 0;
    BlueprintBacktestRuntimeSnapshot runtimeSnapshot;
    BlueprintBacktestSummary summary;
    QCborMap chartVisualScene; // frozen copy, empty while a replay runs unpaused
    // The scene's tables at this bar (BlueprintRuntimeChartScene::sceneTables), kept while the scene is not frozen.
    QCborArray sceneTables;
    std::shared_ptr<const QList<BlueprintOrderRecord>> orderRecords;
    std::shared_ptr<const QList<BlueprintLogRecord>> logRecords;
};

// The controller of one backtest window: starts, stops and restarts the
// backtest through the run driver, records playback frames while the replay
// runs and plays them back on a 60 ms tick, keeping the chart (candles up to
// the playback bar, the scene filtered to it) and the tabs in step.
// Registered under "backtest_window_<window id>". Widget-free.
class BackTestController : public Service {
public:
    static QString serviceTag(const QString &windowId) { return QStringLiteral("backtest_window_") + windowId; }
    static constexpr std::chrono::milliseconds kTick{60};

    explicit BackTestController(ReplayWindowArgs args);
    ~BackTestController() override;

    void onInit() override;
    void onClose() override;

    const ReplayWindowArgs &args() const { return m_args; }
    bool isClosed() const { return m_disposed; }

    // ---- run settings ----
    ReplayRunSettings settings{ReplayRunSettings::RangeRule::collapseOntoGiven};

    // ---- chart ----
    LumtraChartController &chartController() const { return *m_chartController; }
    DrawingController &drawingController() const { return *m_drawingController; }
    LumtraVisualController &visualController() const { return *m_visualController; }
    Rx<std::shared_ptr<LumtraChartStyle>> chartStyle;
    const std::shared_ptr<ChartCandles> &chartData() const { return m_cache.candles(); }
    double currentPrice() const;
    void changeChartStyle(ChartStyle style);
    // A page showing this window's chart came on screen or went off it
    // (hidden, minimised, closed): the backtest builds its chart scene only
    // while one shows it.
    void setChartShown(const QObject *page, bool shown);
    void onChartViewportInteraction() { m_followLatest = false; }
    bool followsLatest() const { return m_followLatest; }

    // ---- view signals ----
    Rx<BackTestDetailTab> activeTab{BackTestDetailTab::trade};
    Rx<bool> backtestCompleted{false};
    Rx<int> chartRevision{0};
    Rx<int> playbackRevision{0};
    Rx<int> orderRecordsRevision{0};
    Rx<int> logRecordsRevision{0};
    Rx<int> playbackCursor{0};
    Rx<bool> playbackPaused{false};
    Rx<bool> isLaunching{false};
    Rx<bool> hasChartData{false};

    // ---- actions ----
    QCoro::Task<> startBacktest();
    QCoro::Task<> stopBacktest();
    void togglePlayback();
    void fastForwardPlayback();
    void rewindPlayback();
    void jumpToEnd();
    void seekPlaybackProgress(double ratio);
    void setActiveTab(BackTestDetailTab tab);
    void requestAutoStart();

    // ---- getters ----
    bool isPlaybackRunning() const;
    double playbackProgress() const;
    qint64 currentPlaybackSourceIndex() const;
    bool canRestartBacktest() const;
    BlueprintBacktestSummary playbackSummary() const;
    BlueprintBacktestRuntimeSnapshot runtimeSnapshot() const;
    QList<BlueprintOrderRecord> orderRecords() const;
    QList<BlueprintLogRecord> logRecords() const;
    // The symbol and candle interval of the run the window shows (the
    // window's own before any run): a symbol or interval picked since is the
    // next run's, so the rows, the chart and its legend stay of one run.
    QString shownRunSymbol() const;
    QString shownRunInterval() const;
    int frameCount() const { return static_cast<int>(m_frames.size()); }
    const QList<BacktestPlaybackFrame> &frames() const { return m_frames; }
    QPair<qint64, qint64> playbackBounds() const;
    int seekStep() const;

    // What the page installs: alerts anchored to it (none: dropped), and how
    // work is put after the next drawn frame.
    std::function<void(const QString &message, ReplayAlertType type)> showAlert;
    static std::function<void(std::function<void()>)> &postFrame();
    // Where the run's state is read (none: the run driver).
    std::function<BlueprintRuntimeState(const QString &blueprintId)> readState;

    // Runs one 60 ms tick now (the timer's work).
    void tick();
    // Brings the chart to the playback position.
    void applyChartFrame(bool force = false);

private:
    BlueprintController *root() const;
    BlueprintRuntimeState state() const;
    static QString chartSymbol(const BlueprintRuntimeState &state);
    const BacktestPlaybackFrame *currentFrame() const;
    void captureLatestPlaybackFrame(bool force = false);
    void advancePlaybackFrame(bool force = false);
    void thinFramesIfNeeded();
    void finishStopBacktestReset();
    void pausePlayback();
    void resumePlayback();
    void seekToNearestFrameBySourceIndex(qint64 target);
    void resetRunState();
    void syncViewportOffset(qint64 index, bool force);
    void refreshViewport(bool force);
    void syncVisualScene(qint64 index, qint64 timeMs, bool force, const QCborMap &scene);
    void publishPlaybackUiSignals(bool force, const BacktestPlaybackFrame *frame);
    void alert(const QString &message, ReplayAlertType type);
    QCoro::Task<bool> stopRunningBacktestBeforeRestart();

    ReplayWindowArgs m_args;
    std::unique_ptr<LumtraChartController> m_chartController;
    std::unique_ptr<DrawingController> m_drawingController;
    std::unique_ptr<LumtraVisualController> m_visualController;
    mutable ReplayCandleCache m_cache;
    QList<BacktestPlaybackFrame> m_frames;
    ClockDrivenTimer m_playbackTimer;
    SubscriptionBag m_workers;
    bool m_disposed = false;
    bool m_autoStartRequested = false;
    bool m_stopPending = false;
    bool m_followLatest = true;
    bool m_sceneApplied = false;
    QSet<const QObject *> m_chartShownBy;
    bool m_runsBacktest = false; // a run this window started is under way
    // The scene being played back, read once; frames filter it by position.
    ReplaySceneFilter::SceneIndex m_sceneIndex;
    int m_launchGeneration = 0;
    qint64 m_lastChartDataLength = 0;
    qint64 m_lastAppliedChartIndex = -1;
    qint64 m_lastSceneIndex = -1;
    qint64 m_lastCapturedIndex = -1;
    qint64 m_lastPublishedPlaybackIndex = -1;
    qint64 m_lastPublishedOrderCount = -1;
    qint64 m_lastPublishedLogCount = -1;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
