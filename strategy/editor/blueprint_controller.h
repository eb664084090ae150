#pragma once

#include "framework/reactive.h"
#include "framework/service_locator.h"
#include "strategy/codec/blueprint_file_dialog.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/edit/blueprint_graph_edit_service.h"
#include "strategy/editor/blueprint_canvas_editing.h"
#include "strategy/editor/blueprint_node_search.h"
#include "strategy/editor/blueprint_pending_edit.h"
#include "strategy/editor/blueprint_project_parameter_option.h"
#include "strategy/editor/blueprint_workspace_files.h"
#include "strategy/model/blueprint_canvas_group.h"
#include "strategy/model/blueprint_runtime_state.h"
#include "strategy/mounts/blueprint_live_runtime_manager.h"
#include "strategy/mounts/blueprint_runtime_session_service.h"
#include "strategy/workspace/blueprint_resource_bindings.h"
#include "strategy/workspace/blueprint_workspace_service.h"

#include <QCborArray>
#include <QCoroTask>
#include <QPointF>
#include <QSizeF>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

class BlueprintFileCodecService;
class BlueprintBacktestIsolateService;
struct BlueprintBacktestReplayProgress;
class CompletionEvent;

// History candles for replays: one page of at most `limit` candles from
// `startMs` (bar open times), oldest first. The default asks the exchange
// service of Binance.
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

// What the controller shows outside itself: the full-window loading mask and
// alerts. The widgets install one; tests record.
class BlueprintEditorPresenter {
public:
    enum class AlertLevel { success, warning, error };
    virtual ~BlueprintEditorPresenter() = default;
    virtual void showLoading(const QString &text) = 0;
    virtual void hideLoading() = 0;
    virtual void alert(AlertLevel level, const QString &message) = 0;
};

struct BlueprintLogRecord {
    qint64 timeMs = 0;
    QString level; // "INFO", "WARN" or "ERROR"
    QString message;
};

// The editing half: documents of the workspace and undoable graph edits of
// the active one.
class BlueprintEditor {
public:
    static constexpr int kMaxNodes = 300;
    static constexpr int kMaxConnections = 800;
    static constexpr double kMinZoom = 0.4;
    static constexpr double kMaxZoom = 2.0;

    virtual ~BlueprintEditor() = default;
    virtual std::optional<BlueprintDocument> activeDocument() const = 0;
    virtual bool addNodeFromSchema(const QString &schemaId, QPointF point) = 0;
    virtual bool addConnection(BlueprintConnection connection) = 0;
    virtual bool updateNodeParamValue(const QString &paramKey, const QString &nodeId, const QCborValue &value) = 0;
    virtual bool removeNodes(const QSet<QString> &nodeIds) = 0;
    virtual bool undoGraphEdit() = 0;
    virtual bool redoGraphEdit() = 0;
};

// The run half: execution settings, backtest seeding and the trade mounts.
class BlueprintRunDriver {
public:
    virtual ~BlueprintRunDriver() = default;
    virtual QString activeExecutionInterval() const = 0;
    virtual double activeExecutionFeeBps() const = 0;
    virtual QCoro::Task<bool> startTradeMount(QString mountId) = 0;
    virtual QCoro::Task<> stopTradeMount(QString mountId) = 0;
};

