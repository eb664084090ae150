#pragma once

#include "strategy/model/blueprint_canvas_group.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>

// The canvas's own idea of what lies where, in canvas coordinates. Painting
// and every hit test read the same rectangles and the same curve, so a thing
// is hit exactly where it is drawn at any zoom.

struct CanvasNodeRect {
    QString nodeId;
    QRectF rect;
};

struct CanvasGroupVisual {
    BlueprintCanvasGroup group;
    QRectF rect;
};

struct CanvasConnectionLine {
    QString id;
    QPointF from;
    QPointF to;
    QString fromNodeId;
    QString toNodeId;
    QColor color;
    bool compileError = false;
    bool emphasised = false;
    bool faded = false;
    bool dashed = false;
    bool animated = false;

    bool flows() const { return dashed && animated; }
};

namespace BlueprintCanvasGeometry {

inline constexpr double groupTitleHeight = 32.0;
inline constexpr double resizeBand = 8.0;
inline constexpr double resizeReach = 14.0;

// The one connection curve: a cubic with horizontal tangents at both ends and
// a control offset of max(40, |dx| / 2).
QPainterPath connectionPath(QPointF from, QPointF to);

// A view point v shows the canvas point (v − pan) / zoom.
QPointF screenToCanvas(QPointF pan, QPointF viewPoint, double zoom);
QRectF visibleCanvasRect(QPointF pan, QSizeF viewport, double zoom);
// Keeps nodes at negative coordinates inside the content.
QPointF contentOrigin(const QRectF &nodeBounds);

// Half-open containment: left and top edges inside, right and bottom outside.
bool containsHalfOpen(const QRectF &rect, QPointF p);

std::optional<QString> hitTestNodeId(const QSet<QString> &hitTestable, const QList<CanvasNodeRect> &rects, QPointF p);
std::optional<CanvasGroupVisual> hitTestGroupVisual(QPointF p, const QList<CanvasGroupVisual> &visuals);
bool isPointOnGroupTitle(QPointF p, const CanvasGroupVisual &visual);
bool isPointOnGroupResizeHotzone(QPointF p, const CanvasGroupVisual &visual);
double distanceToSegment(QPointF p, QPointF a, QPointF b);
double distanceToConnectionLine(const CanvasConnectionLine &line, QPointF p);
// The nearest line within 8 view pixels (8 / zoom canvas units); the first
// of equally near lines wins.
std::optional<QString> hitTestConnection(QPointF p, const QList<CanvasConnectionLine> &lines, double zoom);
// Margins of 240 across and 100 up and down cover the curve's bulge.
bool isLineVisible(const CanvasConnectionLine &line, const QRectF &rect);

// The eight resize zones of an expanded group, in panel coordinates, in the
// order topLeft, top, topRight, right, bottomRight, bottom, bottomLeft, left.
std::array<QRectF, 8> resizeZones(QSizeF panel);

// The group whose visual overlaps the bounds most; the earlier on equal area.
std::optional<QString> dropGroupForBounds(const QList<CanvasGroupVisual> &visuals, const QRectF &bounds);
// Whether a member node still counts as inside its group's rectangle.
bool isNodeRectInsideGroup(const QRectF &group, const QRectF &node);

// A line ends at a port within 12 view pixels.
inline double portHitRadius(double zoom)
{
    return 12.0 / zoom;
}

} // namespace BlueprintCanvasGeometry
