#pragma once

#include "framework/reactive.h"
#include "strategy/edit/blueprint_graph_edit_commands.h"
#include "strategy/editor/blueprint_canvas_editing.h"
#include "strategy/model/blueprint_canvas_group.h"
#include "strategy/model/blueprint_document.h"

#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>

class BlueprintDocumentEditor;
class BlueprintEditorLog;

// The node canvas of the active document: selection, connections being drawn or
// rewired, pan, zoom and drags, the rubber band, groups and the clipboard.
class BlueprintCanvasEditor {
public:
    // Small enough that the largest built-in template opens whole in the
    // canvas of a 1280 x 800 main window.
    static constexpr double kMinZoom = 0.3;
    static constexpr double kMaxZoom = 2.0;
    // The minimap's band at the bottom of the view (its height and margin).
    static constexpr double kMiniMapBand = 132;

    // Pan and drag deltas are applied on the scheduler's frames.
    BlueprintCanvasEditor(BlueprintDocumentEditor &documents, BlueprintEditorLog &log,
                          std::shared_ptr<BlueprintFrameScheduler> frames);

    Rx<double> zoom{1.0};
    // The zoom clamped to 0.4..2.0; a change of at most 0.0001 is ignored.
    void zoomCanvasAt(QPointF viewPoint, double targetZoom);
    QPointF panOffset() const { return livePanOffset(); }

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

    // A document being opened: drags, selections, group views and zoom end, and
    // the pan offset is the one it was left with.
    void resetForDocument(const QString &blueprintId);
    // Centres the canvas on the active document's nodes the first time it opens.
    void centreCanvasOnActive();

    void selectNode(const QString &nodeId);
    void toggleNodeSelection(const QString &nodeId);
    void selectConnection(const QString &connectionId);
    void focusConnection(const QString &connectionId);
    void selectCanvasGroup(const QString &groupId);
    // Drops the pending connection, the rewire and every selection.
    void clearTransientSelection();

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

private:
    void requestFrame();
    void applyFrame();
    bool executeGroups(const QString &label, const QList<BlueprintCanvasGroup> &groups);
    BlueprintGraphEditCommandPtr groupsCommand(const QString &label, const QList<BlueprintCanvasGroup> &groups) const;
    bool connectionRulesHold(const BlueprintConnection &candidate, const QString &ignoredConnectionId, bool showError);

    BlueprintDocumentEditor &m_documents;
    BlueprintEditorLog &m_log;
    std::shared_ptr<BlueprintFrameScheduler> m_frames;
    bool m_frameRequested = false;
    QPointF m_bufferedPan;
    QPointF m_bufferedDrag;
    QHash<QString, std::shared_ptr<Rx<QPointF>>> m_nodeDragOffsets;
    QHash<QString, QPointF> m_storedPanOffsets;
    QSizeF m_viewportSize;
    QString m_centringPending; // a blueprint opened for the first time, centred once the view has a size
    BlueprintNodeClipboard m_clipboard;
    int m_pasteCount = 0;
    // Frames requested before the editor went away find it gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
