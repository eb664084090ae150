#include "ui/pages/blueprint/blueprint_canvas_view.h"

#include "core/i18n/translation.h"
#include "framework/async.h"
#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/templates/blueprint_template_texts.h"
#include "ui/kit/app_alert_dialog.h"
#include "ui/kit/color_picker_dropdown.h"
#include "ui/kit/context_menu_host.h"
#include "ui/pages/blueprint/blueprint_canvas_controller.h"
#include "ui/pages/blueprint/blueprint_canvas_routing.h"
#include "ui/pages/blueprint/blueprint_dash_flow_ticker.h"
#include "ui/pages/blueprint/blueprint_pressed_keys.h"

#include <QApplication>
#include <QCoroTask>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineF>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace Geo = BlueprintCanvasGeometry;
using namespace BlueprintCanvasRouting;

namespace {

constexpr quint32 kAccent = 0xFFFF5714;
constexpr quint32 kGain = 0xFF5ECC89;
constexpr quint32 kLoss = 0xFFED201D;
constexpr double kHalfGap = 10.0;
constexpr double kRowPadding = 8.0;
constexpr double kHalfWidth = (BlueprintNodeGeometry::width - 2 * kRowPadding - kHalfGap) / 2.0;
const QString kOverlayKey = QStringLiteral("__pending_curve__");
constexpr double kCardMargin = 3; // canvas units around a card for its border and glow
// View pixels a cached layer reaches beyond each edge of the view.
constexpr int kLayerMargin = 160;
constexpr double kCoverSlop = 1e-6; // rounding in the canvas rectangles

QColor rgba(quint32 argb, double opacity = 1.0)
{
    QColor color = QColor::fromRgba(argb);
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

QColor flowColor(BlueprintFlowKind kind)
{
    switch (kind) {
    case BlueprintFlowKind::event:
        return rgba(kAccent);
    case BlueprintFlowKind::ui:
        return rgba(0xFF00C2A8);
    case BlueprintFlowKind::data:
        break;
    }
    return rgba(0xFF32A5E4);
}

QString key2(const QString &a, const QString &b)
{
    return a + QLatin1Char('\n') + b;
}

quint32 categoryColor(const BlueprintNodeSchema *schema)
{
    if (!schema)
        return 0xFF5714;
    switch (schema->category) {
    case BlueprintNodeCategory::market:
        return 0xFF5714;
    case BlueprintNodeCategory::indicator:
        return 0x8085FF;
    case BlueprintNodeCategory::chart:
        return 0x0DE7F6;
    case BlueprintNodeCategory::signal:
        return 0x2E2E2E;
    case BlueprintNodeCategory::logic:
        return 0x32A5E4;
    case BlueprintNodeCategory::risk:
        return 0xED201D;
    case BlueprintNodeCategory::order:
    case BlueprintNodeCategory::function:
        return 0x5ECC89;
    case BlueprintNodeCategory::tool:
        return 0xCA3BB7;
    case BlueprintNodeCategory::state:
        return 0xD900FF;
    case BlueprintNodeCategory::event:
        return 0xFEBC2E;
    }
    return 0xFF5714;
}

std::optional<QColor> portAccent(const BlueprintNodeSchema *schema, const BlueprintPortSchema &port, bool input)
{
    if (!schema || port.flowKind != BlueprintFlowKind::data)
        return std::nullopt;
    if (!input && schema->isRiskNode)
        return rgba(kLoss);
    if (input && port.key == u"riskInputs"
        && (schema->category == BlueprintNodeCategory::order || schema->category == BlueprintNodeCategory::function))
        return rgba(kLoss);
    return std::nullopt;
}

bool isUsableConst(const QCborValue &value)
{
    return value.isString() && !value.toString().trimmed().isEmpty();
}

// Keeps only what a number can be typed with.
QString numericOnly(const QString &text)
{
    QString kept;
    for (const QChar c : text)
        if (c.isDigit() || c == u'-' || c == u'.')
            kept += c;
    return kept;
}

QRectF inputHalfRect(const QRectF &node, double titleHeight, int row)
{
    return {node.left() + kRowPadding, node.top() + titleHeight + row * BlueprintNodeGeometry::rowHeight, kHalfWidth,
            BlueprintNodeGeometry::rowHeight};
}

QRectF outputHalfRect(const QRectF &node, double titleHeight, int row)
{
    return {node.left() + kRowPadding + kHalfWidth + kHalfGap,
            node.top() + titleHeight + row * BlueprintNodeGeometry::rowHeight, kHalfWidth,
            BlueprintNodeGeometry::rowHeight};
}

// The note line under a node's title.
QRectF noteRect(const QRectF &node)
{
    return {node.left() + 10, node.top() + 27, node.width() - 20, 14};
}

QRectF inlineFieldRect(const QRectF &node, double titleHeight, int row)
{
    const QRectF half = inputHalfRect(node, titleHeight, row);
    return {half.right() - 40, half.top() + 2, 40, half.height() - 4};
}

} // namespace

// ---- layers ---------------------------------------------------------------------

BlueprintConnectionLayers BlueprintConnectionLayers::split(const QList<CanvasConnectionLine> &candidates,
                                                           const QRectF &cullRect, const QStringList &draggingIds)
{
    BlueprintConnectionLayers layers;
    for (const CanvasConnectionLine &line : candidates)
        if (Geo::isLineVisible(line, cullRect))
            layers.visible << line;
    layers.hitTestable = layers.visible.isEmpty() ? candidates : layers.visible;
    QSet<QString> animated;
    for (const CanvasConnectionLine &line : layers.visible) {
        if (layers.animatedLines.size() >= maxAnimated)
            break;
        if (line.flows()) {
            layers.animatedLines << line;
            animated.insert(line.id);
        }
    }
    for (const CanvasConnectionLine &line : layers.visible) {
        if (animated.contains(line.id))
            continue;
        if (!draggingIds.isEmpty() && (draggingIds.contains(line.fromNodeId) || draggingIds.contains(line.toNodeId)))
            layers.movingLines << line;
        else
            layers.staticLines << line;
    }
    return layers;
}

// ---- construction ---------------------------------------------------------------

BlueprintCanvasView::BlueprintCanvasView(BlueprintCanvasController &controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("blueprintCanvas"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Space anywhere in the application re-derives the pan hotkey, so a
    // release that lands elsewhere never leaves the canvas in pan mode.
    BlueprintPressedKeys::instance().setSpaceHook([] {
        auto *canvas = qobject_cast<BlueprintCanvasView *>(QApplication::focusWidget());
        panHotkeyPressed().set(canvas && BlueprintPressedKeys::instance().space());
    });

    BlueprintController &e = editor();
    const auto dirty = [this](const auto &) { markDirty(); };
    const auto repaint = [this](const auto &) {
        placeInlineFields();
        update();
    };
    m_subscriptions << e.files().blueprints().listen(dirty) << e.documents().activeBlueprintId.listen(dirty)
                    << e.canvas().zoom.listen(dirty) << e.canvas().selectedNodeId.listen(dirty)
                    << e.canvas().selectedNodeIds.listen(dirty) << e.canvas().selectedCanvasGroupId.listen(dirty)
                    << e.canvas().selectedConnectionId.listen(dirty) << e.canvas().pendingConnection.listen(dirty)
                    << e.canvas().rewire.listen(dirty) << e.canvas().canvasGroupCreateMode.listen(dirty)
                    << e.canvas().groupResize.listen(dirty) << e.canvas().draggingNodeIds.listen(dirty)
                    << e.canvas().draggingGroupId.listen(dirty) << e.canvas().enteredGroupPath.listen(dirty)
                    << e.canvas().compileErrorNodeIds.listen(dirty) << e.canvas().compileErrorPulse.listen(dirty)
                    << e.canvas().livePanOffset.listen(repaint) << e.canvas().liveDragOffset.listen(repaint)
                    << e.canvas().selectionRect.listen(repaint) << e.canvas().groupCreateRect.listen(repaint);
    // The line following the pointer is all that changes while one is drawn.
    const auto overlay = [this](const auto &) {
        if (!m_dirty)
            rebuildOverlayLine();
        update();
    };
    m_subscriptions << e.canvas().pendingPreviewPoint.listen(overlay) << e.canvas().rewirePreviewPoint.listen(overlay);
    // Cards hold translated texts.
    m_localeListener = Translation::addLocaleListener([self = QPointer<BlueprintCanvasView>(this)] {
        if (!self)
            return;
        self->m_nodeImages.clear();
        self->markDirty();
    });
    m_tickerSubscription = BlueprintDashFlowTicker::instance().ticks().listen([this](int) {
        if (!m_layers.animatedLines.isEmpty())
            update();
    });
}

BlueprintCanvasView::~BlueprintCanvasView()
{
    Translation::removeLocaleListener(m_localeListener);
    // The ticker is process-wide: flowing lines that go with their view stop it.
    if (!m_layers.animatedLines.isEmpty())
        BlueprintDashFlowTicker::instance().setActive(false);
}

void BlueprintCanvasView::setMenuHost(ContextMenuHost *host)
{
    m_menuHost = host;
}

BlueprintController &BlueprintCanvasView::editor() const
{
    return m_controller.editor();
}

void BlueprintCanvasView::markDirty()
{
    m_dirty = true;
    update();
    // Fields follow the document even before the next paint.
    QTimer::singleShot(0, this, [this] { ensureSnapshot(); });
}

QPointF BlueprintCanvasView::canvasToView(QPointF canvasPoint) const
{
    return canvasPoint * m_zoom + editor().canvas().livePanOffset();
}

QPointF BlueprintCanvasView::viewToCanvas(QPointF viewPoint) const
{
    return Geo::screenToCanvas(editor().canvas().livePanOffset(), viewPoint, editor().canvas().zoom());
}

const BlueprintCanvasView::NodeMeta *BlueprintCanvasView::meta(const QString &nodeId) const
{
    const auto found = m_nodeIndex.constFind(nodeId);
    return found == m_nodeIndex.constEnd() ? nullptr : &m_nodes.at(*found);
}

// ---- snapshot -------------------------------------------------------------------

void BlueprintCanvasView::ensureSnapshot()
{
    if (m_dirty)
        rebuildSnapshot();
}

void BlueprintCanvasView::rebuildSnapshot()
{
    m_dirty = false;
    BlueprintController &e = editor();
    m_document = e.documents().activeDocument();
    m_zoom = e.canvas().zoom();
    m_nodes.clear();
    m_nodeIndex.clear();
    m_nodeRects.clear();
    m_groups.clear();
    m_candidates.clear();
    m_overlayLine.reset();
    ++m_generation;
    m_connectedInputs.clear();
    m_draggingIds = e.canvas().draggingNodeIds();
    m_protected = m_document && e.documents().isProtectedRuntimeDocument(*m_document);
    if (!m_document || m_protected) {
        m_layers = {};
        m_curveCache.clear();
        BlueprintDashFlowTicker::instance().setActive(false);
        syncInlineFields();
        return;
    }
    if (!size().isEmpty())
        m_controller.updateViewportSize(size());

    BlueprintNodeCatalog &catalog = BlueprintNodeCatalog::instance();
    m_hitTestable = e.canvas().nodeIdsInCurrentScope();
    m_worldBounds = {};
    for (const BlueprintNodeInstance &node : m_document->nodes()) {
        NodeMeta item{node, catalog.schemaForNode(node), {}};
        item.rect = BlueprintNodeGeometry::rect(node, item.schema.get());
        m_worldBounds = m_worldBounds.isNull() ? item.rect : m_worldBounds.united(item.rect);
        if (!m_hitTestable.contains(node.id()))
            continue;
        m_nodeIndex.insert(node.id(), m_nodes.size());
        m_nodeRects << CanvasNodeRect{node.id(), item.rect};
        m_nodes << item;
    }

    // Group visuals: a stored frame, else the members' union with paddings;
    // live values while resized, the live offset while dragged.
    // The lists serve pans of up to two layer margins before they are built
    // again, so groups are kept that near too.
    const double slack = 2.0 * kLayerMargin / m_zoom;
    m_snapshotCover =
        size().isEmpty()
            ? QRectF()
            : Geo::visibleCanvasRect(e.canvas().livePanOffset(), size(), m_zoom).adjusted(-slack, -slack, slack, slack);
    const QRectF visibleRect = Geo::visibleCanvasRect(e.canvas().livePanOffset(), size(), m_zoom)
                                   .adjusted(-140 - slack, -140 - slack, 140 + slack, 140 + slack);
    const std::optional<BlueprintCanvasGroupResizeState> resize = e.canvas().groupResize();
    const QStringList path = e.canvas().enteredGroupPath();
    // Members hidden in a collapsed group take its summary block as their
    // place for lines; the outermost block wins for nested groups.
    struct Block {
        QRectF rect;
        qsizetype members = 0;
    };
    QHash<QString, Block> blockOf;
    for (const BlueprintCanvasGroup &group : e.canvas().canvasGroupsForDocument(*m_document)) {
        if (!e.canvas().isGroupVisibleInCurrentScope(group))
            continue;
        QRectF rect;
        const bool resizing = resize && resize->groupId == group.id();
        if (const std::optional<QRectF> frame = group.frameRect()) {
            rect = resizing ? QRectF(QPointF(resize->left, resize->top), QPointF(resize->right, resize->bottom))
                            : *frame;
        } else {
            QRectF members;
            for (const QString &id : group.nodeIds())
                for (const BlueprintNodeInstance &node : m_document->nodes())
                    if (node.id() == id) {
                        const QRectF r = BlueprintNodeGeometry::rect(node, catalog.schemaForNode(node).get());
                        members = members.isNull() ? r : members.united(r);
                    }
            if (members.isNull())
                continue;
            const double l = resizing ? resize->left : group.paddingLeft();
            const double t = resizing ? resize->top : group.paddingTop();
            const double r = resizing ? resize->right : group.paddingRight();
            const double b = resizing ? resize->bottom : group.paddingBottom();
            rect = members.adjusted(-l, -t, r, b);
        }
        if (group.collapsed()) {
            rect = QRectF(rect.center() - QPointF(100, 30), QSizeF(200, 60));
            for (const QString &id : group.nodeIds())
                if (!m_nodeIndex.contains(id) && blockOf.value(id).members < group.nodeIds().size())
                    blockOf.insert(id, {rect, group.nodeIds().size()});
        }
        if (rect.intersects(visibleRect) || size().isEmpty())
            m_groups << CanvasGroupVisual{group, rect};
    }

    // Connection lines of the scope.
    const QStringList errorNodes = e.canvas().compileErrorNodeIds();
    const QStringList errorLines = e.canvas().compileErrorConnectionIds();
    const QString selectedConnection = e.canvas().selectedConnectionId();
    const QStringList selectedNodes = e.canvas().selectedNodeIds();
    m_portConnections.clear();
    for (auto it = m_nodeImages.begin(); it != m_nodeImages.end();)
        it = m_nodeIndex.contains(it.key()) ? std::next(it) : m_nodeImages.erase(it);
    for (const BlueprintConnection &c : m_document->connections()) {
        m_connectedInputs.insert(key2(c.toNodeId(), c.toPortKey()));
        m_portConnections[key2(c.toNodeId(), c.toPortKey()) + u'<'] << c;
        m_portConnections[key2(c.fromNodeId(), c.fromPortKey()) + u'>'] << c;
        // An end is its port on a shown node, else the side of the
        // collapsed block that hides the node.
        const auto end = [&](const QString &nodeId, const QString &portKey, bool output) -> std::optional<QPointF> {
            if (const NodeMeta *item = meta(nodeId)) {
                if (!item->schema)
                    return std::nullopt;
                const auto &ports = output ? item->schema->outputs : item->schema->inputs;
                for (int i = 0; i < ports.size(); ++i)
                    if (ports.at(i).key == portKey)
                        return BlueprintNodeGeometry::portAnchor(item->node, i, output);
                return std::nullopt;
            }
            const auto block = blockOf.constFind(nodeId);
            if (block == blockOf.constEnd())
                return std::nullopt;
            return QPointF(output ? block->rect.right() : block->rect.left(), block->rect.center().y());
        };
        const std::optional<QPointF> fromPoint = end(c.fromNodeId(), c.fromPortKey(), true);
        const std::optional<QPointF> toPoint = end(c.toNodeId(), c.toPortKey(), false);
        if (!fromPoint || !toPoint)
            continue;
        // Both ends inside the same block: the line is part of its summary.
        if (!meta(c.fromNodeId()) && !meta(c.toNodeId())
            && blockOf.value(c.fromNodeId()).rect == blockOf.value(c.toNodeId()).rect)
            continue;
        CanvasConnectionLine line{c.id(), *fromPoint, *toPoint, c.fromNodeId(), c.toNodeId(), flowColor(c.flowKind())};
        line.compileError = errorLines.contains(c.id());
        line.emphasised = c.id() == selectedConnection || selectedNodes.contains(c.fromNodeId())
                          || selectedNodes.contains(c.toNodeId());
        line.faded = !errorNodes.isEmpty() && !line.compileError;
        line.dashed = line.animated = c.flowKind() == BlueprintFlowKind::event;
        m_candidates << line;
    }
    const double grow = std::max(900.0, double(std::max(width(), height()))) / m_zoom + 160;
    const QRectF cull =
        Geo::visibleCanvasRect(e.canvas().livePanOffset(), size(), m_zoom).adjusted(-grow, -grow, grow, grow);
    m_layers = BlueprintConnectionLayers::split(m_candidates, cull, m_draggingIds);
    QHash<QString, Curve> curves;
    curves.reserve(m_layers.visible.size() + 1);
    for (const CanvasConnectionLine &line : m_layers.visible) {
        const auto kept = m_curveCache.constFind(line.id);
        if (kept != m_curveCache.constEnd() && kept->from == line.from && kept->to == line.to)
            curves.insert(line.id, *kept);
        else
            curves.insert(line.id, {line.from, line.to, Geo::connectionPath(line.from, line.to)});
    }
    m_curveCache = std::move(curves);
    rebuildOverlayLine();
    BlueprintDashFlowTicker::instance().setActive(!m_layers.animatedLines.isEmpty(), m_layers.animatedLines.size());
    syncInlineFields();
}

void BlueprintCanvasView::rebuildOverlayLine()
{
    BlueprintController &e = editor();
    m_overlayLine.reset();
    m_curveCache.remove(kOverlayKey);
    if (!m_document || m_protected)
        return;

    // The line being drawn or rewired.
    if (const auto moving = e.canvas().rewire(); moving && e.canvas().rewirePreviewPoint()) {
        if (const std::optional<BlueprintConnection> c = e.canvas().connectionById(moving->connectionId))
            for (const CanvasConnectionLine &line : m_candidates)
                if (line.id == c->id()) {
                    CanvasConnectionLine overlay = line;
                    (moving->end == BlueprintConnectionEndpoint::to ? overlay.to
                                                                    : overlay.from) = *e.canvas().rewirePreviewPoint();
                    overlay.emphasised = true;
                    m_overlayLine = overlay;
                }
    } else if (const auto pending = e.canvas().pendingConnection(); pending && e.canvas().pendingPreviewPoint()) {
        const bool fromOutput = pending->fromOutput();
        const NodeMeta *fixed = meta(fromOutput ? pending->sourceNodeId : pending->targetNodeId);
        if (fixed && fixed->schema) {
            const auto &ports = fromOutput ? fixed->schema->outputs : fixed->schema->inputs;
            for (int i = 0; i < ports.size(); ++i)
                if (ports.at(i).key == (fromOutput ? pending->sourcePortKey : pending->targetPortKey)) {
                    const QPointF anchor = BlueprintNodeGeometry::portAnchor(fixed->node, i, fromOutput);
                    CanvasConnectionLine overlay{kOverlayKey,
                                                 fromOutput ? anchor : *e.canvas().pendingPreviewPoint(),
                                                 fromOutput ? *e.canvas().pendingPreviewPoint() : anchor,
                                                 {},
                                                 {},
                                                 flowColor(pending->flowKind)};
                    overlay.emphasised = true;
                    m_overlayLine = overlay;
                }
        }
    }
    if (m_overlayLine)
        m_curveCache.insert(kOverlayKey, {m_overlayLine->from, m_overlayLine->to,
                                          Geo::connectionPath(m_overlayLine->from, m_overlayLine->to)});
}

// ---- inline constant fields -----------------------------------------------------

void BlueprintCanvasView::syncInlineFields()
{
    QSet<QString> wanted;
    for (const NodeMeta &item : m_nodes) {
        if (!item.schema)
            continue;
        for (int i = 0; i < item.schema->inputs.size(); ++i) {
            const QString inputKey = item.schema->inputs.at(i).key;
            const QString paramKey = blueprintInlineConstParamKey(inputKey, item.node.schemaId());
            if (paramKey.isEmpty())
                continue;
            const QString key = key2(item.node.id(), inputKey);
            wanted.insert(key);
            QLineEdit *field = m_inlineFields.value(key);
            if (!field) {
                field = new QLineEdit(this);
                field->setObjectName(QStringLiteral("inlineConst:") + item.node.id() + QLatin1Char(':') + inputKey);
                field->setAlignment(Qt::AlignCenter);
                field->setFrame(false);
                field->setContextMenuPolicy(Qt::NoContextMenu);
                const QString nodeId = item.node.id();
                QObject::connect(field, &QLineEdit::textEdited, field,
                                 [this, field, nodeId, paramKey](const QString &text) {
                                     const QString kept = numericOnly(text);
                                     if (kept != text)
                                         field->setText(kept);
                                     // Clearing the field removes the constant at once.
                                     if (kept.trimmed().isEmpty())
                                         submitInlineConst(nodeId, paramKey, {});
                                 });
                QObject::connect(field, &QLineEdit::returnPressed, field, [this, field, nodeId, paramKey] {
                    submitInlineConst(nodeId, paramKey, field->text());
                });
                QObject::connect(field, &QLineEdit::editingFinished, field, [this, field, nodeId, paramKey] {
                    if (!field->hasFocus())
                        submitInlineConst(nodeId, paramKey, field->text());
                });
                field->installEventFilter(this);
                m_inlineFields.insert(key, field);
                field->show();
            }
            const QCborValue stored = item.node.params().value(paramKey);
            const QString shown = isUsableConst(stored) ? stored.toString() : QString();
            // A focused field keeps what is being typed; one with nothing typed
            // (undo reached it, or it was just clicked) shows what is stored.
            if ((!field->hasFocus() || !field->isUndoAvailable()) && field->text() != shown) {
                field->setText(shown);
                field->setCursorPosition(shown.size());
            }
        }
    }
    for (auto it = m_inlineFields.begin(); it != m_inlineFields.end();) {
        if (!wanted.contains(it.key())) {
            it.value()->deleteLater();
            it = m_inlineFields.erase(it);
        } else {
            ++it;
        }
    }
    placeInlineFields();
}

void BlueprintCanvasView::placeInlineFields()
{
    if (m_inlineFields.isEmpty())
        return;
    const BlueprintController &e = editor();
    const QPointF pan = e.canvas().livePanOffset();
    const QPointF drag = e.canvas().liveDragOffset();
    const QStringList dragged = e.canvas().dragPreviewIds();
    QFont font = this->font();
    font.setPixelSize(std::max(6, int(std::lround(10 * m_zoom))));
    for (const NodeMeta &item : m_nodes) {
        if (!item.schema)
            continue;
        const QPointF shift = dragged.contains(item.node.id()) ? drag : QPointF();
        const double title = BlueprintNodeGeometry::titleHeight(item.node);
        for (int i = 0; i < item.schema->inputs.size(); ++i) {
            QLineEdit *field = m_inlineFields.value(key2(item.node.id(), item.schema->inputs.at(i).key));
            if (!field)
                continue;
            const QRectF r = inlineFieldRect(item.rect.translated(shift), title, i);
            const QRectF view(r.topLeft() * m_zoom + pan, r.size() * m_zoom);
            field->setGeometry(view.toAlignedRect());
            field->setFont(font);
            const bool focused = field->hasFocus();
            if (field->property("canvasFocusStyle") != QVariant(focused)) {
                field->setProperty("canvasFocusStyle", focused);
                field->setStyleSheet(
                    QStringLiteral("QLineEdit{background:rgba(0,0,0,64);color:white;border:1px solid %1;"
                                   "border-radius:3px;padding:0px;}")
                        .arg(focused ? QStringLiteral("#FF5714") : QStringLiteral("rgba(255,255,255,56)")));
            }
        }
    }
}

void BlueprintCanvasView::submitInlineConst(const QString &nodeId, const QString &paramKey, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        m_controller.updateNodeParamValue(paramKey, nodeId, QCborValue(QCborValue::Null));
        return;
    }
    bool ok = false;
    trimmed.toDouble(&ok);
    if (!ok)
        return;
    m_controller.updateNodeParamValue(paramKey, nodeId, trimmed);
}

bool BlueprintCanvasView::eventFilter(QObject *watched, QEvent *event)
{
    // Undo and redo in an inline field reach the graph once the field has
    // nothing of its own to undo or redo.
    auto *field = qobject_cast<QLineEdit *>(watched);
    if (field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::Undo) && !field->isUndoAvailable()) {
            m_controller.undoGraphEdit();
            return true;
        }
        if (key->matches(QKeySequence::Redo) && !field->isRedoAvailable()) {
            m_controller.redoGraphEdit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QLineEdit *BlueprintCanvasView::inlineField(const QString &nodeId, const QString &inputKey) const
{
    return m_inlineFields.value(key2(nodeId, inputKey));
}

// ---- hit tests ------------------------------------------------------------------

std::optional<QString> BlueprintCanvasView::nodeAt(QPointF p) const
{
    return Geo::hitTestNodeId(m_hitTestable, m_nodeRects, p);
}

std::optional<CanvasGroupVisual> BlueprintCanvasView::groupAt(QPointF p) const
{
    return Geo::hitTestGroupVisual(p, m_groups);
}

std::optional<QString> BlueprintCanvasView::lineAt(QPointF p) const
{
    return Geo::hitTestConnection(p, m_layers.hitTestable, m_zoom);
}

std::optional<std::pair<QString, QString>> BlueprintCanvasView::hitTestInputPort(QPointF p)
{
    BlueprintController &e = editor();
    const bool rewiring = e.canvas().rewire() && e.canvas().rewire()->end == BlueprintConnectionEndpoint::to;
    std::optional<std::pair<QString, QString>> best;
    double bestDistance = Geo::portHitRadius(m_zoom);
    bool found = false;
    for (const NodeMeta &item : m_nodes) {
        if (!item.schema)
            continue;
        for (int i = 0; i < item.schema->inputs.size(); ++i) {
            const QString key = item.schema->inputs.at(i).key;
            const double d = QLineF(p, BlueprintNodeGeometry::portAnchor(item.node, i, false)).length();
            if (d > bestDistance || (found && d >= bestDistance))
                continue;
            const bool candidate = rewiring ? e.canvas().canReconnectToInput(item.node.id(), key)
                                            : e.canvas().canConnectToInput(item.node.id(), key);
            if (!candidate)
                continue;
            best = std::pair(item.node.id(), key);
            bestDistance = d;
            found = true;
        }
    }
    return best;
}

std::optional<std::pair<QString, QString>> BlueprintCanvasView::hitTestOutputPort(QPointF p)
{
    BlueprintController &e = editor();
    const auto pending = e.canvas().pendingConnection();
    std::optional<std::pair<QString, QString>> best;
    double bestDistance = Geo::portHitRadius(m_zoom);
    bool found = false;
    for (const NodeMeta &item : m_nodes) {
        if (!item.schema)
            continue;
        for (int i = 0; i < item.schema->outputs.size(); ++i) {
            const QString key = item.schema->outputs.at(i).key;
            const double d = QLineF(p, BlueprintNodeGeometry::portAnchor(item.node, i, true)).length();
            if (d > bestDistance || (found && d >= bestDistance))
                continue;
            const bool candidate = pending && pending->fromInput()
                                       ? e.canvas().canConnectToOutput(item.node.id(), key)
                                       : e.canvas().canReconnectToOutput(item.node.id(), key);
            if (!candidate)
                continue;
            best = std::pair(item.node.id(), key);
            bestDistance = d;
            found = true;
        }
    }
    return best;
}

std::optional<std::pair<bool, QString>> BlueprintCanvasView::portHalfAt(const NodeMeta &item, QPointF p) const
{
    if (!item.schema)
        return std::nullopt;
    const double title = BlueprintNodeGeometry::titleHeight(item.node);
    for (int i = 0; i < BlueprintNodeGeometry::rowCount(item.schema.get()); ++i) {
        if (i < item.schema->inputs.size() && Geo::containsHalfOpen(inputHalfRect(item.rect, title, i), p))
            return std::pair(true, item.schema->inputs.at(i).key);
        if (i < item.schema->outputs.size() && Geo::containsHalfOpen(outputHalfRect(item.rect, title, i), p))
            return std::pair(false, item.schema->outputs.at(i).key);
    }
    return std::nullopt;
}

std::optional<BlueprintConnection> BlueprintCanvasView::singleConnection(const QString &nodeId, const QString &key,
                                                                         bool input) const
{
    const NodeMeta *item = meta(nodeId);
    if (!item || !item->schema || !m_document)
        return std::nullopt;
    const BlueprintPortSchema *port = input ? item->schema->inputByKey(key) : item->schema->outputByKey(key);
    if (!port)
        return std::nullopt;
    std::optional<BlueprintConnection> single;
    int count = 0;
    for (const BlueprintConnection &c : m_portConnections.value(key2(nodeId, key) + (input ? u'<' : u'>'))) {
        if (c.flowKind() == port->flowKind) {
            single = c;
            ++count;
        }
    }
    return count == 1 ? single : std::nullopt;
}

std::optional<BlueprintConnectionEndpoint> BlueprintCanvasView::nodeOwnedEndpointAt(const NodeMeta &item, QPointF p)
{
    const std::optional<BlueprintConnection> c = editor().canvas().connectionById(
        editor().canvas().selectedConnectionId());
    if (!c || !item.schema)
        return std::nullopt;
    const double radius = 18.0 / m_zoom;
    if (c->fromNodeId() == item.node.id())
        for (int i = 0; i < item.schema->outputs.size(); ++i)
            if (item.schema->outputs.at(i).key == c->fromPortKey()
                && QLineF(p, BlueprintNodeGeometry::portAnchor(item.node, i, true)).length() <= radius)
                return BlueprintConnectionEndpoint::from;
    if (c->toNodeId() == item.node.id())
        for (int i = 0; i < item.schema->inputs.size(); ++i)
            if (item.schema->inputs.at(i).key == c->toPortKey()
                && QLineF(p, BlueprintNodeGeometry::portAnchor(item.node, i, false)).length() <= radius)
                return BlueprintConnectionEndpoint::to;
    return std::nullopt;
}

// ---- pointer --------------------------------------------------------------------

void BlueprintCanvasView::mousePressEvent(QMouseEvent *event)
{
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    ensureSnapshot();
    m_press = {};
    if (!m_document || m_protected)
        return;
    BlueprintController &e = editor();
    const QPointF p = viewToCanvas(event->position());
    const BlueprintPressedKeys &keys = BlueprintPressedKeys::instance();
    if (event->button() == Qt::RightButton) {
        if (const std::optional<QString> node = nodeAt(p)) {
            if (!e.canvas().selectedNodeIds().contains(*node))
                m_controller.selectNode(*node);
            openNodeMenu(*node, event->globalPosition());
            return;
        }
        if (const std::optional<CanvasGroupVisual> group = groupAt(p)) {
            if (!e.canvas().canvasGroupCreateMode())
                openGroupMenu(group->group, event->globalPosition());
            return;
        }
        if (const std::optional<QString> line = lineAt(p)) {
            m_controller.focusConnection(*line);
            openConnectionMenu(*line, event->globalPosition());
        } else {
            m_controller.selectConnection();
            openCanvasMenu(event->globalPosition());
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;

    // What the canvas layer itself does with the press.
    ClickRecord click;
    click.groupCreateMode = e.canvas().canvasGroupCreateMode();
    click.spaceHeld = keys.space();
    if (const auto moving = e.canvas().rewire())
        click.pending = moving->end == BlueprintConnectionEndpoint::to ? PendingKind::rewireTo
                                                                       : PendingKind::rewireFrom;
    else if (const auto pending = e.canvas().pendingConnection())
        click.pending = pending->fromOutput() ? PendingKind::fromOutput : PendingKind::fromInput;
    click.node = nodeAt(p);
    if (const auto group = groupAt(p))
        click.group = group->group.id();
    click.line = lineAt(p);
    if (click.pending == PendingKind::fromOutput || click.pending == PendingKind::rewireTo)
        click.matchingPortUnder = hitTestInputPort(p).has_value();
    else if (click.pending != PendingKind::none)
        click.matchingPortUnder = hitTestOutputPort(p).has_value();
    const ClickDownAction action = routeClickDown(click);
    const auto cancel = [&] {
        if (click.pending == PendingKind::rewireTo || click.pending == PendingKind::rewireFrom)
            m_controller.cancelRewireConnection();
        else
            m_controller.cancelPendingConnection();
    };
    switch (action.kind) {
    case ClickDownKind::nothing:
        break;
    case ClickDownKind::focusLine:
        m_controller.focusConnection(action.id);
        break;
    case ClickDownKind::clearSelection:
        m_controller.selectConnection();
        m_controller.selectNode({});
        break;
    case ClickDownKind::cancel:
        cancel();
        break;
    case ClickDownKind::cancelSelectGroup:
        cancel();
        e.canvas().selectCanvasGroup(action.id);
        break;
    case ClickDownKind::cancelSelectNode:
        cancel();
        m_controller.selectConnection();
        m_controller.selectNode(action.id);
        break;
    }

    // Who owns the gesture: the topmost node (its port rows first), else a
    // group panel (resize zones, then the title), else the canvas.
    m_press.button = Qt::LeftButton;
    m_press.startView = m_press.lastView = event->position();
    m_press.owner = PressOwner::canvas;
    if (click.node) {
        const NodeMeta *item = meta(*click.node);
        m_press.nodeId = *click.node;
        m_press.owner = PressOwner::node;
        if (const auto half = item ? portHalfAt(*item, p) : std::nullopt) {
            m_press.owner = half->first ? PressOwner::inputHalf : PressOwner::outputHalf;
            m_press.portKey = half->second;
            m_press.rewireFromInputMove = half->first && !e.canvas().pendingConnection() && !e.canvas().rewire()
                                          && singleConnection(*click.node, half->second, true).has_value();
        }
    } else if (const auto group = groupAt(p); group && !click.groupCreateMode) {
        m_press.groupId = group->group.id();
        m_press.owner = PressOwner::groupBody;
        const QPointF local = p - group->rect.topLeft();
        if (!group->group.collapsed()) {
            const auto zones = Geo::resizeZones(group->rect.size());
            for (int i = 0; i < 8; ++i)
                if (Geo::containsHalfOpen(zones[i], local)) {
                    m_press.owner = PressOwner::groupResize;
                    m_press.handle = i;
                    break;
                }
        }
        if (m_press.owner == PressOwner::groupBody && Geo::isPointOnGroupTitle(p, *group))
            m_press.owner = PressOwner::groupTitle;
    }
}

void BlueprintCanvasView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_press.owner == PressOwner::none || !(event->buttons() & Qt::LeftButton)) {
        setCursor(editor().canvas().canvasGroupCreateMode()  ? Qt::CrossCursor
                  : BlueprintPressedKeys::instance().space() ? Qt::OpenHandCursor
                                                             : Qt::ArrowCursor);
        return;
    }
    const QPointF pos = event->position();
    if (m_press.rewireFromInputMove && m_press.owner == PressOwner::inputHalf) {
        // A wired input follows the pointer from the first move.
        const auto moving = editor().canvas().rewire();
        if (moving && moving->end == BlueprintConnectionEndpoint::from)
            return;
        if (!moving) {
            if (const auto c = singleConnection(m_press.nodeId, m_press.portKey, true))
                m_controller.startRewireConnection(c->id(), BlueprintConnectionEndpoint::to);
            m_press.dragging = true;
        }
        m_controller.updateRewireConnectionPreview(viewToCanvas(pos));
        m_press.lastView = pos;
        return;
    }
    if (!m_press.dragging) {
        if ((pos - m_press.startView).manhattanLength() < QApplication::startDragDistance())
            return;
        m_press.dragging = true;
        startDrag();
    }
    const QPointF delta = pos - m_press.lastView;
    m_press.lastView = pos;
    updateDrag(delta, pos);
}

void BlueprintCanvasView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_press.owner == PressOwner::none)
        return;
    const QPointF pos = event->position();
    const Press press = m_press;
    if (press.rewireFromInputMove && press.owner == PressOwner::inputHalf && press.dragging) {
        m_press = {};
        const auto moving = editor().canvas().rewire();
        if (moving && moving->end == BlueprintConnectionEndpoint::to) {
            ensureSnapshot();
            if (const auto hit = hitTestInputPort(viewToCanvas(pos)))
                m_controller.completeRewireToInput(hit->first, hit->second);
            else
                m_controller.cancelRewireConnection();
        }
        return;
    }
    if (press.dragging) {
        if (pos != press.lastView)
            updateDrag(pos - press.lastView, pos);
        endDrag(pos);
    } else {
        tap(pos);
    }
    m_press = {};
    if (press.owner == PressOwner::node) {
        // A drag whose end never reached the node still lands once.
        QPointer<BlueprintCanvasView> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->editor().canvas().isNodeDragging() && !self->editor().canvas().rewire())
                self->commitCurrentNodeDrag();
        });
    }
}

