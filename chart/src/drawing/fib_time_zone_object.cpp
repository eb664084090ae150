#include "chart/src/drawing/fib_time_zone_object.h"

#include "chart/src/drawing/drawing_geometry.h"
#include "chart/src/drawing/fib_retracement_object.h"
#include "chart/src/renderer/chart_text_painter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace DrawingGeometry;

FibTimeZoneObject::FibTimeZoneObject(MapperPtr mapper, double index, double price)
    : TwoPointDrawingObject(std::move(mapper), index, price)
{
}

QList<double> FibTimeZoneObject::zoneIndexes() const
{
    const double unit = std::abs(m_end.index - m_start.index);
    QList<double> indexes;
    for (int n : kNumbers)
        indexes.append(m_start.index + n * unit);
    return indexes;
}

void FibTimeZoneObject::paint(QPainter &painter, const ToScreen &toScreen)
{
    if (!mapper())
        return;
    const double width = mapper()->chartContentWidth();
    const double height = mapper()->chartContentHeight();
    const QList<double> indexes = zoneIndexes();
    // From the top of the plot area the chart leaves to drawings (below its headers).
    const double top = painter.hasClipping() ? std::max(0.0, painter.clipBoundingRect().top()) : 0.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(strokePen(baseColor, strokeWidth()));
    for (qsizetype i = 0; i < indexes.size(); ++i) {
        const double x = toCanvas({indexes.at(i), 0}).x();
        if (!(x >= 0 && x <= width))
            continue;
        painter.drawLine(QPointF(x, top), QPointF(x, height));
        textPainter().draw(painter, QPointF(x + 4, top + 10), QString::number(kNumbers.at(i)),
                           ChartTextStyle(baseColor, 10));
    }
    painter.restore();
    if (selected || hovered)
        paintSelection(painter, toScreen);
}

bool FibTimeZoneObject::hitTest(double index, double) const
{
    const double unit = std::abs(m_end.index - m_start.index);
    if (unit == 0)
        return false;
    return std::abs(index - m_start.index) < 1.5 || std::abs(index - (m_start.index + unit)) < 1.5;
}

void FibTimeZoneObject::updateMoving(double index, double price)
{
    // Only the indexes move: the prices stay where they were placed.
    const double startPrice = m_start.price;
    const double endPrice = m_end.price;
    TwoPointDrawingObject::updateMoving(index, price);
    m_start.price = startPrice;
    m_end.price = endPrice;
}

std::shared_ptr<DrawingObject> FibTimeZoneObject::copyWith(double index, double price, double startIndex,
                                                           double startPrice) const
{
    return copyPoints<FibTimeZoneObject>(index, price, startIndex, startPrice);
}

QList<DrawingToolbarActionId> FibTimeZoneObject::toolbarActions() const
{
    return fibToolbarActions();
}
