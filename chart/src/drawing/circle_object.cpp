#include "chart/src/drawing/circle_object.h"

#include "chart/src/drawing/drawing_geometry.h"

#include <QPainter>
#include <QPainterPath>

using namespace DrawingGeometry;

namespace {

// Dashes along the ellipse's outline, sampled every px of its length.
void drawDashedOutline(QPainter &painter, const QPainterPath &outline, double dash, double gap)
{
    const double total = outline.length();
    for (double d = 0; d < total; d += dash + gap) {
        const double end = d + std::min(dash, total - d);
        QPainterPath piece(outline.pointAtPercent(outline.percentAtLength(d)));
        for (double s = std::min(d + 1, end); s <= end; s = s < end ? std::min(s + 1, end) : end + 1)
            piece.lineTo(outline.pointAtPercent(outline.percentAtLength(s)));
        painter.drawPath(piece);
    }
}

} // namespace

void CircleObject::paintShape(QPainter &painter, const QRectF &box) const
{
    QPainterPath outline;
    outline.addEllipse(box);
    painter.fillPath(outline, withOpacity(baseColor, 0.1));
    painter.setPen(strokePen(baseColor, strokeWidth(), Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    if (style == LineStyle::solid)
        painter.drawPath(outline);
    else if (style == LineStyle::dashed)
        drawDashedOutline(painter, outline, 5, 5);
    else
        drawDashedOutline(painter, outline, 1, 4);
}