void BlueprintCanvasView::mouseDoubleClickEvent(QMouseEvent *event)
{
    ensureSnapshot();
    const QPointF p = viewToCanvas(event->position());
    if (event->button() == Qt::LeftButton && !nodeAt(p) && !editor().canvas().canvasGroupCreateMode())
        if (const auto group = groupAt(p); group && group->group.composite()) {
            editor().canvas().enterCanvasGroup(group->group.id());
            return;
        }
    mousePressEvent(event);
}

void BlueprintCanvasView::startDrag()
{
    BlueprintController &e = editor();
    const BlueprintPressedKeys &keys = BlueprintPressedKeys::instance();
    const QPointF p = viewToCanvas(m_press.startView);
    const bool blocked = m_trackpadActive || keys.space() || e.canvas().pendingConnection() || e.canvas().rewire();
    switch (m_press.owner) {
    case PressOwner::none:
        return;
    case PressOwner::canvas:
    case PressOwner::groupBody: {
        DragRecord drag;
        drag.trackpadActive = m_trackpadActive;
        drag.pendingConnection = e.canvas().pendingConnection().has_value();
        drag.spaceHeld = keys.space();
        drag.groupCreateMode = e.canvas().canvasGroupCreateMode();
        drag.rewire = e.canvas().rewire().has_value();
        if (m_press.owner == PressOwner::groupBody)
            drag.group = m_press.groupId;
        drag.onLine = lineAt(p).has_value();
        switch (routeDragStart(drag)) {
        case DragStartKind::groupCreate:
            m_controller.startCanvasGroupCreateDrag(p);
            break;
        case DragStartKind::rewirePreview:
            m_controller.updateRewireConnectionPreview(p);
            break;
        case DragStartKind::rubberBand:
            m_controller.startCanvasSelection(p);
            break;
        case DragStartKind::groupDrag:
        case DragStartKind::nothing:
            break;
        }
        return;
    }
    case PressOwner::groupTitle: {
        if (blocked)
            return;
        for (const CanvasGroupVisual &visual : m_groups) {
            if (visual.group.id() != m_press.groupId)
                continue;
            QStringList ids;
            for (const QString &id : visual.group.nodeIds()) {
                const NodeMeta *item = meta(id);
                if (item && (visual.group.collapsed() || Geo::isNodeRectInsideGroup(visual.rect, item->rect)))
                    ids << id;
            }
            m_controller.startNodeDrag(ids, visual.group.id());
        }
        return;
    }
    case PressOwner::groupResize:
        if (!blocked)
            e.canvas().startCanvasGroupResize(m_press.groupId,
                                              static_cast<BlueprintCanvasGroupResizeHandle>(m_press.handle));
        return;
    case PressOwner::node: {
        if (m_trackpadActive || keys.space() || e.canvas().pendingConnection())
            return;
        if (e.canvas().rewire()) {
            m_controller.updateRewireConnectionPreview(p);
            return;
        }
        if (const NodeMeta *item = meta(m_press.nodeId)) {
            if (const auto end = nodeOwnedEndpointAt(*item, p)) {
                m_controller.startRewireConnection(e.canvas().selectedConnectionId(), *end);
                m_controller.updateRewireConnectionPreview(p);
                return;
            }
        }
        const QStringList selected = e.canvas().selectedNodeIds();
        m_controller.startNodeDrag(selected.contains(m_press.nodeId) ? selected : QStringList{m_press.nodeId});
        return;
    }
    case PressOwner::outputHalf: {
        const auto c = singleConnection(m_press.nodeId, m_press.portKey, false);
        if (!e.canvas().rewire() && c && c->id() == e.canvas().selectedConnectionId()) {
            m_controller.startRewireConnection(c->id(), BlueprintConnectionEndpoint::from);
            m_controller.updateRewireConnectionPreview(p);
        } else {
            m_controller.startConnectionFromOutput(m_press.nodeId, m_press.portKey);
            m_controller.updatePendingConnectionPreview(p);
        }
        return;
    }
    case PressOwner::inputHalf:
        if (!e.canvas().pendingConnection() && !e.canvas().rewire()
            && !singleConnection(m_press.nodeId, m_press.portKey, true)) {
            m_controller.startConnectionFromInput(m_press.nodeId, m_press.portKey);
            if (e.canvas().pendingConnection())
                m_controller.updatePendingConnectionPreview(p);
        }
        return;
    }
}

