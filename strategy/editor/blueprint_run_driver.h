#pragma once

#include "chart/src/core/kline_entity.h"
#include "framework/reactive.h"
#include "strategy/backtest/blueprint_backtest_replay_messages.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/model/blueprint_document.h"
#include "strategy/model/blueprint_runtime_records.h"
#include "strategy/model/blueprint_runtime_state.h"
#include "strategy/mounts/blueprint_trade_mount.h"
#include "strategy/workspace/blueprint_resource_bindings.h"

#include <QCborArray>
#include <QCoroTask>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class BlueprintBacktestIsolateService;
class BlueprintDocumentEditor;
class BlueprintEditorFiles;
class BlueprintEditorLog;
class BlueprintLiveRuntimeManager;
class BlueprintTradeMountService;
struct BlueprintBacktestReplayProgress;
class CompletionEvent;

// A symbol's history candles as a backtest seed holds them: one column per
// field, oldest first (volumes are not kept).
struct BlueprintCandleColumns {
    QList<qint64> times;
    QList<double> open, high, low, close;

    static BlueprintCandleColumns of(const QList<KLineEntity> &candles);
    qsizetype size() const { return times.size(); }
    bool isEmpty() const { return times.isEmpty(); }
    // Every column to `count` rows (new ones zero).
    void resize(qsizetype count);
    // Whether these columns, held nowhere else, have room for `rows` and not
    // much more: their storage can then take another history's rows.
    bool canTake(qsizetype rows) const;
    // Where rows are written into the columns' storage, each column made
    // its own once (not once per row): valid until they are resized or shared.
    struct Rows {
        qint64 *times;
        double *open, *high, *low, *close;

        // The candle into row `row` of columns of at least that size.
        void write(qsizetype row, const KLineEntity &candle) const
        {
            times[row] = candle.timestamp;
            open[row] = candle.open;
            high[row] = candle.high;
            low[row] = candle.low;
            close[row] = candle.close;
        }
    };
    Rows rows() { return {times.data(), open.data(), high.data(), low.data(), close.data()}; }
};

// History candles for replays: one page of at most `limit` candles from
// `startMs` (bar open times), oldest first. The default asks the exchange
// service of the built-in data source (ConfigService::builtInDataSource).
class BlueprintHistoryCandleSource {
public:
    virtual ~BlueprintHistoryCandleSource() = default;
    virtual QCoro::Task<QList<KLineEntity>> fetchPage(QString symbol, QString interval, QString marketType,
                                                      qint64 startMs, qint64 endMs, int limit) = 0;
};

