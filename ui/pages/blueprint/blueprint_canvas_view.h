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

#include <functional>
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
    bool eventFilter(QObject *watched, QEvent *event) override;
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
    std::optional<QString> noteAt(QPointF canvasPoint) const;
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
    // What a cached card depends on besides the node, read once per frame.
    struct CardLook {
        QSet<QString> selected;
        QSet<QString> errorNodes;
        bool pulse = false;
        QString selectedConnection;
        double dpr = 1.0;
    };
    // A picture of part of the scene at one pan offset, covering the view and
    // a margin around it, so a pan within the margin is a blit.
    struct Layer {
        QImage image;
        QPointF pan;
        quint64 generation = 0;
        QString look;
        bool valid = false;
    };
    void rebuildOverlayLine();
    void paintGrid(QPainter &p, QPointF pan, const QRectF &area) const;
    void paintGroup(QPainter &p, const CanvasGroupVisual &visual) const;
    void paintLines(QPainter &p, const QList<CanvasConnectionLine> &lines, bool withDragOffset, bool animated) const;
    void paintNode(QPainter &p, const NodeMeta &meta) const;
    // Cards at their view positions, blitted 1:1; the painter has no world transform.
    void paintNodeCards(QPainter &p, QPointF pan, QPointF origin, const QRectF &area, const QStringList &skip) const;
    CardLook cardLook() const;
    const QImage &cardImage(const NodeMeta &meta, const CardLook &look) const;
    void blitCard(QPainter &p, const NodeMeta &meta, const CardLook &look, QPointF offset) const;
    void paintScene(QPainter &p, QPointF pan);
    void paintSceneDirect(QPainter &p, QPointF pan);
    bool layerUsable(const Layer &layer, QPointF pan, const QString &look) const;
    void renderLayer(Layer &layer, QPointF pan, const QString &look, bool opaque,
                     const std::function<void(QPainter &, QPointF)> &body);
    void blitLayer(QPainter &p, const Layer &layer, QPointF pan) const;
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
    struct Curve {
        QPointF from;
        QPointF to;
        QPainterPath path;
    };
    QHash<QString, Curve> m_curveCache; // kept across rebuilds while a line's ends stay put
    quint64 m_generation = 0;           // bumped by every rebuild
    QRectF m_snapshotCover;             // the canvas area the culled lists were built for
    Layer m_backLayer;                  // grid, groups, lines and, when nothing goes between, nodes
    Layer m_nodeLayer;                  // nodes above live lines
    int m_localeListener = -1;
    mutable QImage m_gridTile; // one grid period at m_gridTileZoom
    mutable double m_gridTileZoom = 0;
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
