#include "chart/src/drawing/ray_line_object.h"

#include "chart/src/drawing/drawing_geometry.h"

#include <QPainter>

#include <algorithm>

using namespace DrawingGeometry;

RayLineObject::RayLineObject(MapperPtr mapper, double index, double price)
    : TwoPointDrawingObject(std::move(mapper), index, price)
{
}

void RayLineObject::paint(QPainter &painter, const ToScreen &toScreen)
{
    if (!mapper())
        return;
    const QPointF a = toCanvas(m_start);
    const QPointF b = toCanvas(m_end);
    QPointF d = b - a;
    if (length(d) < 0.001)
        d = QPointF(1, 0); // a collapsed ray points right
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(strokePen(baseColor, strokeWidth()));
    drawStyledSegment(painter, a, b, style);
    QList<double> ahead = edgeCrossings(b, d, mapper()->chartRect());
    ahead.removeIf([](double t) { return t < 0; });
    if (ahead.isEmpty()) {
        painter.restore();
        return;
    }
    drawStyledSegment(painter, b, b + d * *std::min_element(ahead.begin(), ahead.end()), style);
    painter.restore();
    if (selected || hovered)
        paintSelection(painter, toScreen);
}

bool RayLineObject::hitTest(double index, double price) const
{
    if (!mapper())
        return false;
    const QPointF a = toCanvas(m_start);
    const std::optional<double> distance = distanceToRay(toCanvas({index, price}), a, toCanvas(m_end) - a, 0);
    return distance && *distance <= kHitDistance;
}

std::shared_ptr<DrawingObject> RayLineObject::copyWith(double index, double price, double startIndex,
                                                       double startPrice) const
{
    return copyPoints<RayLineObject>(index, price, startIndex, startPrice);
}
