#include "chart/src/drawing/extended_line_object.h"

#include "chart/src/drawing/drawing_geometry.h"

#include <QPainter>

#include <algorithm>
#include <limits>

using namespace DrawingGeometry;

ExtendedLineObject::ExtendedLineObject(MapperPtr mapper, double index, double price)
    : TwoPointDrawingObject(std::move(mapper), index, price)
{
}

void ExtendedLineObject::paint(QPainter &painter, const ToScreen &toScreen)
{
    if (!mapper())
        return;
    const QPointF a = toCanvas(m_start);
    const QPointF d = toCanvas(m_end) - a;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(strokePen(baseColor, strokeWidth(), Qt::FlatCap));
    if (length(d) < 1e-6) {
        painter.setPen(strokePen(baseColor, 1, Qt::FlatCap));
        painter.drawLine(a, a + QPointF(1, 0)); // a one-pixel mark where both points coincide
        painter.restore();
        return;
    }
    const QList<double> crossings = edgeCrossings(a, d, mapper()->chartRect());
    const auto [lowest, highest] = std::minmax_element(crossings.begin(), crossings.end());
    const QPointF p = a + d * *lowest;
    const QPointF q = a + d * *highest;
    if (length(q - p) > 0.001)
        drawStyledSegment(painter, p, q, style);
    painter.restore();
    if (length(q - p) > 0.001 && (selected || hovered))
        paintSelection(painter, toScreen);
}

bool ExtendedLineObject::hitTest(double index, double price) const
{
    if (!mapper())
        return false;
    const QPointF a = toCanvas(m_start);
    const std::optional<double> distance = distanceToRay(toCanvas({index, price}), a, toCanvas(m_end) - a,
                                                         -std::numeric_limits<double>::infinity());
    return distance && *distance <= kHitDistance;
}

std::shared_ptr<DrawingObject> ExtendedLineObject::copyWith(double index, double price, double startIndex,
                                                            double startPrice) const
{
    return copyPoints<ExtendedLineObject>(index, price, startIndex, startPrice);
}
