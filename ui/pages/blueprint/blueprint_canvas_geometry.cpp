#include "ui/pages/blueprint/blueprint_canvas_geometry.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace BlueprintCanvasGeometry {

QPainterPath connectionPath(QPointF from, QPointF to)
{
    const double offset = std::max(40.0, std::abs(to.x() - from.x()) / 2.0);
    QPainterPath path(from);
    path.cubicTo(from + QPointF(offset, 0), to - QPointF(offset, 0), to);
    return path;
}

QPointF screenToCanvas(QPointF pan, QPointF viewPoint, double zoom)
{
    return (viewPoint - pan) / zoom;
}

QRectF visibleCanvasRect(QPointF pan, QSizeF viewport, double zoom)
{
    return {-pan.x() / zoom, -pan.y() / zoom, viewport.width() / zoom, viewport.height() / zoom};
}

QPointF contentOrigin(const QRectF &nodeBounds)
{
    return {std::max(0.0, -nodeBounds.left()) + 120.0, std::max(0.0, -nodeBounds.top()) + 120.0};
}

bool containsHalfOpen(const QRectF &rect, QPointF p)
{
    return p.x() >= rect.left() && p.x() < rect.right() && p.y() >= rect.top() && p.y() < rect.bottom();
}

std::optional<QString> hitTestNodeId(const QSet<QString> &hitTestable, const QList<CanvasNodeRect> &rects, QPointF p)
{
    for (auto it = rects.crbegin(); it != rects.crend(); ++it)
        if (hitTestable.contains(it->nodeId) && containsHalfOpen(it->rect, p))
            return it->nodeId;
    return std::nullopt;
}

std::optional<CanvasGroupVisual> hitTestGroupVisual(QPointF p, const QList<CanvasGroupVisual> &visuals)
{
    for (auto it = visuals.crbegin(); it != visuals.crend(); ++it)
        if (containsHalfOpen(it->rect, p))
            return *it;
    return std::nullopt;
}

bool isPointOnGroupTitle(QPointF p, const CanvasGroupVisual &visual)
{
    const QRectF &r = visual.rect;
    return containsHalfOpen(QRectF(r.left(), r.top(), r.width(), std::min(r.height(), groupTitleHeight)), p);
}

bool isPointOnGroupResizeHotzone(QPointF p, const CanvasGroupVisual &visual)
{
    if (visual.group.collapsed())
        return false;
    const QRectF &r = visual.rect;
    const bool withinX = r.left() - resizeReach <= p.x() && p.x() <= r.right() + resizeReach;
    const bool withinY = r.top() - resizeReach <= p.y() && p.y() <= r.bottom() + resizeReach;
    if (withinY && (std::abs(p.x() - r.left()) <= resizeBand || std::abs(p.x() - r.right()) <= resizeBand))
        return true;
    return withinX && (std::abs(p.y() - r.top()) <= resizeBand || std::abs(p.y() - r.bottom()) <= resizeBand);
}

double distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF v = b - a;
    const double lengthSquared = QPointF::dotProduct(v, v);
    QPointF nearest = a;
    if (lengthSquared > 0.0001) {
        const double t = std::clamp(QPointF::dotProduct(p - a, v) / lengthSquared, 0.0, 1.0);
        nearest = a + t * v;
    }
    return QLineF(p, nearest).length();
}

double distanceToConnectionLine(const CanvasConnectionLine &line, QPointF p)
{
    // Coinciding ends make a loop of the curve; such a line is its one point.
    if (line.from == line.to)
        return QLineF(p, line.from).length();
    const QPainterPath path = connectionPath(line.from, line.to);
    if (path.elementCount() == 0)
        return QLineF(p, line.from).length();
    const double length = path.length();
    if (length <= 0)
        return QLineF(p, line.from).length();
    QPointF a = path.pointAtPercent(0);
    double best = std::numeric_limits<double>::infinity();
    for (int i = 1; i <= 32; ++i) {
        const QPointF b = path.pointAtPercent(path.percentAtLength(i * length / 32.0));
        best = std::min(best, distanceToSegment(p, a, b));
        a = b;
    }
    return best;
}

std::optional<QString> hitTestConnection(QPointF p, const QList<CanvasConnectionLine> &lines, double zoom)
{
    const double threshold = 8.0 / zoom;
    std::optional<QString> best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const CanvasConnectionLine &line : lines) {
        const double d = distanceToConnectionLine(line, p);
        if (d <= threshold && d < bestDistance) {
            best = line.id;
            bestDistance = d;
        }
    }
    return best;
}

bool isLineVisible(const CanvasConnectionLine &line, const QRectF &rect)
{
    const double minX = std::min(line.from.x(), line.to.x());
    const double maxX = std::max(line.from.x(), line.to.x());
    const double minY = std::min(line.from.y(), line.to.y());
    const double maxY = std::max(line.from.y(), line.to.y());
    return maxX + 240 > rect.left() && minX - 240 < rect.right() && maxY + 100 > rect.top()
           && minY - 100 < rect.bottom();
}

std::array<QRectF, 8> resizeZones(QSizeF panel)
{
    const double w = panel.width();
    const double h = panel.height();
    const double across = std::max(0.0, w - 28);
    const double down = std::max(0.0, h - 28);
    return {QRectF(0, 0, 14, 14),       QRectF(14, 0, across, 8),       QRectF(w - 14, 0, 14, 14),
            QRectF(w - 8, 14, 8, down), QRectF(w - 14, h - 14, 14, 14), QRectF(14, h - 8, across, 8),
            QRectF(0, h - 14, 14, 14),  QRectF(0, 14, 8, down)};
}

std::optional<QString> dropGroupForBounds(const QList<CanvasGroupVisual> &visuals, const QRectF &bounds)
{
    std::optional<QString> best;
    double bestArea = -1;
    for (auto it = visuals.crbegin(); it != visuals.crend(); ++it) {
        const QRectF overlap = it->rect.intersected(bounds);
        if (overlap.width() <= 0 || overlap.height() <= 0)
            continue;
        const double area = overlap.width() * overlap.height();
        if (area >= bestArea) {
            bestArea = area;
            best = it->group.id();
        }
    }
    return best;
}

bool isNodeRectInsideGroup(const QRectF &group, const QRectF &node)
{
    const QRectF shrunk = group.adjusted(6, 6, -6, -6);
    if (shrunk.left() >= shrunk.right() || shrunk.top() >= shrunk.bottom())
        return false;
    if (containsHalfOpen(shrunk, node.center()))
        return true;
    const QRectF overlap = node.intersected(shrunk);
    if (overlap.width() <= 0 || overlap.height() <= 0)
        return false;
    return overlap.width() * overlap.height() >= 0.6 * node.width() * node.height();
}

} // namespace BlueprintCanvasGeometry
