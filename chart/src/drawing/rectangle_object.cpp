#include "chart/src/drawing/rectangle_object.h"

void RectangleObject::paintShape(QPainter &painter, const QRectF &box) const
{
    // Top edge left to right, then right, bottom and left edges.
    paintClosedShape(painter, {box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()}, baseColor,
                     strokeWidth(), style);
}
