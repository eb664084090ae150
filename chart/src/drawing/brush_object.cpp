#include "chart/src/drawing/brush_object.h"

#include "chart/src/drawing/drawing_geometry.h"

#include <QPainter>
#include <QPainterPath>

using namespace DrawingGeometry;

FreehandObject::FreehandObject(MapperPtr mapper, double index, double price) : m_points{{index, price}}
{
    setMapper(std::move(mapper));
}

void FreehandObject::addPoint(double index, double price)
{
    if (!m_points.isEmpty()) {
        const ChartDataPoint &last = m_points.last();
        if (std::abs(index - last.index) < 0.5 && std::abs(price - last.price) < 0.001)
            return;
    }
    m_points.append({index, price});
}

QList<ChartDataPoint *> FreehandObject::movableAnchors()
{
    QList<ChartDataPoint *> anchors;
    for (ChartDataPoint &point : m_points)
        anchors.append(&point);
    return anchors;
}

void FreehandObject::paint(QPainter &painter, const ToScreen &toScreen)
{
    if (m_points.size() < 2)
        return;
    QPainterPath path(toPixel(m_points.first(), toScreen));
    for (qsizetype i = 1; i < m_points.size(); ++i)
        path.lineTo(toPixel(m_points.at(i), toScreen));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(path, strokePen()); // one stroke: overlaps are not darkened twice
    painter.restore();
    if (selected || hovered)
        paintSelection(painter, toScreen);
}

void FreehandObject::paintSelection(QPainter &painter, const ToScreen &toScreen)
{
    if (m_points.isEmpty())
        return;
    paintHandle(painter, toPixel(m_points.first(), toScreen));
    paintHandle(painter, toPixel(m_points.last(), toScreen));
}

bool FreehandObject::hitTest(double index, double price) const
{
    if (!mapper() || m_points.size() < 2)
        return false;
    const QPointF pointer = toCanvas({index, price});
    for (qsizetype i = 1; i < m_points.size(); ++i) {
        const QPointF a = toCanvas(m_points.at(i - 1));
        const QPointF b = toCanvas(m_points.at(i));
        if (a != b && distanceToSegment(pointer, a, b) <= hitDistance())
            return true;
    }
    return false;
}

QPen BrushObject::strokePen() const
{
    return DrawingGeometry::strokePen(baseColor, strokeWidth());
}

QList<DrawingToolbarActionId> BrushObject::toolbarActions() const
{
    using Id = DrawingToolbarActionId;
    return {Id::color, Id::width, Id::lock, Id::deleteAction};
}
