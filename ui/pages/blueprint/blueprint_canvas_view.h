#pragma once

#include "framework/reactive.h"
#include "strategy/editor/blueprint_canvas_editing.h"
#include "strategy/model/blueprint_document.h"
#include "ui/pages/blueprint/blueprint_canvas_geometry.h"
#include "ui/pages/blueprint/blueprint_canvas_routing.h"

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class BlueprintCanvasController;
class BlueprintController;
class ContextMenuHost;
struct ContextMenuItem;
class QLineEdit;
class QNativeGestureEvent;

// The connection lines of one layout, split into the three paint layers.
struct BlueprintConnectionLayers {
    QList<CanvasConnectionLine> visible;
    QList<CanvasConnectionLine> hitTestable; // the visible ones, else every candidate
    QList<CanvasConnectionLine> staticLines;
    QList<CanvasConnectionLine> movingLines;   // touch a dragged node
    QList<CanvasConnectionLine> animatedLines; // at most 48 flowing lines

    static constexpr int maxAnimated = 48;
    static BlueprintConnectionLayers split(const QList<CanvasConnectionLine> &candidates, const QRectF &cullRect,
                                           const QStringList &draggingIds);
};

// The node canvas of the active blueprint: groups, connections and nodes
// drawn under the pan/zoom transform, with every pointer and key gesture of
// the editor. It draws and hit-tests from one snapshot of the editor state,
// rebuilt when an observed value changes; live pan and drag offsets only
// repaint.
class BlueprintCanvasView : public QWidget {
    Q_OBJECT
public:
    // Space held for panning, whatever canvas shows it.
    static Rx<bool> &panHotkeyPressed();

    explicit BlueprintCanvasView(BlueprintCanvasController &controller, QWidget *parent = nullptr);
    ~BlueprintCanvasView() override;

    // The menu host around the canvas; node, group and canvas menus open there.
    void setMenuHost(ContextMenuHost *host);
    // The view point of a canvas point, with the live pan offset.
    QPointF canvasToView(QPointF canvasPoint) const;
    QPointF viewToCanvas(QPointF viewPoint) const;
    // The inline constant field of a node's input, when it has one.
    QLineEdit *inlineField(const QString &nodeId, const QString &inputKey) const;
    // Rebuilds the snapshot now when it is stale (painting does it lazily).
    void ensureSnapshot();
    void invalidateSnapshot() { m_dirty = true; }
    const BlueprintConnectionLayers &layers() const { return m_layers; }
    // Paints one frame into the painter (the benchmark's entry).
    void paintCanvas(QPainter &painter);

signals:
    // A keyboard save completed successfully.
    void saved();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    struct NodeMeta {
        BlueprintNodeInstance node;
        BlueprintNodeSchemaPtr schema;
        QRectF rect;
    };
    enum class PressOwner { none, canvas, node, inputHalf, outputHalf, groupTitle, groupResize, groupBody };
    struct Press {
        PressOwner owner = PressOwner::none;
        Qt::MouseButton button = Qt::NoButton;
        QPointF startView;
        QPointF lastView;
        QString nodeId;
        QString portKey;
        QString groupId;
        int handle = 0;
        bool dragging = false;
        bool rewireFromInputMove = false;
    };

    BlueprintController &editor() const;
    void markDirty();
    void rebuildSnapshot();
    void syncInlineFields();
    void placeInlineFields();
    bool handleKey(QKeyEvent *event);
    void syncPanHotkey();

    // Hit tests over the snapshot.
    std::optional<QString> nodeAt(QPointF canvasPoint) const;
    std::optional<CanvasGroupVisual> groupAt(QPointF canvasPoint) const;
    std::optional<QString> lineAt(QPointF canvasPoint) const;
    std::optional<std::pair<QString, QString>> hitTestInputPort(QPointF canvasPoint);
    std::optional<std::pair<QString, QString>> hitTestOutputPort(QPointF canvasPoint);
    // The port half under a point of a node: (is input, key).
    std::optional<std::pair<bool, QString>> portHalfAt(const NodeMeta &meta, QPointF canvasPoint) const;
    std::optional<BlueprintConnectionEndpoint> nodeOwnedEndpointAt(const NodeMeta &meta, QPointF canvasPoint);
    const NodeMeta *meta(const QString &nodeId) const;
    std::optional<BlueprintConnection> singleConnection(const QString &nodeId, const QString &key, bool input) const;

    // Gesture halves.
    void beginPress(QMouseEvent *event);
    void startDrag();
    void updateDrag(QPointF viewDelta, QPointF viewPoint);
    void endDrag(QPointF viewPoint);
    void tap(QPointF viewPoint);
    void commitCurrentNodeDrag();
    void openNodeMenu(const QString &nodeId, QPointF globalPos);
    void openGroupMenu(const BlueprintCanvasGroup &group, QPointF globalPos);
    void openCanvasMenu(QPointF globalPos);
    void openConnectionMenu(const QString &connectionId, QPointF globalPos);
    void showMenu(QPointF globalPos, QList<ContextMenuItem> items);
    void showEditGroupDialog(const BlueprintCanvasGroup &group);
    void submitInlineConst(const QString &nodeId, const QString &paramKey, const QString &text);

    // Painting.
    void paintGrid(QPainter &p) const;
    void paintGroup(QPainter &p, const CanvasGroupVisual &visual) const;
    void paintLines(QPainter &p, const QList<CanvasConnectionLine> &lines, bool withDragOffset, bool animated) const;
    void paintNode(QPainter &p, const NodeMeta &meta) const;
    void paintNodeCached(QPainter &p, const NodeMeta &meta, QPointF shift) const;
    void paintMiniMap(QPainter &p) const;
    QPainterPath curveFor(const CanvasConnectionLine &line) const;

    BlueprintCanvasController &m_controller;
    QPointer<ContextMenuHost> m_menuHost;
    SubscriptionBag m_subscriptions;
    Subscription m_tickerSubscription;
    bool m_dirty = true;

    // The snapshot.
    std::optional<BlueprintDocument> m_document;
    bool m_protected = false;
    double m_zoom = 1.0;
    QList<NodeMeta> m_nodes; // drawing order
    QHash<QString, int> m_nodeIndex;
    QList<CanvasNodeRect> m_nodeRects;
    QSet<QString> m_hitTestable;
    QList<CanvasGroupVisual> m_groups;
    QList<CanvasConnectionLine> m_candidates;
    BlueprintConnectionLayers m_layers;
    std::optional<CanvasConnectionLine> m_overlayLine;
    QHash<QString, QPainterPath> m_curveCache;
    QStringList m_draggingIds;
    QRectF m_worldBounds;
    QSet<QString> m_connectedInputs; // "node\nkey"
    struct NodeImage {
        QString key;
        QImage image;
    };
    mutable QHash<QString, NodeImage> m_nodeImages;               // cards by node id, with the look they show
    QHash<QString, QList<BlueprintConnection>> m_portConnections; // "node\nkey" + '<' (in) or '>' (out)

    Press m_press;
    bool m_trackpadActive = false;
    double m_pinchScale = 1.0;
    BlueprintCanvasRouting::PinchTracker m_pinch;
    QHash<QString, QLineEdit *> m_inlineFields; // "node\nkey"
};