void BlueprintCanvasView::updateDrag(QPointF viewDelta, QPointF viewPoint)
{
    BlueprintController &e = editor();
    const bool space = BlueprintPressedKeys::instance().space();
    const QPointF p = viewToCanvas(viewPoint);
    const QPointF canvasDelta = viewDelta / e.canvas().zoom();
    if (m_trackpadActive)
        return;
    switch (m_press.owner) {
    case PressOwner::none:
        return;
    case PressOwner::canvas:
    case PressOwner::groupBody:
        if (e.canvas().pendingConnection())
            return;
        if (space)
            m_controller.panCanvas(viewDelta);
        else if (!e.canvas().draggingGroupId().isEmpty())
            m_controller.updateNodeDragOffset(viewDelta);
        else if (e.canvas().canvasGroupCreateMode())
            m_controller.updateCanvasGroupCreateDrag(p);
        else if (!e.canvas().rewire()) {
            if (e.canvas().selectionRect())
                m_controller.updateCanvasSelection(p);
        } else
            m_controller.updateRewireConnectionPreview(p);
        return;
    case PressOwner::groupTitle:
        if (space)
            m_controller.panCanvas(canvasDelta);
        else if (e.canvas().draggingGroupId() == m_press.groupId)
            m_controller.updateNodeDragOffset(canvasDelta);
        return;
    case PressOwner::groupResize:
        if (e.canvas().groupResize() && e.canvas().groupResize()->groupId == m_press.groupId)
            e.canvas().updateCanvasGroupResize(canvasDelta);
        return;
    case PressOwner::node:
        if (space)
            m_controller.panCanvas(canvasDelta);
        else if (e.canvas().pendingConnection())
            return;
        else if (!e.canvas().rewire())
            m_controller.updateNodeDragOffset(canvasDelta);
        else
            m_controller.updateRewireConnectionPreview(p);
        return;
    case PressOwner::outputHalf:
        if (e.canvas().rewire() && e.canvas().rewire()->end == BlueprintConnectionEndpoint::from)
            m_controller.updateRewireConnectionPreview(p);
        else
            m_controller.updatePendingConnectionPreview(p);
        return;
    case PressOwner::inputHalf:
        if (e.canvas().pendingConnection() && e.canvas().pendingConnection()->fromInput())
            m_controller.updatePendingConnectionPreview(p);
        return;
    }
}

