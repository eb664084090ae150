#include "chart/src/drawing/arrow_mark_object.h"

#include <QPainter>
#include <QPainterPath>

QString toString(ArrowMarkDirection direction)
{
    return direction == ArrowMarkDirection::up ? QStringLiteral("ArrowMarkDirection.up")
                                               : QStringLiteral("ArrowMarkDirection.down");
}

ArrowMarkObject::ArrowMarkObject(ArrowMarkDirection direction, MapperPtr mapper, double index, double price)
    : OnePointDrawingObject(std::move(mapper), index, price), m_direction(direction)
{
}

ArrowMarkObject::Geometry ArrowMarkObject::buildArrowGeometry(QPointF tip) const
{
    const double s = std::clamp(3 * strokeWidth() + 17, 17.0, 30.0);
    const double b = m_direction == ArrowMarkDirection::up ? 1 : -1;
    const double x = tip.x();
    const double y1 = tip.y() + 0.48 * s * b; // base of the head
    const double y2 = y1 + 0.6 * s * b;       // end of the shaft
    Geometry geometry;
    geometry.outline << tip << QPointF(x - 0.44 * s, y1) << QPointF(x - 0.2 * s, y1) << QPointF(x - 0.2 * s, y2)
                     << QPointF(x + 0.2 * s, y2) << QPointF(x + 0.2 * s, y1) << QPointF(x + 0.44 * s, y1);
    geometry.bounds = geometry.outline.boundingRect();
    return geometry;
}

void ArrowMarkObject::paint(QPainter &painter, const ToScreen &toScreen)
{
    const Geometry geometry = buildArrowGeometry(toPixel(m_anchor, toScreen));
    QPainterPath path;
    path.addPolygon(geometry.outline);
    path.closeSubpath();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, QColor::fromRgba(baseColor));
    painter.strokePath(path, QPen(QColor::fromRgba(baseColor), 0.22 * strokeWidth(), Qt::SolidLine, Qt::FlatCap,
                                  Qt::MiterJoin));
    painter.restore();
    if (selected || hovered)
        paintSelection(painter, toScreen);
}

bool ArrowMarkObject::hitTest(double index, double price) const
{
    // Without a mapper there are no pixels to test against.
    if (!mapper())
        return false;
    const QPointF pointer = toCanvas({index, price});
    const Geometry geometry = buildArrowGeometry(toCanvas(m_anchor));
    return geometry.outline.containsPoint(pointer, Qt::OddEvenFill)
           || geometry.bounds.adjusted(-6, -6, 6, 6).contains(pointer);
}

std::shared_ptr<DrawingObject> ArrowMarkObject::copyWith(double, double, double startIndex, double startPrice) const
{
    if (m_direction == ArrowMarkDirection::up)
        return std::make_shared<ArrowMarkUpObject>(mapper(), startIndex, startPrice);
    return std::make_shared<ArrowMarkDownObject>(mapper(), startIndex, startPrice);
}

QList<DrawingToolbarActionId> ArrowMarkObject::toolbarActions() const
{
    using Id = DrawingToolbarActionId;
    return {Id::color, Id::width, Id::lock, Id::deleteAction};
}
