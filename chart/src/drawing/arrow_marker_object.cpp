#include "chart/src/drawing/arrow_marker_object.h"

#include "chart/src/drawing/drawing_geometry.h"

#include <QPainter>

#include <cmath>
#include <numbers>

using namespace DrawingGeometry;

ArrowMarkerObject::ArrowMarkerObject(MapperPtr mapper, double index, double price)
    : TwoPointDrawingObject(std::move(mapper), index, price)
{
}

double ArrowMarkerObject::headLength(double shaftLength)
{
    return std::clamp(shaftLength * 0.18, 12.0, 24.0);
}

void ArrowMarkerObject::paint(QPainter &painter, const ToScreen &toScreen)
{
    const QPointF a = startPixel(toScreen);
    const QPointF b = endPixel(toScreen);
    const double shaft = length(b - a);
    if (shaft < 1)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(strokePen(baseColor, strokeWidth()));
    painter.drawLine(a, b);
    const double h = headLength(shaft);
    const double phi = std::atan2(b.y() - a.y(), b.x() - a.x());
    constexpr double barb = std::numbers::pi / 6;
    painter.drawLine(b, b - QPointF(std::cos(phi - barb), std::sin(phi - barb)) * h);
    painter.drawLine(b, b - QPointF(std::cos(phi + barb), std::sin(phi + barb)) * h);
    painter.restore();
    if (selected || hovered)
        paintSelection(painter, toScreen);
}

bool ArrowMarkerObject::hitTest(double index, double price) const
{
    if (!mapper())
        return false;
    const QPointF a = toCanvas(m_start);
    const QPointF b = toCanvas(m_end);
    if (a == b)
        return false;
    return distanceToSegment(toCanvas({index, price}), a, b) <= kHitDistance;
}

std::optional<int> ArrowMarkerObject::hitTestHandles(double index, double price, double, double priceTolerance,
                                                     double) const
{
    return firstNearHandle(index, price, priceTolerance);
}

std::shared_ptr<DrawingObject> ArrowMarkerObject::copyWith(double index, double price, double startIndex,
                                                           double startPrice) const
{
    return copyPoints<ArrowMarkerObject>(index, price, startIndex, startPrice);
}

QList<DrawingToolbarActionId> ArrowMarkerObject::toolbarActions() const
{
    using Id = DrawingToolbarActionId;
    return {Id::color, Id::width, Id::lock, Id::deleteAction};
}