void BlueprintCanvasView::endDrag(QPointF)
{
    BlueprintController &e = editor();
    ensureSnapshot();
    const bool space = BlueprintPressedKeys::instance().space();
    const auto finishRewire = [&] {
        const auto moving = e.canvas().rewire();
        const auto preview = e.canvas().rewirePreviewPoint();
        if (moving && preview) {
            if (moving->end == BlueprintConnectionEndpoint::to) {
                if (const auto hit = hitTestInputPort(*preview)) {
                    m_controller.completeRewireToInput(hit->first, hit->second);
                    return;
                }
            } else if (const auto hit = hitTestOutputPort(*preview)) {
                m_controller.completeRewireToOutput(hit->first, hit->second);
                return;
            }
        }
        m_controller.cancelRewireConnection();
    };
    if (m_trackpadActive)
        return;
    switch (m_press.owner) {
    case PressOwner::none:
        return;
    case PressOwner::canvas:
    case PressOwner::groupBody:
        if (space) {
            m_controller.commitCanvasPanOffset();
        } else if (const QString group = e.canvas().draggingGroupId(); !group.isEmpty()) {
            m_controller.commitNodeDrag();
            e.canvas().selectCanvasGroup(group);
        } else if (e.canvas().canvasGroupCreateMode()) {
            m_controller.finishCanvasGroupCreateDrag();
        } else if (!e.canvas().rewire()) {
            if (e.canvas().selectionRect())
                m_controller.finishCanvasSelection();
        } else {
            finishRewire();
        }
        return;
    case PressOwner::groupTitle:
        if (space) {
            m_controller.commitCanvasPanOffset();
        } else if (e.canvas().draggingGroupId() == m_press.groupId) {
            m_controller.commitNodeDrag();
            e.canvas().selectCanvasGroup(m_press.groupId);
        }
        return;
    case PressOwner::groupResize:
        if (e.canvas().groupResize() && e.canvas().groupResize()->groupId == m_press.groupId)
            e.canvas().commitCanvasGroupResize();
        return;
    case PressOwner::node:
        if (space)
            m_controller.commitCanvasPanOffset();
        else if (!e.canvas().rewire())
            commitCurrentNodeDrag();
        else
            finishRewire();
        return;
    case PressOwner::outputHalf:
        if (e.canvas().rewire() && e.canvas().rewire()->end == BlueprintConnectionEndpoint::from) {
            finishRewire();
        } else if (const auto preview = e.canvas().pendingPreviewPoint(); preview && e.canvas().pendingConnection()) {
            if (const auto hit = hitTestInputPort(*preview))
                m_controller.completeConnectionToInput(hit->first, hit->second);
            else
                m_controller.cancelPendingConnection();
        } else {
            m_controller.cancelPendingConnection();
        }
        return;
    case PressOwner::inputHalf:
        if (const auto pending = e.canvas().pendingConnection(); pending && pending->fromInput()) {
            const auto preview = e.canvas().pendingPreviewPoint();
            if (const auto hit = preview ? hitTestOutputPort(*preview) : std::nullopt)
                m_controller.completeConnectionFromOutput(hit->first, hit->second);
            else
                m_controller.cancelPendingConnection();
        }
        return;
    }
}

