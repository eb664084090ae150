#include "chart/src/drawing/box_drawing_object.h"

#include "chart/src/drawing/drawing_geometry.h"

#include <QPainter>
#include <QPolygonF>

using namespace DrawingGeometry;

void paintClosedShape(QPainter &painter, const QList<QPointF> &corners, QRgb color, double width, LineStyle style)
{
    const QPolygonF polygon(corners);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(color, 0.1));
    painter.drawPolygon(polygon);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(strokePen(color, width, Qt::FlatCap));
    if (style == LineStyle::solid) {
        painter.drawPolygon(polygon);
        return;
    }
    for (qsizetype i = 0; i < corners.size(); ++i)
        drawStyledSegment(painter, corners.at(i), corners.at((i + 1) % corners.size()), style);
}

QList<ChartDataPoint> BoxDrawingObject::corners() const
{
    return {m_start, m_end, {m_start.index, m_end.price}, {m_end.index, m_start.price}};
}

void BoxDrawingObject::paint(QPainter &painter, const ToScreen &toScreen)
{
    if (!mapper())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintShape(painter, QRectF(toCanvas(m_start), toCanvas(m_end)).normalized());
    painter.restore();
    if (selected || hovered)
        paintSelection(painter, toScreen);
}

void BoxDrawingObject::paintSelection(QPainter &painter, const ToScreen &toScreen)
{
    for (const ChartDataPoint &corner : corners())
        paintHandle(painter, toPixel(corner, toScreen));
}

bool BoxDrawingObject::hitTest(double index, double price) const
{
    return index >= std::min(m_start.index, m_end.index) && index <= std::max(m_start.index, m_end.index)
           && price >= std::min(m_start.price, m_end.price) && price <= std::max(m_start.price, m_end.price);
}

std::optional<int> BoxDrawingObject::hitTestHandles(double index, double price, double, double priceTolerance,
                                                    double) const
{
    const QList<ChartDataPoint> candidates = corners();
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (isNearHandle(candidates.at(i), index, price, priceTolerance))
            return int(i);
    }
    return std::nullopt;
}

void BoxDrawingObject::updateHandle(int handle, double index, double price)
{
    switch (handle) {
    case 0:
        m_start = {index, price};
        break;
    case 1:
        m_end = {index, price};
        break;
    case 2:
        m_start.index = index;
        m_end.price = price;
        break;
    case 3:
        m_end.index = index;
        m_start.price = price;
        break;
    default:
        break;
    }
}
