#include "chart/src/drawing/triangle_object.h"

#include "chart/src/drawing/box_drawing_object.h"
#include "chart/src/drawing/drawing_geometry.h"

#include <QPainter>
#include <QPolygonF>

using namespace DrawingGeometry;

TriangleObject::TriangleObject(MapperPtr mapper, double index, double price)
    : ThreePointDrawingObject(std::move(mapper), index, price)
{
}

void TriangleObject::paint(QPainter &painter, const ToScreen &toScreen)
{
    if (!mapper())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_third) {
        paintClosedShape(painter, {toCanvas(m_start), toCanvas(m_end), toCanvas(*m_third)}, baseColor, strokeWidth(),
                         style);
    } else {
        painter.setPen(strokePen(baseColor, strokeWidth()));
        painter.drawLine(toCanvas(m_start), toCanvas(m_end)); // solid while placing
    }
    painter.restore();
    if (selected || hovered)
        paintSelection(painter, toScreen);
}

bool TriangleObject::hitTest(double index, double price) const
{
    if (!mapper() || !m_third)
        return false;
    const QPolygonF triangle{toCanvas(m_start), toCanvas(m_end), toCanvas(*m_third)};
    return triangle.containsPoint(toCanvas({index, price}), Qt::OddEvenFill);
}

std::optional<int> TriangleObject::hitTestHandles(double index, double price, double, double priceTolerance,
                                                  double) const
{
    return thirdFirstHandle(index, price, priceTolerance, false);
}

std::shared_ptr<DrawingObject> TriangleObject::copyWith(double index, double price, double startIndex,
                                                        double startPrice) const
{
    return copyPointsAndStep<TriangleObject>(index, price, startIndex, startPrice);
}