// The one blueprint editor controller of the process: the workspace files
// (local blueprints, market blueprints and templates), the documents and
// their editor state, and the run driver. Builds without widgets: dialogs and
// the loading mask come through small interfaces.
class BlueprintController : public Service,
                            public Locatable<BlueprintController>,
                            public BlueprintResourceController,
                            public BlueprintEditor,
                            public BlueprintRunDriver {
public:
    struct Options {
        // The data folder; DatabaseService's when empty.
        QString dataFolder;
        std::shared_ptr<BlueprintFileDialog> fileDialog;
        std::shared_ptr<BlueprintEditorPresenter> presenter;
        std::shared_ptr<BlueprintHistoryCandleSource> candles;
        // Where buffered pan and drag deltas are applied; a 16 ms timer when empty.
        std::shared_ptr<BlueprintFrameScheduler> frameScheduler;
    };

    BlueprintController(BlueprintLiveRuntimeManager &runtime, BlueprintTradeMountService &mounts, Options options = {});
    ~BlueprintController() override;

    void onInit() override;
    void onReady() override;
    // Before the controller is put: the workspace (and the restore of running
    // mounts) loads after the first frame instead of at onInit; whoever needs
    // it earlier awaits ensureBlueprintWorkspaceLoaded.
    void loadAfterFirstFrame();

    // ---- workspace ----
    QCoro::Task<> ensureBlueprintWorkspaceLoaded() override;
    // Rescans the folders; returns at once while a rescan runs.
    QCoro::Task<> refreshBlueprintWorkspaceFromDisk();
    BlueprintWorkspaceService *workspace() override { return &m_workspace; }
    BlueprintTradeMountStore *tradeMountService() override { return &m_mounts; }
    const RxList<BlueprintDocument> &blueprints() const { return m_workspace.documents; }
    std::optional<BlueprintDocument> blueprintById(const QString &id) const;
    QList<BlueprintDocument> localBlueprints() const { return m_workspace.localBlueprints(); }
    QList<BlueprintDocument> marketBlueprints() const { return m_workspace.marketBlueprints(); }
    bool isMarketBlueprint(const QString &id) const { return m_workspace.isMarketBlueprint(id); }
    // The newest template file of each template id, by file name.
    const RxList<BlueprintDocument> &templateItems() const { return m_templates; }
    QString blueprintDisplayName(const BlueprintDocument &document) const override;
    bool canExportBlueprint(const QString &blueprintId) const override;
    QCoro::Task<> importBlueprint() override;
    QCoro::Task<> exportBlueprint(QString blueprintId) override;
    void deleteBlueprint(const QString &blueprintId) override;
    QCoro::Task<> deleteBlueprintAndFiles(QString blueprintId);
    QCoro::Task<> renameBlueprint(QString blueprintId, QString name) override;
    void openBlueprintTab(const QString &blueprintId) override;
    QCoro::Task<std::optional<BlueprintDocument>> createBlueprint(QString name,
                                                                  std::optional<BlueprintDocument> fromTemplate = {});
    // Writes a document to its file; false (logged and alerted) when it failed.
    QCoro::Task<bool> saveDocument(BlueprintDocument document);
    QString localDirectory() const { return m_localDir; }
    QString marketDirectory() const { return m_marketDir; }
    QString templateDirectory() const { return m_templateDir; }

    // ---- editor ----
    Rx<QString> activeBlueprintId;
    BlueprintRuntimeSessionService runtimeSession;
    Rx<double> zoom{1.0};
    RxList<BlueprintLogRecord> editorLogRecords;
    std::optional<BlueprintDocument> activeDocument() const override;
    bool isProtectedRuntimeDocument(const BlueprintDocument &document) const;
    bool executeGraphCommand(const BlueprintGraphEditCommand &command);
    bool addNodeFromSchema(const QString &schemaId, QPointF point) override;
    bool addConnection(BlueprintConnection connection) override;
    bool updateNodeParamValue(const QString &paramKey, const QString &nodeId, const QCborValue &value) override;
    bool removeNodes(const QSet<QString> &nodeIds) override;
    bool undoGraphEdit() override;
    bool redoGraphEdit() override;
    // The zoom clamped to 0.4..2.0; a change of at most 0.0001 is ignored.
    void zoomCanvasAt(QPointF viewPoint, double targetZoom);
    QPointF panOffset() const { return livePanOffset(); }
    // The node palette's keyword and category.
    BlueprintNodeSearch nodeSearch;
    void appendLog(const QString &level, const QString &message);

    // ---- canvas editing ----
    static constexpr int kMaxChartTableItems = 12;
    static constexpr int kMaxExpressionVariables = 32;
    Rx<QStringList> enteredGroupPath;
    Rx<QString> selectedNodeId;
    Rx<QStringList> selectedNodeIds;
    Rx<QString> selectedCanvasGroupId;
    Rx<QString> selectedConnectionId;
    Rx<std::optional<BlueprintPendingConnection>> pendingConnection;
    Rx<std::optional<QPointF>> pendingPreviewPoint;
    Rx<std::optional<BlueprintPendingConnectionRewire>> rewire;
    Rx<std::optional<QPointF>> rewirePreviewPoint;
    Rx<bool> canvasGroupCreateMode{false};
    Rx<std::optional<QPointF>> groupCreateStart;
    Rx<std::optional<QRectF>> groupCreateRect;
    Rx<std::optional<QPointF>> selectionStart;
    Rx<std::optional<QRectF>> selectionRect;
    Rx<std::optional<BlueprintCanvasGroupResizeState>> groupResize;
    // Live values that repaint without rebuilding the canvas.
    Rx<QPointF> livePanOffset;
    Rx<QPointF> liveDragOffset;
    Rx<QStringList> dragPreviewIds;
    Rx<QStringList> draggingNodeIds;
    Rx<QString> draggingGroupId;
    // Compile-error highlight: nodes and connections named by error issues.
    Rx<QStringList> compileErrorNodeIds;
    Rx<QStringList> compileErrorConnectionIds;
    Rx<bool> compileErrorPulse{false};

    QList<BlueprintCanvasGroup> canvasGroupsForDocument(const BlueprintDocument &document) const;
    std::optional<BlueprintCanvasGroup> canvasGroupById(const QString &groupId) const;
    bool isGroupVisibleInCurrentScope(const BlueprintCanvasGroup &group) const;
    // The ids of the current scope that no collapsed group hides.
    QSet<QString> nodeIdsInCurrentScope() const;
    std::optional<BlueprintConnection> connectionById(const QString &connectionId) const;
    QList<BlueprintConnection> connectionsOfNode(const QString &nodeId) const;
    BlueprintNodeSchemaPtr schemaByNodeId(const QString &nodeId) const;

    void selectNode(const QString &nodeId);
    void toggleNodeSelection(const QString &nodeId);
    void selectConnection(const QString &connectionId);
    void focusConnection(const QString &connectionId);
    void selectCanvasGroup(const QString &groupId);

    void startConnectionFromPort(const QString &nodeId, const QString &outputKey);
    void startConnectionFromInputPort(const QString &nodeId, const QString &inputKey);
    void updatePendingConnectionPreview(QPointF point) { pendingPreviewPoint.set(point); }
    void cancelPendingConnection();
    bool canConnectToInput(const QString &nodeId, const QString &inputKey, bool showError = false);
    bool canConnectToOutput(const QString &nodeId, const QString &outputKey, bool showError = false);
    bool completeConnectionToInput(const QString &nodeId, const QString &inputKey);
    bool completeConnectionFromOutput(const QString &nodeId, const QString &outputKey);
    void startRewireConnection(const QString &connectionId, BlueprintConnectionEndpoint end);
    void updateRewireConnectionPreview(QPointF point);
    void cancelRewireConnection();
    bool canReconnectToInput(const QString &nodeId, const QString &inputKey, bool showError = false);
    bool canReconnectToOutput(const QString &nodeId, const QString &outputKey, bool showError = false);
    bool completeRewireToInput(const QString &nodeId, const QString &inputKey);
    bool completeRewireToOutput(const QString &nodeId, const QString &outputKey);

    // Pan and drag deltas are buffered and applied once per frame.
    void panCanvas(QPointF viewDelta);
    QPointF commitCanvasPanOffset();
    void updateCanvasViewportSize(QSizeF size);
    QPointF resolveCurrentCanvasCenter() const;
    bool isNodeDragging() const { return !draggingNodeIds().isEmpty() || !draggingGroupId().isEmpty(); }
    void startNodeDrag(const QStringList &nodeIds, const QString &sourceGroupId = {});
    void updateNodeDragOffset(QPointF delta);
    QPointF syncDraggingNodeOffset();
    void commitNodeDrag();
    void commitNodeDragToCanvasGroup(const QStringList &sourceGroupIds, const QString &targetGroupId);
    void cancelNodeDrag();
    // The node's own preview offset, zero while it is not dragged.
    const Rx<QPointF> &nodeDragOffsetListenableFor(const QString &nodeId);

    void startCanvasSelection(QPointF point);
    void updateCanvasSelection(QPointF point);
    void finishCanvasSelection();
    void clearCanvasSelection();
    void toggleCanvasGroupCreateMode();
    void cancelCanvasGroupCreateMode();
    void startCanvasGroupCreateDrag(QPointF point);
    void updateCanvasGroupCreateDrag(QPointF point);
    bool finishCanvasGroupCreateDrag();
    void clearCanvasGroupCreateDragPreview();

    bool updateCanvasGroup(const QString &groupId, const BlueprintCanvasGroup::Changes &changes);
    void toggleCanvasGroupCollapsed(const QString &groupId);
    void removeCanvasGroup(const QString &groupId);
    void enterCanvasGroup(const QString &groupId);
    void exitAllCanvasGroupViews();
    void startCanvasGroupResize(const QString &groupId, BlueprintCanvasGroupResizeHandle handle);
    void updateCanvasGroupResize(QPointF delta);
    void commitCanvasGroupResize();
    void cancelCanvasGroupResize();
    bool encapsulateSelectionAsComposite();

    void removeConnection(const QString &connectionId);
    void removeConnectionsByNode(const QString &nodeId);
    void removeSelectedNodes();
    void removeCurrentSelection();
    bool copySelectedNodes();
    bool cutSelectedNodes();
    bool pasteClipboardNodes();
    bool addChartTableItem(const QString &nodeId);
    bool addMathExpressionVariable(const QString &nodeId);

    // Saves the active document; false without one or when the write failed.
    QCoro::Task<bool> saveActiveBlueprintToDisk();
    // Creates a blank blueprint (or one from the template) under the loading
    // mask and opens it; ignored while another creation runs.
    QCoro::Task<> createBlueprintWithLoading(QString name, std::optional<BlueprintDocument> fromTemplate = {},
                                             QString loadingText = {});
    // ---- property panel ----
    // The typed edit of the property panel waiting out its pause; undo and
    // redo commit it first so it becomes its own step.
    BlueprintPendingEdit pendingPanelEdit;
    std::optional<BlueprintNodeInstance> selectedNode() const;
    BlueprintNodeSchemaPtr selectedNodeSchema() const;
    QString nodeNoteOf(const QString &nodeId) const;
    // Trimmed; false when unchanged, refused or the node is gone.
    bool updateNodeNote(const QString &nodeId, const QString &text);
    // The typed text read by the param's type; a number or integer that does
    // not parse stores nothing. Inline constants keep the trimmed number text
    // (null when emptied), as the node's own field stores them.
    bool updateNodeParamFromRaw(const QString &nodeId, const QString &raw, const BlueprintParamSchema &param);
    bool removeChartTableItem(const QString &inputKey, const QString &nodeId);
    bool removeMathExpressionVariable(const QString &variableKey, const QString &nodeId);
    // A number as a user may type it ("1e3", " 2.5 "); none for a lone sign or point.
    static std::optional<double> tryParseUserDouble(const QString &raw);

    // ---- project configuration of the active blueprint ----
    QString activeBlueprintName() const;
    QString activeBlueprintVersion() const;
    QString activeBlueprintAuthor() const;
    QString activeBlueprintDescription() const;
    QString activeBlueprintProtectedMessage() const;
    QString activeBlueprintVisibility() const;
    static QStringList blueprintVisibilityOptions() { return {QStringLiteral("public"), QStringLiteral("protected")}; }
    static QString blueprintVisibilityLabel(const QString &visibility);
    QString activeProjectMarketScope() const;
    static QStringList projectMarketScopes()
    {
        return {QStringLiteral("all"), QStringLiteral("spot"), QStringLiteral("futures")};
    }
    static QString projectMarketScopeLabel(const QString &scope);
    QList<BlueprintProjectParameterOption> activeProjectParameters() const;
    void renameActiveBlueprint(const QString &text);
    void setBlueprintVersionFromRaw(const QString &raw);
    void setBlueprintAuthor(const QString &text);
    void setBlueprintDescription(const QString &text);
    void setBlueprintVisibility(const QString &visibility);
    void setProjectMarketScope(const QString &scope);
    bool updateProjectParameterValueFromRaw(const QString &nodeId, const QString &raw,
                                            const BlueprintParamSchema &param);

    // ---- project parameters ----
    // The text a user typed, read by the parameter's type; the schema default when it does not fit.
    static QCborValue parseParamRawValue(const BlueprintParamSchema &param, const QString &raw);
    // Every parameter of every node of the active blueprint (its metadata entries alone when protected).
    QList<BlueprintProjectParameterOption> projectParameterOptions() const;
    // The exposed parameters of a workspace blueprint, in node order; empty for an unknown id.
    QList<BlueprintProjectParameterOption> projectParametersForBlueprint(const QString &blueprintId) const;
    // False when refused (protected blueprint, unknown node or parameter) or already as asked.
    bool setProjectParameterExposed(bool exposed, const QString &nodeId, const QString &paramKey);
    // Whether it wrote; a blank label falls back to the schema label, then the key.
    bool updateProjectParameterPresentation(const QString &description, const QString &label, const QString &nodeId,
                                            const QString &paramKey);

    // ---- run driver ----
    QString activeExecutionInterval() const override;
    QString activeExecutionMarketType() const;
    QString activeExecutionContractMode() const;
    double activeExecutionInitialCapital() const;
    double activeExecutionMargin() const;
    int activeExecutionLeverage() const;
    double activeExecutionFeeBps() const override;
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
    BlueprintExecutionSettings activeExecutionSettings() const override;
    // Seeds a backtest runtime state from the settings and the candles of each symbol.
    BlueprintRuntimeState prepareBacktestData(const QString &primarySymbol,
                                              const QHash<QString, QList<KLineEntity>> &candles) const;
    // Clears the named blueprint's replay state (the active one when empty).
    void resetBacktestSession(const QString &blueprintId = {});
    BlueprintRuntimeState runtimeStateViewForBlueprint(const QString &blueprintId) const;
    // The state's "chart.visual.scene" when it is a map, else an empty map.
    QCborMap chartVisualSceneFor(const QString &blueprintId) const;
    // Candles of the chart symbol from "backtest.startIndex" to "backtest.index".
    QList<KLineEntity> backtestChartCandlesFor(const QString &blueprintId) const;
    // Folds a replay progress update (statistics, positions, the scene whole or patched) into the state.
    static void mergeReplayState(BlueprintRuntimeState &state, const QCborMap &delta);
    static BlueprintBacktestRuntimeSnapshot backtestRuntimeSnapshotFromState(const BlueprintRuntimeState &state,
                                                                             const QString &symbol);
    // Newest first.
    RxList<BlueprintOrderRecord> backtestOrderRecords;
    Rx<BlueprintBacktestSummary> backtestSummary;
    Rx<int> backtestRuntimeRevision{0};
    Rx<QString> backtestRuntimeBlueprintId;
    QString backtestChartSymbolFor(const QString &blueprintId) const override;
    QCoro::Task<bool> validateBacktestLaunchCompile() override;

    // ---- replays ----
    static constexpr int kCandlePage = 1000;
    static constexpr int kMaxDebugFrames = 1200;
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
    QCoro::Task<bool> validateBlueprintTradeMountCompile(QString blueprintId) override;

    // ---- trade mounts ----
    QCoro::Task<bool> startTradeMount(QString mountId) override;
    QCoro::Task<> stopTradeMount(QString mountId) override;
    QCoro::Task<> saveTradeMount(BlueprintTradeMount mount) override;
    QCoro::Task<bool> updateRunningTradeMount(BlueprintTradeMount mount);
    QCoro::Task<> reloadTradeMountBlueprint(QString mountId) override;
    QCoro::Task<> deleteTradeMount(QString mountId) override;
    QCoro::Task<> upgradeTradeMountBlueprintVersion(QString mountId);
    bool isTradeMountRunning(const QString &mountId) const { return m_runtime.isRunning(mountId); }
    // The mount with parameter values, name, version and hash of its blueprint.
    BlueprintTradeMount reconcileMount(const BlueprintTradeMount &mount, const BlueprintDocument &document) const;

private:
    QCoro::Task<> initializeWorkspace();
    QCoro::Task<> ensureFolders();
    QCoro::Task<> scanWorkspace();
    std::optional<BlueprintDocument> readDocumentFromDisk(const QString &blueprintId) const;
    QString filePathForNew(const QString &id) const;
    QCoro::Task<> markMissingBlueprint(QString mountId);
    void replaceDocument(const BlueprintDocument &document);
    QList<BlueprintProjectParameterOption> parameterOptionsOf(const BlueprintDocument &document,
                                                              bool exposedOnly) const;
    void storeActiveMetadata(const BlueprintDocument &document, const QCborMap &metadata);
    void setActiveMetadataText(const QString &key, const QString &text);
    // Makes the blueprint the active one; undo never reaches across documents.
    void activate(const QString &blueprintId);
    void alert(BlueprintEditorPresenter::AlertLevel level, const QString &message);
    QCborMap activeExecutionMetadata() const;
    QCoro::Task<bool> compileForUser(std::optional<BlueprintDocument> document, QString missingKey);
    QCoro::Task<QList<KLineEntity>> prepareCandles(QString symbol, QString interval, QString market, qint64 startMs,
                                                   qint64 endMs);
    void applyReplayProgress(const QString &blueprintId, const BlueprintBacktestReplayProgress &progress);
    void setRuntimeState(const QString &blueprintId, BlueprintRuntimeState state);
    void recordOrderFills(const BlueprintRuntimeState &state, const BlueprintRuntimeExecuteResult &result);
    void publishSummary(const BlueprintRuntimeState &state);
    // Asks the page and waits for it or for a stop, whichever comes first.
    QCoro::Task<QList<KLineEntity>> fetchPageOrStop(std::shared_ptr<BlueprintHistoryCandleSource> source,
                                                    QString symbol, QString interval, QString market, qint64 startMs,
                                                    qint64 endMs);
    void requestStop();
    void updateExecutionMetadata(const std::function<void(QCborMap &top, QCborMap &execution)> &change);

    // Drops the pending connection, the rewire and every selection.
    void clearTransientSelection();
    void requestFrame();
    void applyFrame();
    bool executeGroups(const QString &label, const QList<BlueprintCanvasGroup> &groups);
    BlueprintGraphEditCommandPtr groupsCommand(const QString &label, const QList<BlueprintCanvasGroup> &groups) const;
    bool connectionRulesHold(const BlueprintConnection &candidate, const QString &ignoredConnectionId, bool showError);
    QString uniqueId(const QString &prefix, const QSet<QString> &taken) const;

    std::shared_ptr<BlueprintFrameScheduler> m_frames;
    bool m_frameRequested = false;
    QPointF m_bufferedPan;
    QPointF m_bufferedDrag;
    QHash<QString, std::shared_ptr<Rx<QPointF>>> m_nodeDragOffsets;
    QHash<QString, QPointF> m_storedPanOffsets;
    QSizeF m_viewportSize;
    QString m_centringPending; // a blueprint opened for the first time, centred once the view has a size
    void centreCanvasOnActive();
    BlueprintNodeClipboard m_clipboard;
    int m_pasteCount = 0;
    bool m_creating = false;

    BlueprintLiveRuntimeManager &m_runtime;
    BlueprintTradeMountService &m_mounts;
    Options m_options;
    // The registered workspace registry when there is one, else its own.
    BlueprintWorkspaceService m_ownWorkspace;
    BlueprintWorkspaceService &m_workspace;
    RxList<BlueprintDocument> m_templates;
    BlueprintCompilerService m_compiler;
    std::unique_ptr<BlueprintFileCodecService> m_codec;
    BlueprintCoalescedFileWriter m_writer;
    BlueprintGraphEditService m_graphEdit;
    QHash<QString, BlueprintRuntimeState> m_backtestStates;
    QHash<QString, QList<BlueprintBacktestDebugFrame>> m_debugFrames;
    std::unique_ptr<BlueprintBacktestIsolateService> m_replayWorker;
    bool m_stopRequested = false;
    bool m_backtestChartWatching = true;
    // Woken by a stop while a candle page is awaited.
    std::shared_ptr<CompletionEvent> m_stopWake;
    QString m_statusBeforePause;
    QString m_localDir;
    QString m_marketDir;
    QString m_templateDir;
    bool m_loaded = false;
    // Set by loadAfterFirstFrame: completed by onReady; the workspace load waits for it.
    std::shared_ptr<CompletionEvent> m_firstFrame;
    std::shared_ptr<CompletionEvent> m_pendingLoad;
    bool m_rescanning = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