// Candles could not be prepared for a replay; the message is shown as is.
class BlueprintReplayDataUnavailableException : public std::runtime_error {
public:
    explicit BlueprintReplayDataUnavailableException(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

struct BlueprintBacktestDebugFrame {
    qint64 timeMs = 0;
    qint64 backtestIndex = 0;
    QList<BlueprintRuntimeNodeTrace> nodeTraces;
    QList<BlueprintRuntimeOrderIntent> orderIntents;
    QList<BlueprintRuntimeDiagnostic> diagnostics;
    // The compacted runtime state at that bar: "barIndex", "timeMs",
    // "primarySymbol", "currentPrice", "stats", "chart", "positions", "variables".
    QCborMap runtimeSnapshot;
    // The scene's tables after the bar (BlueprintRuntimeChartScene::sceneTables).
    QCborArray sceneTables = {};
};

// One simulated trade of a backtest: opened by a fill, closed by a later one
// of the same symbol (close time below 1 while open).
struct BlueprintOrderRecord {
    qint64 timeMs = 0;
    QString symbol;
    QString side; // "BUY" or "SELL", kept when the record closes
    double quantity = 0.0;
    double price = 0.0;
    double openAmount = 0.0;
    double openPrice = 0.0;
    double closePrice = 0.0;
    qint64 closeTimeMs = 0;
    double profit = 0.0;
    double fee = 0.0;
    double balance = 0.0;
    QString remark;
    friend bool operator==(const BlueprintOrderRecord &, const BlueprintOrderRecord &) = default;
};

struct BlueprintBacktestSummary {
    double pnl = 0.0;
    double maxDrawdownPct = 0.0;
    double winRatePct = 0.0;
    int closedTrades = 0;
    double totalFees = 0.0;
    friend bool operator==(const BlueprintBacktestSummary &, const BlueprintBacktestSummary &) = default;
};

// Position, balance and PnL of one symbol at the state's "backtest.index".
struct BlueprintBacktestRuntimeSnapshot {
    qint64 barTimeMs = 0;
    double price = 0.0;
    double positionQty = 0.0; // negative when short
    QString side = QStringLiteral("FLAT");
    double avgPrice = 0.0;
    qint64 positionOpenTimeMs = 0;
    double balance = 0.0;
    double realizedPnl = 0.0;
    double unrealizedPnl = 0.0;
    double symbolUnrealizedPnl = 0.0;
    double totalPnl = 0.0;
    double totalFees = 0.0;
    bool hasPosition() const { return std::abs(positionQty) > 1e-7; }
};

struct BlueprintReplayOptions {
    bool debugTrace = false;
    bool debugReplay = false;
};

// Runs of the active blueprint: its execution settings, backtest and debug
// replays over history candles, and the trade mounts it starts and stops.
class BlueprintRunDriver {
public:
    static constexpr int kCandlePage = 1000;
    static constexpr int kMaxDebugFrames = 1200;

    // Candles come from `candles`, the built-in data source's exchange when empty.
    BlueprintRunDriver(BlueprintLiveRuntimeManager &runtime, BlueprintTradeMountService &mounts,
                       BlueprintEditorFiles &files, BlueprintDocumentEditor &documents, BlueprintEditorLog &log,
                       std::shared_ptr<BlueprintHistoryCandleSource> candles);
    ~BlueprintRunDriver();

    // ---- execution settings of the active blueprint ----
    QString activeExecutionInterval() const;
    QString activeExecutionMarketType() const;
    QString activeExecutionContractMode() const;
    double activeExecutionInitialCapital() const;
    double activeExecutionMargin() const;
    int activeExecutionLeverage() const;
    double activeExecutionFeeBps() const;
    double activeExecutionFeePercent() const { return activeExecutionFeeBps() / 100.0; }
    QStringList executionIntervals() const;
    static QStringList executionMarketTypes() { return {QStringLiteral("spot"), QStringLiteral("futures")}; }
    // Write the active blueprint's execution settings (top level and the
    // "execution" block); the raw setters ignore text that is no number.
    void setExecutionMarketType(const QString &marketType);
    void setExecutionContractMode(const QString &contractMode);
    void setExecutionInterval(const QString &interval);
    void setExecutionInitialCapitalFromRaw(const QString &raw);
    void setExecutionMarginFromRaw(const QString &raw);
    void setExecutionLeverageFromRaw(const QString &raw);
    // Percent in, basis points stored.
    void setExecutionFeePercentFromRaw(const QString &raw);
    BlueprintExecutionSettings activeExecutionSettings() const;

    // ---- backtest state ----
    // Seeds a backtest runtime state from the settings and the candles of each
    // symbol: the seed's series share the columns, none is copied.
    BlueprintRuntimeState prepareBacktestData(const QString &primarySymbol,
                                              const QHash<QString, BlueprintCandleColumns> &candles) const;
    // Clears the named blueprint's replay state (the active one when empty).
    void resetBacktestSession(const QString &blueprintId = {});
    BlueprintRuntimeState runtimeStateViewForBlueprint(const QString &blueprintId) const;
    // The state's "chart.visual.scene" when it is a map, else an empty map.
    QCborMap chartVisualSceneFor(const QString &blueprintId) const;
    // Candles of the chart symbol from "backtest.startIndex" to "backtest.index".
    QList<KLineEntity> backtestChartCandlesFor(const QString &blueprintId) const;
    // Folds a replay progress update (statistics, positions, the scene whole or patched) into the state.
    // With `dropped`, the scene's items the fold lets go of are put there instead of freed.
    static void mergeReplayState(BlueprintRuntimeState &state, const QCborMap &delta,
                                 QList<QCborValue> *dropped = nullptr);
    // Folds a whole progress message: its delta, then its plots' points into the scene.
    static void mergeReplayProgress(BlueprintRuntimeState &state, const BlueprintBacktestReplayProgress &progress,
                                    QList<QCborValue> *dropped = nullptr);
    // Writes a message's plot points and fill bands (its pointTails and bandTails, after its delta) into the
    // state's scene.
    static void mergeReplayTails(BlueprintRuntimeState &state,
                                 const std::vector<BlueprintRuntimeChartScene::HeldPointTail> &points,
                                 const std::vector<BlueprintRuntimeChartScene::HeldBandTail> &bands = {});
    static BlueprintBacktestRuntimeSnapshot backtestRuntimeSnapshotFromState(const BlueprintRuntimeState &state,
                                                                             const QString &symbol);
    // Newest first.
    RxList<BlueprintOrderRecord> backtestOrderRecords;
    Rx<BlueprintBacktestSummary> backtestSummary;
    Rx<int> backtestRuntimeRevision{0};
    Rx<QString> backtestRuntimeBlueprintId;
    QString backtestChartSymbolFor(const QString &blueprintId) const;
    // False after the compile problems were shown to the user.
    QCoro::Task<bool> validateBacktestLaunchCompile();

    // ---- replays ----
    Rx<bool> backtestReplayRunning{false};
    Rx<bool> backtestReplayPaused{false};
    Rx<bool> debugReplayRunning{false};
    // Candle pages fetched (or read from the cache) of the pages needed.
    Rx<QPair<int, int>> backtestDataProgress;
    Rx<QString> backtestStatusText;
    // Compiles the active blueprint, prepares the candles (cached under
    // "backtest_kline_cache") and replays them in the background worker.
    // Throws BlueprintReplayDataUnavailableException when there are no candles.
    QCoro::Task<> runBacktestReplay(QString symbol, qint64 startMs, qint64 endMs, BlueprintReplayOptions options = {});
    void pauseBacktestReplayRuntime();
    void resumeBacktestReplayRuntime();
    // Whether the backtest window's chart is on screen: a backtest builds its
    // chart scene only while it is (and catches up when it shows again).
    // Debug replays always build it.
    void setBacktestChartWatching(bool watching);
    bool backtestChartWatching() const { return m_backtestChartWatching; }
    // A finished backtest whose chart was hidden at its end has no scene for
    // the bars no chart saw: a chart that shows the run calls this, and the
    // scene is built then (on the replay worker, the run's bars once more
    // with their drawings) into the blueprint's state. Nothing when the
    // blueprint's last run owes no scene, or another run has started.
    QCoro::Task<> showBacktestScene(QString blueprintId);
    bool backtestSceneOwed(const QString &blueprintId) const
    {
        return m_owedScene && m_owedScene->blueprintId == blueprintId;
    }
    QCoro::Task<> stopToolbarExecution();
    QCoro::Task<> stopDebugReplay();
    void pauseDebugReplayRuntime();
    void resumeDebugReplayRuntime();
    QList<BlueprintBacktestDebugFrame> backtestDebugFramesFor(const QString &blueprintId) const
    {
        return m_debugFrames.value(blueprintId);
    }
    QList<BlueprintBacktestDebugFrame> backtestDebugFramesViewFor(const QString &blueprintId) const
    {
        return m_debugFrames.value(blueprintId);
    }
    QString candleCacheDirectory() const;
    QCoro::Task<bool> validateBlueprintTradeMountCompile(QString blueprintId);

    // ---- trade mounts ----
    // True when the mount started; a mount that could not start carries its lastError.
    QCoro::Task<bool> startTradeMount(QString mountId);
    QCoro::Task<> stopTradeMount(QString mountId);
    QCoro::Task<> saveTradeMount(BlueprintTradeMount mount);
    QCoro::Task<bool> updateRunningTradeMount(BlueprintTradeMount mount);
    QCoro::Task<> reloadTradeMountBlueprint(QString mountId);
    QCoro::Task<> deleteTradeMount(QString mountId);
    QCoro::Task<> upgradeTradeMountBlueprintVersion(QString mountId);
    bool isTradeMountRunning(const QString &mountId) const;
    // The mount with parameter values, name, version and hash of its blueprint.
    BlueprintTradeMount reconcileMount(const BlueprintTradeMount &mount, const BlueprintDocument &document) const;

private:
    QCborMap activeExecutionMetadata() const;
    void updateExecutionMetadata(const std::function<void(QCborMap &top, QCborMap &execution)> &change);
    QCoro::Task<bool> compileForUser(std::optional<BlueprintDocument> document, QString missingKey);
    QCoro::Task<> markMissingBlueprint(QString mountId);
    // The run's candles, written into `reused` when its storage can take them.
    QCoro::Task<BlueprintCandleColumns> prepareCandles(QString symbol, QString interval, QString market, qint64 startMs,
                                                       qint64 endMs, BlueprintCandleColumns reused);
    // Asks the page and waits for it or for a stop, whichever comes first.
    QCoro::Task<QList<KLineEntity>> fetchPageOrStop(std::shared_ptr<BlueprintHistoryCandleSource> source,
                                                    QString symbol, QString interval, QString market, qint64 startMs,
                                                    qint64 endMs);
    void applyReplayProgress(const QString &blueprintId, const BlueprintBacktestReplayProgress &progress);
    void setRuntimeState(const QString &blueprintId, BlueprintRuntimeState state);
    void publishRuntimeState(const QString &blueprintId);
    // The blueprint's state with the points and bands waiting beside it written in.
    BlueprintRuntimeState backtestStateOf(const QString &blueprintId) const;
    // Keeps a message's plot points and fill bands beside the state until its scene is read.
    void holdTails(const QString &blueprintId, std::vector<BlueprintRuntimeChartScene::HeldPointTail> points,
                   const std::vector<BlueprintRuntimeChartScene::HeldBandTail> &bands);
    // The fills of the results into the order records, one change for them all.
    void recordOrderFills(const BlueprintRuntimeState &state, const QList<BlueprintRuntimeExecuteResult> &results);
    void publishSummary(const BlueprintRuntimeState &state);
    void requestStop();
    // Forgets a scene owed by the last run and ends one being built.
    void dropOwedScene();

    BlueprintLiveRuntimeManager &m_runtime;
    BlueprintTradeMountService &m_mounts;
    BlueprintEditorFiles &m_files;
    BlueprintDocumentEditor &m_documents;
    BlueprintEditorLog &m_log;
    std::shared_ptr<BlueprintHistoryCandleSource> m_candles;
    BlueprintCompilerService m_compiler;
    // Written by a reader's first look after a message: the plots' points
    // and the fills' bands wait in m_heldTails until someone reads the scene.
    mutable QHash<QString, BlueprintRuntimeState> m_backtestStates;
    mutable QHash<QString, BlueprintRuntimeChartScene::HeldTails> m_heldTails;
    QHash<QString, QList<BlueprintBacktestDebugFrame>> m_debugFrames;
    std::unique_ptr<BlueprintBacktestIsolateService> m_replayWorker;
    // The last backtest's request, kept while its state lacks the scene of bars no chart saw.
    struct OwedScene {
        QString blueprintId;
        BlueprintBacktestReplayRequest request;
    };
    std::optional<OwedScene> m_owedScene;
    // The last run's candles (shared with its state): once that state has
    // gone, the next run writes its own into their storage, so a long
    // history's pages are neither handed back nor faulted in again.
    BlueprintCandleColumns m_lastCandles;
    // Builds owed scenes, apart from the runs' worker so a new run never waits for one.
    std::unique_ptr<BlueprintBacktestIsolateService> m_sceneWorker;
    // Counts runs and session resets: a scene built for an older one is dropped.
    quint64 m_sceneGeneration = 0;
    bool m_stopRequested = false;
    bool m_backtestChartWatching = true;
    // Woken by a stop while a candle page is awaited.
    std::shared_ptr<CompletionEvent> m_stopWake;
    QString m_statusBeforePause;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