void BlueprintCanvasView::tap(QPointF viewPoint)
{
    BlueprintController &e = editor();
    const QPointF p = viewToCanvas(viewPoint);
    const BlueprintPressedKeys &keys = BlueprintPressedKeys::instance();
    const auto tapNode = [&] {
        if (keys.additiveSelection())
            m_controller.toggleNodeSelection(m_press.nodeId);
        else
            m_controller.selectNode(m_press.nodeId);
    };
    switch (m_press.owner) {
    case PressOwner::none:
        return;
    case PressOwner::canvas:
    case PressOwner::groupBody: {
        ClickRecord click;
        click.groupCreateMode = e.canvas().canvasGroupCreateMode();
        click.spaceHeld = keys.space();
        click.pending = e.canvas().pendingConnection() || e.canvas().rewire() ? PendingKind::fromOutput
                                                                              : PendingKind::none;
        click.node = nodeAt(p);
        if (const auto group = groupAt(p))
            click.group = group->group.id();
        if (const std::optional<QString> group = routeClickUp(click))
            e.canvas().selectCanvasGroup(*group);
        return;
    }
    case PressOwner::groupTitle:
    case PressOwner::groupResize:
        e.canvas().selectCanvasGroup(m_press.groupId);
        return;
    case PressOwner::node:
        tapNode();
        return;
    case PressOwner::outputHalf:
        if (const auto pending = e.canvas().pendingConnection();
            pending && pending->fromInput() && m_controller.canConnectToOutput(m_press.nodeId, m_press.portKey))
            m_controller.completeConnectionFromOutput(m_press.nodeId, m_press.portKey);
        else
            tapNode();
        return;
    case PressOwner::inputHalf: {
        const auto moving = e.canvas().rewire();
        const auto pending = e.canvas().pendingConnection();
        if (moving && moving->end == BlueprintConnectionEndpoint::to) {
            m_controller.completeRewireToInput(m_press.nodeId, m_press.portKey);
        } else if (!pending) {
            if (const auto c = singleConnection(m_press.nodeId, m_press.portKey, true))
                m_controller.focusConnection(c->id());
        } else if (pending->fromOutput()) {
            if (m_controller.canConnectToInput(m_press.nodeId, m_press.portKey)) {
                const NodeMeta *item = meta(m_press.nodeId);
                const QString paramKey = item ? blueprintInlineConstParamKey(m_press.portKey, item->node.schemaId())
                                              : QString();
                if (!paramKey.isEmpty() && isUsableConst(item->node.params().value(paramKey)))
                    m_controller.updateNodeParamValue(paramKey, m_press.nodeId, QCborValue(QCborValue::Null));
            }
            m_controller.completeConnectionToInput(m_press.nodeId, m_press.portKey);
        }
        return;
    }
    }
}

void BlueprintCanvasView::commitCurrentNodeDrag()
{
    BlueprintController &e = editor();
    const QStringList ids = e.canvas().draggingNodeIds();
    if (ids.isEmpty()) {
        if (e.canvas().isNodeDragging())
            m_controller.commitNodeDrag();
        return;
    }
    const QPointF offset = e.canvas().syncDraggingNodeOffset();
    QRectF bounds;
    for (const QString &id : ids)
        if (const NodeMeta *item = meta(id)) {
            const QRectF r = item->rect.translated(offset);
            bounds = bounds.isNull() ? r : bounds.united(r);
        }
    QStringList sources;
    QList<CanvasGroupVisual> expanded;
    for (const CanvasGroupVisual &visual : m_groups) {
        if (visual.group.collapsed())
            continue;
        expanded << visual;
        if (std::ranges::any_of(ids, [&](const QString &id) { return visual.group.nodeIds().contains(id); }))
            sources << visual.group.id();
    }
    const std::optional<QString> drop = Geo::dropGroupForBounds(expanded, bounds);
    m_controller.commitNodeDragToCanvasGroup(sources, drop.value_or(QString()));
    if (ids.size() == 1)
        m_controller.selectNode(ids.first());
}

void BlueprintCanvasView::wheelEvent(QWheelEvent *event)
{
    ensureSnapshot();
    if (!m_document || m_protected)
        return;
    const QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() : event->pixelDelta();
    // The wheel event's own modifiers count too: Alt may have gone down before
    // the window had the keyboard.
    const bool zoomModifier = BlueprintPressedKeys::instance().wheelZoom()
                              || (event->modifiers() & (Qt::AltModifier | Qt::MetaModifier));
    // With Alt held, X11 delivers a vertical notch as a horizontal one.
    const double dy = -(zoomModifier && delta.y() == 0 ? delta.x() : delta.y());
    const WheelAction action = routeWheel({dy, event->position(), zoomModifier}, editor().canvas().zoom());
    if (action.zoomTo) {
        m_controller.zoomCanvasAt(action.at, *action.zoomTo);
    } else if (!action.panDelta.isNull()) {
        m_controller.panCanvas(action.panDelta);
        m_controller.commitCanvasPanOffset();
    }
    event->accept();
}

std::optional<QString> BlueprintCanvasView::noteAt(QPointF canvasPoint) const
{
    const std::optional<QString> id = nodeAt(canvasPoint);
    const NodeMeta *item = id ? meta(*id) : nullptr;
    if (!item)
        return std::nullopt;
    const QString note = item->node.note().trimmed();
    if (note.isEmpty() || !noteRect(item->rect).contains(canvasPoint))
        return std::nullopt;
    return BlueprintTemplateTexts::shown(note);
}

bool BlueprintCanvasView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // The note line is cut to the card; hovering it shows all of it.
        auto *help = static_cast<QHelpEvent *>(event);
        ensureSnapshot();
        if (const std::optional<QString> note = noteAt(viewToCanvas(help->pos()))) {
            QToolTip::showText(help->globalPos(), *note, this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            m_trackpadActive = true;
            m_pinch.start();
            m_pinchScale = 1.0;
            m_controller.clearCanvasSelection();
            m_controller.clearCanvasGroupCreateDragPreview();
            if (m_controller.isNodeDragging())
                m_controller.cancelNodeDrag();
            if (!hasFocus())
                setFocus(Qt::OtherFocusReason);
            break;
        case Qt::PanNativeGesture:
            if (!gesture->delta().isNull())
                m_controller.panCanvas(gesture->delta());
            break;
        case Qt::ZoomNativeGesture: {
            m_pinchScale *= 1.0 + gesture->value();
            if (const std::optional<double> ratio = m_pinch.update(m_pinchScale))
                m_controller.zoomCanvasAt(gesture->position(), *ratio * editor().canvas().zoom());
            break;
        }
        case Qt::EndNativeGesture:
            m_trackpadActive = false;
            m_pinch.end();
            m_controller.commitCanvasPanOffset();
            break;
        default:
            break;
        }
        return true;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        // The canvas's own shortcuts win over application shortcuts.
        auto *key = static_cast<QKeyEvent *>(event);
        if (BlueprintPressedKeys::instance().commandOrControl()
            && QList<int>{Qt::Key_Z, Qt::Key_Y, Qt::Key_S, Qt::Key_C, Qt::Key_V, Qt::Key_G}.contains(key->key())) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void BlueprintCanvasView::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
}

void BlueprintCanvasView::dropEvent(QDropEvent *event)
{
    ensureSnapshot();
    if (m_protected || !m_document)
        return;
    const QPointF p = Geo::screenToCanvas(editor().canvas().livePanOffset(), event->position(), m_zoom);
    m_controller.addNodeFromDropSchema(event->mimeData()->text(), p);
    event->acceptProposedAction();
}

// ---- keyboard -------------------------------------------------------------------

Rx<bool> &BlueprintCanvasView::panHotkeyPressed()
{
    static Rx<bool> pressed{false};
    return pressed;
}

namespace {

bool isTextEditingFocused()
{
    QWidget *focus = QApplication::focusWidget();
    for (QWidget *w = focus; w; w = w->parentWidget())
        if (auto *line = qobject_cast<QLineEdit *>(w); line && !line->isReadOnly())
            return true;
    return false;
}

QCoro::Task<> saveAndToast(QPointer<BlueprintCanvasView> view, BlueprintController &controller)
{
    const bool saved = co_await controller.documents().saveActiveBlueprintToDisk();
    if (saved && view)
        emit view->saved();
}

} // namespace

void BlueprintCanvasView::syncPanHotkey()
{
    panHotkeyPressed().set(hasFocus() && !isTextEditingFocused() && BlueprintPressedKeys::instance().space());
}

void BlueprintCanvasView::keyPressEvent(QKeyEvent *event)
{
    if (!handleKey(event))
        QWidget::keyPressEvent(event);
}

void BlueprintCanvasView::keyReleaseEvent(QKeyEvent *event)
{
    if (!handleKey(event))
        QWidget::keyReleaseEvent(event);
}

bool BlueprintCanvasView::handleKey(QKeyEvent *event)
{
    const bool down = event->type() == QEvent::KeyPress;
    const bool repeat = event->isAutoRepeat();
    const int key = event->key();
    const BlueprintPressedKeys &keys = BlueprintPressedKeys::instance();
    BlueprintController &e = editor();
    if (key == Qt::Key_Space) {
        const bool pressed = down;
        if (pressed != panHotkeyPressed()()) {
            panHotkeyPressed().set(pressed);
            if (!pressed)
                m_controller.commitCanvasPanOffset();
        }
        setCursor(pressed ? Qt::OpenHandCursor : Qt::ArrowCursor);
        return true;
    }
    if (down && (key == Qt::Key_Delete || key == Qt::Key_Backspace)) {
        if (isTextEditingFocused())
            return false;
        m_controller.removeCurrentSelection();
        return true;
    }
    if (down && keys.commandOrControl()) {
        switch (key) {
        case Qt::Key_Z:
            if (keys.shift())
                m_controller.redoGraphEdit();
            else
                m_controller.undoGraphEdit();
            return true;
        case Qt::Key_Y:
            m_controller.redoGraphEdit();
            return true;
        case Qt::Key_S:
            if (repeat)
                return true;
            if (isTextEditingFocused())
                return false;
            runDetached(saveAndToast(QPointer<BlueprintCanvasView>(this), e));
            return true;
        case Qt::Key_C:
            if (isTextEditingFocused())
                return false;
            m_controller.copySelectedNodes();
            return true;
        case Qt::Key_V:
            if (isTextEditingFocused())
                return false;
            m_controller.pasteClipboardNodes();
            return true;
        case Qt::Key_G:
            if (isTextEditingFocused())
                return false;
            m_controller.toggleCanvasGroupCreateMode();
            return true;
        default:
            break;
        }
    }
    if (key == Qt::Key_Escape && e.canvas().canvasGroupCreateMode()) {
        e.canvas().cancelCanvasGroupCreateMode();
        return true;
    }
    return false;
}

void BlueprintCanvasView::focusInEvent(QFocusEvent *event)
{
    syncPanHotkey();
    QWidget::focusInEvent(event);
}

void BlueprintCanvasView::focusOutEvent(QFocusEvent *event)
{
    if (panHotkeyPressed()())
        m_controller.commitCanvasPanOffset();
    panHotkeyPressed().set(false);
    QWidget::focusOutEvent(event);
}

// ---- menus and the group dialog -------------------------------------------------

namespace {

ContextMenuItem menuItem(const QString &label, const QString &id, const QString &icon, std::function<void()> action,
                         double size = 14, std::optional<QColor> color = std::nullopt)
{
    ContextMenuItem item = ContextMenuItem::entry(label, std::move(action), id);
    item.icon = IconSpec::svg(icon, size, color);
    return item;
}

} // namespace

void BlueprintCanvasView::showMenu(QPointF globalPos, QList<ContextMenuItem> items)
{
    if (!m_menuHost)
        return;
    const QPointF at = m_menuHost->window()->mapFromGlobal(globalPos);
    runDetached(m_menuHost->showAt(at, std::move(items)));
}

