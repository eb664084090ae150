#pragma once

#include "framework/reactive.h"
#include "framework/service_locator.h"
#include "strategy/editor/blueprint_canvas_editing.h"

#include <QCoroTask>
#include <QPointF>
#include <QSizeF>
#include <QStringList>

#include <functional>

class BlueprintController;

// The canvas page's controller. It keeps no blueprint state: every call finds
// the one BlueprintController at that moment and forwards, adding a rule of
// its own only where noted.
class BlueprintCanvasController : public Locatable<BlueprintCanvasController> {
public:
    // A toolbar backtest or debug launch is being prepared (compile, window).
    Rx<bool> backtestLaunching{false};
    Rx<bool> debugLaunching{false};

    BlueprintController &editor() const;

    void updateViewportSize(QSizeF size);
    bool copySelectedNodes();
    bool cutSelectedNodes();
    bool pasteClipboardNodes();
    void undoGraphEdit();
    void redoGraphEdit();
    void removeCurrentSelection();
    void removeSelectedNodes();
    void removeConnection(const QString &connectionId);
    void removeConnectionsByNode(const QString &nodeId);
    void selectNode(const QString &nodeId);
    void toggleNodeSelection(const QString &nodeId);
    // Always clears: a connection is selected with focusConnection.
    void selectConnection();
    void focusConnection(const QString &connectionId);
    // Adds a node of the catalog schema with this id, its corner at the point;
    // an unknown id adds nothing.
    void addNodeFromDropSchema(const QString &schemaId, QPointF canvasPoint);
    bool updateNodeParamValue(const QString &paramKey, const QString &nodeId, const QCborValue &value);
    QPointF commitCanvasPanOffset();
    void panCanvas(QPointF viewDelta);
    void zoomCanvasAt(QPointF viewPoint, double targetZoom);
    bool isNodeDragging() const;
    void startNodeDrag(const QStringList &nodeIds, const QString &sourceGroupId = {});
    void updateNodeDragOffset(QPointF delta);
    void commitNodeDrag();
    void commitNodeDragToCanvasGroup(const QStringList &sourceGroupIds, const QString &dropGroupId);
    void cancelNodeDrag();
    void startConnectionFromOutput(const QString &nodeId, const QString &outputKey);
    void startConnectionFromInput(const QString &nodeId, const QString &inputKey);
    void updatePendingConnectionPreview(QPointF canvasPoint);
    bool canConnectToInput(const QString &nodeId, const QString &inputKey) const;
    bool canConnectToOutput(const QString &nodeId, const QString &outputKey) const;
    void completeConnectionToInput(const QString &nodeId, const QString &inputKey);
    void completeConnectionFromOutput(const QString &nodeId, const QString &outputKey);
    void cancelPendingConnection();
    void startRewireConnection(const QString &connectionId, BlueprintConnectionEndpoint end);
    void updateRewireConnectionPreview(QPointF canvasPoint);
    bool canReconnectToInput(const QString &nodeId, const QString &inputKey) const;
    bool canReconnectToOutput(const QString &nodeId, const QString &outputKey) const;
    void completeRewireToInput(const QString &nodeId, const QString &inputKey);
    void completeRewireToOutput(const QString &nodeId, const QString &outputKey);
    void cancelRewireConnection();
    void startCanvasSelection(QPointF canvasPoint);
    void updateCanvasSelection(QPointF canvasPoint);
    void finishCanvasSelection();
    void clearCanvasSelection();
    void startCanvasGroupCreateDrag(QPointF canvasPoint);
    void updateCanvasGroupCreateDrag(QPointF canvasPoint);
    bool finishCanvasGroupCreateDrag();
    void clearCanvasGroupCreateDragPreview();
    void toggleCanvasGroupCreateMode();

    // Toolbar: zoom steps about the viewport centre.
    void zoomIn(QSizeF viewport);
    void zoomOut(QSizeF viewport);
    void resetZoom(QSizeF viewport);
    // Stops a running backtest, else compiles the active blueprint and opens
    // the backtest window with its execution settings.
    QCoro::Task<> toggleToolbarBacktest();
    QCoro::Task<> openDebugWindow();

private:
    QCoro::Task<> launchReplayWindow(bool debug);

public:
};
