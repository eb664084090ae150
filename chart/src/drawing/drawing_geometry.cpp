#include "chart/src/drawing/drawing_geometry.h"

#include <QPainter>

#include <cmath>

namespace DrawingGeometry {

QColor withOpacity(QRgb color, double opacity)
{
    return QColor::fromRgba((color & 0x00FFFFFF) | (QRgb(std::lround(255 * opacity)) << 24));
}

double length(QPointF vector)
{
    return std::hypot(vector.x(), vector.y());
}

double distanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const double squared = QPointF::dotProduct(d, d);
    if (squared <= 0.001)
        return length(p - a);
    const double t = std::clamp(QPointF::dotProduct(p - a, d) / squared, 0.0, 1.0);
    return length(p - (a + d * t));
}

std::optional<double> distanceToRay(QPointF p, QPointF a, QPointF d, double minT)
{
    const double squared = QPointF::dotProduct(d, d);
    if (std::sqrt(squared) < 1e-6)
        return length(p - a);
    const double t = QPointF::dotProduct(p - a, d) / squared;
    if (t < minT)
        return std::nullopt;
    return length(p - (a + d * t));
}

void drawDashes(QPainter &painter, QPointF a, QPointF b, double dash, double gap)
{
    const double total = length(b - a);
    if (total < 0.001)
        return;
    const QPointF unit = (b - a) / total;
    for (double s = 0; s < total; s += dash + gap)
        painter.drawLine(a + unit * s, a + unit * std::min(s + dash, total));
}

void drawStyledSegment(QPainter &painter, QPointF a, QPointF b, LineStyle style)
{
    if (length(b - a) <= 0.001)
        return;
    switch (style) {
    case LineStyle::solid:
        painter.drawLine(a, b);
        break;
    case LineStyle::dashed:
        drawDashes(painter, a, b, 5, 5);
        break;
    case LineStyle::dotted:
        drawDashes(painter, a, b, 1, 4);
        break;
    }
}

QList<double> edgeCrossings(QPointF origin, QPointF direction, const QRectF &rect, bool withLeft)
{
    QList<double> result;
    if (std::abs(direction.x()) > 1e-9) {
        if (withLeft)
            result.append((rect.left() - origin.x()) / direction.x());
        result.append((rect.right() - origin.x()) / direction.x());
    }
    if (std::abs(direction.y()) > 1e-9) {
        result.append((rect.top() - origin.y()) / direction.y());
        result.append((rect.bottom() - origin.y()) / direction.y());
    }
    return result;
}

QPen strokePen(QRgb color, double width, Qt::PenCapStyle cap)
{
    QPen pen(QColor::fromRgba(color), width, Qt::SolidLine, cap, Qt::RoundJoin);
    return pen;
}

} // namespace DrawingGeometry