void BlueprintCanvasView::openNodeMenu(const QString &nodeId, QPointF globalPos)
{
    BlueprintCanvasController *c = &m_controller;
    showMenu(globalPos,
             {menuItem(QStringLiteral("copy"), QStringLiteral("copy_node"), QStringLiteral("assets/svg/copy.svg"),
                       [c] { c->copySelectedNodes(); }),
              menuItem(QStringLiteral("paste"), QStringLiteral("paste_node"), QStringLiteral("assets/svg/paste.svg"),
                       [c] { c->pasteClipboardNodes(); }),
              menuItem(QStringLiteral("cut"), QStringLiteral("cut_node"), QStringLiteral("assets/svg/cut.svg"),
                       [c] { c->cutSelectedNodes(); }),
              ContextMenuItem::separator(),
              menuItem(QStringLiteral("disconnect_connection"), QStringLiteral("disconnect_links"),
                       QStringLiteral("assets/svg/breakpoint.svg"),
                       [c, nodeId] { c->removeConnectionsByNode(nodeId); }),
              menuItem(
                  QStringLiteral("delete_node"), QStringLiteral("delete_node"), QStringLiteral("assets/svg/close.svg"),
                  [c] { c->removeSelectedNodes(); }, 10, rgba(kAccent))});
}

void BlueprintCanvasView::openCanvasMenu(QPointF globalPos)
{
    BlueprintCanvasController *c = &m_controller;
    showMenu(globalPos,
             {menuItem(QStringLiteral("copy"), QStringLiteral("copy_node"), QStringLiteral("assets/svg/copy.svg"),
                       [c] { c->copySelectedNodes(); }),
              menuItem(QStringLiteral("paste"), QStringLiteral("paste_node"), QStringLiteral("assets/svg/paste.svg"),
                       [c] { c->pasteClipboardNodes(); }),
              menuItem(QStringLiteral("cut"), QStringLiteral("cut_node"), QStringLiteral("assets/svg/cut.svg"),
                       [c] { c->cutSelectedNodes(); }),
              ContextMenuItem::separator(),
              menuItem(
                  QStringLiteral("draw_background_board"), QStringLiteral("create_group"),
                  QStringLiteral("assets/svg/background_panel.svg"), [c] { c->toggleCanvasGroupCreateMode(); }, 16),
              menuItem(QStringLiteral("package_as_group_node"), QStringLiteral("create_composite_group"),
                       QStringLiteral("assets/svg/bluePrintsNew.svg"),
                       [c] { c->editor().canvas().encapsulateSelectionAsComposite(); })});
}

void BlueprintCanvasView::openConnectionMenu(const QString &connectionId, QPointF globalPos)
{
    if (!editor().canvas().connectionById(connectionId))
        return;
    BlueprintCanvasController *c = &m_controller;
    showMenu(globalPos, {menuItem(QStringLiteral("disconnect_connection"), QStringLiteral("disconnect_connection"),
                                  QStringLiteral("assets/svg/breakpoint.svg"),
                                  [c, connectionId] { c->removeConnection(connectionId); })});
}

void BlueprintCanvasView::openGroupMenu(const BlueprintCanvasGroup &group, QPointF globalPos)
{
    BlueprintController *e = &editor();
    QPointer<BlueprintCanvasView> self(this);
    const QString id = group.id();
    QList<ContextMenuItem> items{menuItem(QStringLiteral("rename_or_recolor"), QStringLiteral("edit_group"),
                                          QStringLiteral("assets/svg/text.svg"), [self, group] {
                                              if (self)
                                                  self->showEditGroupDialog(group);
                                          })};
    if (group.collapsed())
        items << menuItem(QStringLiteral("expand_background_board"), QStringLiteral("toggle_group_collapsed"),
                          QStringLiteral("assets/svg/collapse.svg"),
                          [e, id] { e->canvas().toggleCanvasGroupCollapsed(id); });
    else
        items << menuItem(QStringLiteral("collapse_to_summary_block"), QStringLiteral("toggle_group_collapsed"),
                          QStringLiteral("assets/svg/expand.svg"),
                          [e, id] { e->canvas().toggleCanvasGroupCollapsed(id); });
    if (group.composite()) {
        items << menuItem(QStringLiteral("cancel_composite_node"), QStringLiteral("toggle_group_composite"),
                          QStringLiteral("assets/svg/sub_node.svg"),
                          [e, id] { e->canvas().updateCanvasGroup(id, {.collapsed = false, .composite = false}); });
        items << menuItem(QStringLiteral("enter_subgraph"), QStringLiteral("enter_group"),
                          QStringLiteral("assets/svg/enter.svg"), [e, id] { e->canvas().enterCanvasGroup(id); });
    } else {
        items << menuItem(QStringLiteral("package_as_group_node"), QStringLiteral("toggle_group_composite"),
                          QStringLiteral("assets/svg/sub_node.svg"),
                          [e, id] { e->canvas().updateCanvasGroup(id, {.collapsed = true, .composite = true}); });
    }
    items << ContextMenuItem::separator();
    items << menuItem(
        QStringLiteral("delete_background_board"), QStringLiteral("delete_group"),
        QStringLiteral("assets/svg/close.svg"), [e, id] { e->canvas().removeCanvasGroup(id); }, 10, rgba(kAccent));
    showMenu(globalPos, items);
}

namespace {

QCoro::Task<> runEditGroupDialog(QPointer<BlueprintCanvasView> view, BlueprintCanvasGroup group)
{
    if (!view)
        co_return;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new QLabel(i18n(QStringLiteral("name"))));
    auto *title = new QLineEdit(group.title());
    title->setObjectName(QStringLiteral("groupTitleField"));
    title->setPlaceholderText(i18n(QStringLiteral("enter_background_board_name")));
    column->addWidget(title);
    column->addWidget(new QLabel(i18n(QStringLiteral("color"))));
    auto *row = new QHBoxLayout;
    auto current = std::make_shared<quint32>(parseBlueprintColor(group.color()));
    auto *hex = new QLabel(blueprintColorToHex(*current));
    hex->setObjectName(QStringLiteral("groupColorText"));
    ColorPickerDropdown::Options options;
    options.value = QColor::fromRgba(*current);
    options.onChanged = [current, hex](const QColor &color) {
        *current = color.rgba();
        hex->setText(blueprintColorToHex(*current));
    };
    auto *picker = new ColorPickerDropdown(options);
    picker->setObjectName(QStringLiteral("groupColorPicker"));
    row->addWidget(picker);
    row->addWidget(hex, 1);
    column->addLayout(row);
    QTimer::singleShot(0, title, [title] { title->setFocus(); });
    auto typedTitle = std::make_shared<QString>(group.title());
    QObject::connect(title, &QLineEdit::textChanged, title, [typedTitle](const QString &text) { *typedTitle = text; });
    const std::optional<bool> result = co_await AppAlertDialog::show(view, QString(), AppAlertType::Caution,
                                                                     {.title = QStringLiteral("edit_background_board"),
                                                                      .confirmText = QStringLiteral("save"),
                                                                      .width = 420,
                                                                      .minHeight = 280,
                                                                      .content = content});
    if (!view || result != std::optional<bool>(true))
        co_return;
    const QString typed = typedTitle->trimmed();
    BlueprintController::to().canvas().updateCanvasGroup(group.id(),
                                                         {.color = blueprintColorToHex(*current),
                                                          .title = typed.isEmpty() ? group.title() : typed});
}

} // namespace

void BlueprintCanvasView::showEditGroupDialog(const BlueprintCanvasGroup &group)
{
    runDetached(runEditGroupDialog(QPointer<BlueprintCanvasView>(this), group));
}

// ---- painting -------------------------------------------------------------------

void BlueprintCanvasView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!size().isEmpty())
        m_controller.updateViewportSize(size());
    markDirty();
}

void BlueprintCanvasView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintCanvas(painter);
}

void BlueprintCanvasView::paintCanvas(QPainter &p)
{
    ensureSnapshot();
    const BlueprintController &e = editor();
    const QPointF pan = e.canvas().livePanOffset();
    if (!m_document || m_protected) {
        paintGrid(p, pan, rect());
        p.setPen(rgba(0xFF808080));
        if (!m_document)
            p.drawText(rect(), Qt::AlignCenter, i18n(QStringLiteral("create_blueprint_first")));
        else
            p.drawText(rect().adjusted(40, 0, -40, 0), Qt::AlignCenter | Qt::TextWordWrap,
                       i18n(QStringLiteral("blueprint_protected_canvas_message")));
        return;
    }
    // Groups and lines were culled around the view of the last rebuild; a
    // pan beyond that area culls again, so nothing that scrolls in is missing.
    if (!m_snapshotCover.isNull()
        && !m_snapshotCover.adjusted(-kCoverSlop, -kCoverSlop, kCoverSlop, kCoverSlop)
                .contains(Geo::visibleCanvasRect(pan, size(), m_zoom)))
        rebuildSnapshot();
    // While a line is drawn the cards show where it can end, so they follow it live.
    if (e.canvas().pendingConnection() || e.canvas().rewire())
        paintSceneDirect(p, pan);
    else
        paintScene(p, pan);
    if (const auto rect = e.canvas().groupCreateRect()) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(pan);
        p.scale(m_zoom, m_zoom);
        p.setPen(QPen(rgba(kAccent, 0.9), 1.2));
        p.setBrush(rgba(kAccent, 0.08));
        p.drawRoundedRect(*rect, 14, 14);
        p.restore();
    }
    if (const auto band = e.canvas().selectionRect()) {
        const QRectF view(canvasToView(band->topLeft()), canvasToView(band->bottomRight()));
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(QColor(255, 255, 255), 1));
        p.setBrush(QColor(255, 255, 255, 26));
        p.drawRect(view);
    }
    paintMiniMap(p);
}

// Everything painted in place, as while a connection is drawn.
void BlueprintCanvasView::paintSceneDirect(QPainter &p, QPointF pan)
{
    const BlueprintController &e = editor();
    paintGrid(p, pan, rect());
    p.setRenderHint(QPainter::Antialiasing);
    p.save();
    p.translate(pan);
    p.scale(m_zoom, m_zoom);
    const QRectF visible = Geo::visibleCanvasRect(pan, size(), m_zoom);
    for (const CanvasGroupVisual &visual : m_groups)
        paintGroup(p, visual);
    paintLines(p, m_layers.staticLines, false, false);
    if (m_overlayLine) {
        QPen pen(m_overlayLine->color, 2.4);
        pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(curveFor(*m_overlayLine));
    }
    paintLines(p, m_layers.movingLines, true, false);
    paintLines(p, m_layers.animatedLines, true, true);
    const QPointF drag = e.canvas().liveDragOffset();
    const QStringList dragged = e.canvas().dragPreviewIds();
    for (const NodeMeta &item : m_nodes) {
        const bool moving = !dragged.isEmpty() && dragged.contains(item.node.id());
        const QRectF shown = moving ? item.rect.translated(drag) : item.rect;
        if (!shown.intersects(visible))
            continue;
        p.save();
        p.translate(moving ? drag : QPointF());
        paintNode(p, item);
        p.restore();
    }
    p.restore();
}

namespace {

bool wholePixels(double v)
{
    return std::abs(v - std::round(v)) < 1e-6;
}

} // namespace

// The scene from cached pictures: grid, groups and settled lines in one
// opaque layer, the node cards in it too unless something live (moving or
// flowing lines, a dragged group) has to go between them, in which case the
// cards get a layer of their own. A pan within the margin only moves the
// pictures; dragged things are drawn live on top.
void BlueprintCanvasView::paintScene(QPainter &p, QPointF pan)
{
    const BlueprintController &e = editor();
    const QStringList dragged = e.canvas().dragPreviewIds();
    const QString draggedGroup = e.canvas().draggingGroupId();
    const bool liveBetween = !m_layers.movingLines.isEmpty() || !m_layers.animatedLines.isEmpty()
                             || !draggedGroup.isEmpty();
    const QString look = dragged.join(u'\n') + u'|' + draggedGroup + u'|' + QLatin1Char(liveBetween ? '2' : '1');
    const QPointF origin(kLayerMargin, kLayerMargin);

    if (!layerUsable(m_backLayer, pan, look)) {
        renderLayer(m_backLayer, pan, look, true, [&](QPainter &q, QPointF at) {
            const QRectF area(QPointF(0, 0), QSizeF(size()) + QSizeF(2 * kLayerMargin, 2 * kLayerMargin));
            paintGrid(q, at + origin, area);
            q.setRenderHint(QPainter::Antialiasing);
            q.save();
            q.translate(at + origin);
            q.scale(m_zoom, m_zoom);
            for (const CanvasGroupVisual &visual : m_groups)
                if (visual.group.id() != draggedGroup)
                    paintGroup(q, visual);
            if (draggedGroup.isEmpty())
                paintLines(q, m_layers.staticLines, false, false);
            q.restore();
            if (!liveBetween)
                paintNodeCards(q, at, origin, area, dragged);
        });
    }
    blitLayer(p, m_backLayer, pan);

    p.setRenderHint(QPainter::Antialiasing);
    p.save();
    p.translate(pan);
    p.scale(m_zoom, m_zoom);
    if (!draggedGroup.isEmpty()) {
        for (const CanvasGroupVisual &visual : m_groups)
            if (visual.group.id() == draggedGroup)
                paintGroup(p, visual);
        paintLines(p, m_layers.staticLines, false, false);
    }
    paintLines(p, m_layers.movingLines, true, false);
    paintLines(p, m_layers.animatedLines, true, true);
    p.restore();

    if (liveBetween) {
        if (!layerUsable(m_nodeLayer, pan, look)) {
            renderLayer(m_nodeLayer, pan, look, false, [&](QPainter &q, QPointF at) {
                const QRectF area(QPointF(0, 0), QSizeF(size()) + QSizeF(2 * kLayerMargin, 2 * kLayerMargin));
                paintNodeCards(q, at, origin, area, dragged);
            });
        }
        blitLayer(p, m_nodeLayer, pan);
    } else {
        m_nodeLayer = {};
    }

    // Dragged cards follow the pointer above everything else.
    if (!dragged.isEmpty()) {
        const QPointF drag = e.canvas().liveDragOffset();
        const CardLook cards = cardLook();
        for (const QString &id : dragged)
            if (const NodeMeta *item = meta(id))
                blitCard(p, *item, cards, pan + drag * m_zoom);
    }
}

bool BlueprintCanvasView::layerUsable(const Layer &layer, QPointF pan, const QString &look) const
{
    if (!layer.valid || layer.generation != m_generation || layer.look != look)
        return false;
    const double dpr = devicePixelRatioF();
    const QSize wanted = ((QSizeF(size()) + QSizeF(2 * kLayerMargin, 2 * kLayerMargin)) * dpr).toSize();
    if (layer.image.size() != wanted || !qFuzzyCompare(layer.image.devicePixelRatio(), dpr))
        return false;
    const QPointF moved = pan - layer.pan;
    if (std::abs(moved.x()) > kLayerMargin || std::abs(moved.y()) > kLayerMargin)
        return false;
    // Only whole device pixels, so the picture lines up with what is drawn live.
    return wholePixels(moved.x() * dpr) && wholePixels(moved.y() * dpr);
}

void BlueprintCanvasView::renderLayer(Layer &layer, QPointF pan, const QString &look, bool opaque,
                                      const std::function<void(QPainter &, QPointF)> &body)
{
    const double dpr = devicePixelRatioF();
    const QSize pixels = ((QSizeF(size()) + QSizeF(2 * kLayerMargin, 2 * kLayerMargin)) * dpr).toSize();
    const QImage::Format format = opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    if (layer.image.size() != pixels || layer.image.format() != format)
        layer.image = QImage(pixels, format);
    layer.image.setDevicePixelRatio(dpr);
    if (!opaque)
        layer.image.fill(Qt::transparent);
    {
        QPainter q(&layer.image);
        q.setFont(font());
        body(q, pan);
    }
    layer.pan = pan;
    layer.generation = m_generation;
    layer.look = look;
    layer.valid = true;
}

void BlueprintCanvasView::blitLayer(QPainter &p, const Layer &layer, QPointF pan) const
{
    p.drawImage(pan - layer.pan - QPointF(kLayerMargin, kLayerMargin), layer.image);
}

// The background and its grid (lines every 10 and 60 units, the fine ones
// only while they stay 6 px apart) come from one tile of a 60-unit period,
// drawn once per zoom and laid with the pan as the brush origin.
void BlueprintCanvasView::paintGrid(QPainter &p, QPointF offset, const QRectF &area) const
{
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    if (m_gridTile.isNull() || m_gridTileZoom != m_zoom || !qFuzzyCompare(m_gridTile.devicePixelRatio(), dpr)) {
        const int side = std::max(1, int(std::lround(60 * m_zoom * dpr)));
        const int thickness = std::max(1, int(std::lround(dpr)));
        m_gridTile = QImage(side, side, QImage::Format_RGB32);
        m_gridTile.fill(rgba(0xFF1B1B1B));
        QPainter q(&m_gridTile);
        if (10 * m_zoom >= 6)
            for (int k = 1; k < 6; ++k) {
                const int at = int(std::lround(side * k / 6.0));
                q.fillRect(QRect(at, 0, thickness, side), QColor(255, 255, 255, 8));
                q.fillRect(QRect(0, at, side, thickness), QColor(255, 255, 255, 8));
            }
        if (60 * m_zoom >= 6) {
            q.fillRect(QRect(0, 0, thickness, side), QColor(255, 255, 255, 18));
            q.fillRect(QRect(0, 0, side, thickness), QColor(255, 255, 255, 18));
        }
        q.end();
        m_gridTile.setDevicePixelRatio(dpr);
        m_gridTileZoom = m_zoom;
    }
    p.save();
    p.setBrushOrigin(offset);
    p.fillRect(area, QBrush(m_gridTile));
    p.restore();
}

QPainterPath BlueprintCanvasView::curveFor(const CanvasConnectionLine &line) const
{
    const auto cached = m_curveCache.constFind(line.id);
    return cached != m_curveCache.constEnd() ? cached->path : Geo::connectionPath(line.from, line.to);
}

void BlueprintCanvasView::paintLines(QPainter &p, const QList<CanvasConnectionLine> &lines, bool withDragOffset,
                                     bool animated) const
{
    if (lines.isEmpty())
        return;
    const BlueprintController &e = editor();
    const QPointF drag = e.canvas().liveDragOffset();
    const QStringList touched = e.canvas().dragPreviewIds().isEmpty() ? m_draggingIds : e.canvas().dragPreviewIds();
    const bool pulse = e.canvas().compileErrorPulse();
    const double phase = animated ? -42.0 * BlueprintDashFlowTicker::instance().elapsedSeconds() : 0.0;
    p.setBrush(Qt::NoBrush);
    for (const CanvasConnectionLine &line : lines) {
        QColor color = line.compileError ? rgba(kLoss, pulse ? 1.0 : 0.35) : line.color;
        if (line.faded && !line.compileError)
            color.setAlphaF(color.alphaF() * 0.25);
        QPen pen(color, line.emphasised || line.compileError ? 2.4 : 1.6);
        if (line.flows()) {
            pen.setDashPattern({6, 4});
            pen.setDashOffset(phase / pen.widthF());
        }
        p.setPen(pen);
        if (withDragOffset && !drag.isNull()
            && (touched.contains(line.fromNodeId) || touched.contains(line.toNodeId))) {
            const QPointF from = line.from + (touched.contains(line.fromNodeId) ? drag : QPointF());
            const QPointF to = line.to + (touched.contains(line.toNodeId) ? drag : QPointF());
            p.drawPath(Geo::connectionPath(from, to));
        } else {
            p.drawPath(curveFor(line));
        }
    }
}

void BlueprintCanvasView::paintGroup(QPainter &p, const CanvasGroupVisual &visual) const
{
    const BlueprintController &e = editor();
    const BlueprintCanvasGroup &group = visual.group;
    const QColor color = QColor::fromRgba(parseBlueprintColor(group.color()));
    const bool dragging = e.canvas().draggingGroupId() == group.id();
    const bool selected = e.canvas().selectedCanvasGroupId() == group.id();
    const bool emphasised = selected || dragging;
    const bool dimmed = !e.canvas().selectedCanvasGroupId().isEmpty() && !selected && !dragging;
    const auto tinted = [&](double alpha) {
        QColor c = color;
        c.setAlphaF(alpha);
        return c;
    };
    p.save();
    if (dragging)
        p.translate(e.canvas().liveDragOffset());
    p.setOpacity(dimmed ? 0.22 : 1.0);
    const QRectF r = visual.rect;
    p.setPen(QPen(tinted(emphasised ? 0.88 : 0.42), emphasised ? 1.6 : 1.0));
    p.setBrush(tinted(emphasised ? 0.14 : 0.08));
    p.drawRoundedRect(r, 5, 5);
    const QRectF bar(r.left(), r.top(), r.width(), std::min(32.0, r.height()));
    QLinearGradient gradient(bar.topLeft(), bar.bottomLeft());
    gradient.setColorAt(0, tinted(0.40));
    gradient.setColorAt(1, tinted(0.20));
    QPainterPath barPath;
    barPath.addRoundedRect(bar, 5, 5);
    p.fillPath(barPath, gradient);
    p.setPen(QPen(tinted(emphasised ? 0.48 : 0.28), 1));
    p.drawLine(bar.bottomLeft(), bar.bottomRight());
    const double dot = group.collapsed() ? 9 : 8;
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(bar.left() + 12, bar.center().y() - dot / 2, dot, dot));
    QFont font = p.font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(Qt::white);
    const double textLeft = bar.left() + 12 + dot + 8;
    const QString suffix = group.composite() ? i18n(group.collapsed() ? QStringLiteral("subgraph_label")
                                                                      : QStringLiteral("composite_node_label"))
                                             : QString();
    const double suffixWidth = suffix.isEmpty() ? 0 : QFontMetricsF(font).horizontalAdvance(suffix) + 8;
    const QRectF titleRect(textLeft, bar.top(), std::max(0.0, bar.right() - 12 - suffixWidth - textLeft), bar.height());
    p.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(font).elidedText(BlueprintTemplateTexts::shown(group.title()), Qt::ElideRight,
                                              titleRect.width()));
    if (!suffix.isEmpty()) {
        p.setPen(rgba(0xFF808080));
        p.drawText(QRectF(titleRect.right() + 8, bar.top(), suffixWidth, bar.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, suffix);
    }
    if (group.collapsed()) {
        font.setWeight(QFont::Normal);
        font.setPixelSize(11);
        p.setFont(font);
        p.setPen(rgba(0xFF808080));
        QString summary = i18n(QStringLiteral("node_count_summary"),
                               {{QStringLiteral("count"), QString::number(group.nodeIds().size())}});
        if (group.composite())
            summary += QStringLiteral(" · ") + i18n(QStringLiteral("double_click_enter_hint"));
        p.drawText(QRectF(r.left() + 12, bar.bottom() + 4, r.width() - 24, 18), Qt::AlignLeft | Qt::AlignTop, summary);
    }
    p.restore();
}

BlueprintCanvasView::CardLook BlueprintCanvasView::cardLook() const
{
    const BlueprintController &e = editor();
    CardLook look;
    for (const QString &id : e.canvas().selectedNodeIds())
        look.selected.insert(id);
    for (const QString &id : m_draggingIds)
        look.selected.insert(id);
    for (const QString &id : e.canvas().compileErrorNodeIds())
        look.errorNodes.insert(id);
    look.pulse = e.canvas().compileErrorPulse();
    look.selectedConnection = e.canvas().selectedConnectionId();
    look.dpr = devicePixelRatioF();
    return look;
}

// A node's card is drawn once per look and zoom and then blitted, so a frame
// of many nodes costs little more than its lines.
const QImage &BlueprintCanvasView::cardImage(const NodeMeta &item, const CardLook &look) const
{
    const QString &id = item.node.id();
    const bool error = look.errorNodes.contains(id);
    QString key = item.node.schemaId() + QLatin1Char('|') + item.node.note() + QLatin1Char('|')
                  + QString::number(quintptr(item.schema.get())) + QLatin1Char('|') + QString::number(m_zoom)
                  + QLatin1Char('|') + QString::number(look.dpr) + QLatin1Char(look.selected.contains(id) ? 'S' : '-')
                  + QLatin1Char(error ? (look.pulse ? 'E' : 'e') : '-')
                  + QLatin1Char(look.errorNodes.isEmpty() ? '-' : 'D') + QLatin1Char('|') + look.selectedConnection;
    if (item.schema)
        for (const BlueprintPortSchema &in : item.schema->inputs) {
            const QString paramKey = blueprintInlineConstParamKey(in.key, item.node.schemaId());
            if (!paramKey.isEmpty())
                key += QLatin1Char(isUsableConst(item.node.params().value(paramKey))
                                           && m_connectedInputs.contains(key2(id, in.key))
                                       ? 'g'
                                       : 'n');
        }
    auto cached = m_nodeImages.find(id);
    if (cached == m_nodeImages.end() || cached->key != key) {
        const QRectF target = item.rect.adjusted(-kCardMargin, -kCardMargin, kCardMargin, kCardMargin);
        const double scale = m_zoom * look.dpr;
        QImage image(QSize(int(std::ceil(target.width() * scale)), int(std::ceil(target.height() * scale))),
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(look.dpr);
        image.fill(Qt::transparent);
        {
            QPainter q(&image);
            q.setFont(font());
            q.setRenderHint(QPainter::Antialiasing);
            q.setRenderHint(QPainter::TextAntialiasing);
            q.scale(m_zoom, m_zoom);
            q.translate(-target.topLeft());
            paintNode(q, item);
        }
        cached = m_nodeImages.insert(id, {key, image});
    }
    return cached->image;
}

// The card's top-left lands on a whole device pixel, so it is copied 1:1.
void BlueprintCanvasView::blitCard(QPainter &p, const NodeMeta &item, const CardLook &look, QPointF offset) const
{
    const QPointF at = (item.rect.topLeft() - QPointF(kCardMargin, kCardMargin)) * m_zoom + offset;
    p.drawImage(QPointF(std::round(at.x() * look.dpr) / look.dpr, std::round(at.y() * look.dpr) / look.dpr),
                cardImage(item, look));
}

void BlueprintCanvasView::paintNodeCards(QPainter &p, QPointF pan, QPointF origin, const QRectF &area,
                                         const QStringList &skip) const
{
    const CardLook look = cardLook();
    for (const NodeMeta &item : m_nodes) {
        if (!skip.isEmpty() && skip.contains(item.node.id()))
            continue;
        const QRectF shown(item.rect.topLeft() * m_zoom + pan + origin, item.rect.size() * m_zoom);
        if (shown.intersects(area))
            blitCard(p, item, look, pan + origin);
    }
}

void BlueprintCanvasView::paintNode(QPainter &p, const NodeMeta &item) const
{
    BlueprintController &e = editor();
    const BlueprintNodeInstance &node = item.node;
    const BlueprintNodeSchema *schema = item.schema.get();
    const QRectF r = item.rect;
    const double title = BlueprintNodeGeometry::titleHeight(node);
    const auto pending = e.canvas().pendingConnection();
    const auto moving = e.canvas().rewire();
    const bool selected = e.canvas().selectedNodeIds().contains(node.id()) || m_draggingIds.contains(node.id());
    const QStringList errorNodes = e.canvas().compileErrorNodeIds();
    const bool error = errorNodes.contains(node.id());
    const bool dimmed = !errorNodes.isEmpty() && !error;

    // Whether the node can take the connection being drawn.
    bool connectable = true;
    if (pending && schema) {
        connectable = false;
        if (pending->fromOutput()) {
            connectable = pending->sourceNodeId == node.id();
            for (const BlueprintPortSchema &in : schema->inputs)
                connectable = connectable || m_controller.canConnectToInput(node.id(), in.key);
        } else {
            connectable = pending->targetNodeId == node.id();
            for (const BlueprintPortSchema &out : schema->outputs)
                connectable = connectable || m_controller.canConnectToOutput(node.id(), out.key);
        }
    }
    double opacity = connectable ? 1.0 : 0.5;
    if (dimmed && !selected && !error && !(pending && connectable))
        opacity = std::min(opacity, 0.22);
    p.save();
    p.setOpacity(opacity);

    // Card and border.
    QPainterPath card;
    card.addRoundedRect(r, 8, 8);
    p.fillPath(card, QColor(0, 0, 0, 128));
    const quint32 base = categoryColor(schema);
    QLinearGradient gradient(r.topLeft(), QPointF(r.right(), r.top() + title));
    gradient.setColorAt(0, QColor::fromRgba(0x80000000u | base));
    gradient.setColorAt(1, QColor::fromRgba(base & 0x00FFFFFFu));
    // The title bar: top corners rounded, bottom edge straight.
    QPainterPath bar;
    bar.moveTo(r.left(), r.top() + title);
    bar.lineTo(r.left(), r.top() + 8);
    bar.arcTo(QRectF(r.left(), r.top(), 16, 16), 180, -90);
    bar.lineTo(r.right() - 8, r.top());
    bar.arcTo(QRectF(r.right() - 16, r.top(), 16, 16), 90, -90);
    bar.lineTo(r.right(), r.top() + title);
    bar.closeSubpath();
    p.fillPath(bar, gradient);
    p.setPen(QPen(QColor(0, 0, 0), 1.5));
    p.drawLine(QPointF(r.left(), r.top() + title), QPointF(r.right(), r.top() + title));
    if (error) {
        p.setPen(QPen(rgba(kLoss, e.canvas().compileErrorPulse() ? 1.0 : 0.35), 1.9));
    } else if (selected) {
        p.setPen(QPen(rgba(kAccent, 0.8), 1.5));
    } else {
        p.setPen(QPen(QColor(0, 0, 0), 1.5));
    }
    p.setBrush(Qt::NoBrush);
    p.drawPath(card);

    // Title and note.
    QFont font = p.font();
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(Qt::white);
    const QString name = schema ? schema->shownName() : node.schemaId();
    const QRectF titleRect(r.left() + 10, r.top() + 9, r.width() - 20, 16);
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(font).elidedText(name, Qt::ElideRight, titleRect.width()));
    if (!node.note().trimmed().isEmpty()) {
        font.setPixelSize(11);
        font.setWeight(QFont::Normal);
        p.setFont(font);
        p.setPen(QColor(255, 255, 255, 219));
        const QRectF line = noteRect(r);
        p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(font).elidedText(BlueprintTemplateTexts::shown(node.note().trimmed()), Qt::ElideRight,
                                                  line.width()));
    }
    if (!schema) {
        p.restore();
        return;
    }

    // Port rows.
    font.setPixelSize(10);
    font.setWeight(QFont::Normal);
    p.setFont(font);
    const QFontMetricsF metrics(font);
    const QString selectedConnection = e.canvas().selectedConnectionId();
    const auto dot = [&](QPointF centre, const QColor &color, bool filled) {
        p.setPen(QPen(color, 1.4));
        p.setBrush(filled ? QBrush(color) : QBrush(Qt::NoBrush));
        p.drawEllipse(centre, 5, 5);
    };
    for (int i = 0; i < BlueprintNodeGeometry::rowCount(schema); ++i) {
        if (i < schema->inputs.size()) {
            const BlueprintPortSchema &in = schema->inputs.at(i);
            const QRectF half = inputHalfRect(r, title, i);
            const auto single = singleConnection(node.id(), in.key, true);
            const bool highlighted = (pending && pending->fromInput() && pending->targetNodeId == node.id()
                                      && pending->targetPortKey == in.key)
                                     || (single && !selectedConnection.isEmpty() && single->id() == selectedConnection);
            const bool inputConnectable = (pending && m_controller.canConnectToInput(node.id(), in.key))
                                          || (moving && moving->end == BlueprintConnectionEndpoint::to
                                              && m_controller.canReconnectToInput(node.id(), in.key));
            const QString paramKey = blueprintInlineConstParamKey(in.key, node.schemaId());
            std::optional<QColor> color = portAccent(schema, in, true);
            if (!color && !paramKey.isEmpty() && isUsableConst(node.params().value(paramKey))
                && m_connectedInputs.contains(key2(node.id(), in.key)))
                color = rgba(0xFF808080);
            const QColor shown = color ? *color : inputConnectable ? rgba(kGain) : flowColor(in.flowKind);
            const QPointF anchor = BlueprintNodeGeometry::portAnchor(node, i, false);
            dot(anchor, shown, inputConnectable || highlighted);
            p.setPen(highlighted ? Qt::white : rgba(0xFFB2B2B2));
            const double labelRight = paramKey.isEmpty() ? half.right() : half.right() - 42;
            const QRectF label(anchor.x() + 9, half.top(), std::max(0.0, labelRight - anchor.x() - 9), half.height());
            p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                       metrics.elidedText(BlueprintTemplateTexts::shown(in.label), Qt::ElideRight, label.width()));
        }
        if (i < schema->outputs.size()) {
            const BlueprintPortSchema &out = schema->outputs.at(i);
            const QRectF half = outputHalfRect(r, title, i);
            const bool origin = pending && pending->fromOutput() && pending->sourceNodeId == node.id()
                                && pending->sourcePortKey == out.key;
            const bool outputConnectable = pending && pending->fromInput()
                                           && m_controller.canConnectToOutput(node.id(), out.key);
            const std::optional<QColor> accent = portAccent(schema, out, false);
            QColor shown = accent ? *accent : flowColor(out.flowKind);
            if (outputConnectable)
                shown = rgba(kGain);
            const QPointF anchor = BlueprintNodeGeometry::portAnchor(node, i, true);
            dot(anchor, shown, origin || outputConnectable);
            p.setPen(origin ? Qt::white : rgba(0xFFB2B2B2));
            const QRectF label(half.left(), half.top(), std::max(0.0, anchor.x() - 9 - half.left()), half.height());
            p.drawText(label, Qt::AlignRight | Qt::AlignVCenter,
                       metrics.elidedText(BlueprintTemplateTexts::shown(out.label), Qt::ElideRight, label.width()));
        }
    }
    p.restore();
}

void BlueprintCanvasView::paintMiniMap(QPainter &p) const
{
    if (m_worldBounds.isNull() || width() < 400 || height() < 300)
        return;
    const QRectF box(width() - 192, height() - 132, 180, 120);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    // Opaque: nodes under the corner would show through between the blocks.
    p.setBrush(QColor(16, 16, 16));
    p.drawRect(box);
    const QRectF visible = Geo::visibleCanvasRect(editor().canvas().livePanOffset(), size(), m_zoom);
    const QRectF world = m_worldBounds.united(visible);
    const double scale = std::min((box.width() - 8) / world.width(), (box.height() - 8) / world.height());
    const auto map = [&](const QRectF &r) {
        return QRectF(box.left() + 4 + (r.left() - world.left()) * scale,
                      box.top() + 4 + (r.top() - world.top()) * scale, r.width() * scale, r.height() * scale);
    };
    const QStringList selected = editor().canvas().selectedNodeIds();
    p.setPen(Qt::NoPen);
    for (const NodeMeta &item : m_nodes) {
        p.setBrush(selected.contains(item.node.id()) ? rgba(kAccent) : QColor(255, 255, 255, 90));
        p.drawRect(map(item.rect));
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(rgba(kAccent, 0.8), 1));
    p.drawRect(map(visible));
    p.restore();
}
