#include "chart/src/drawing/fib_retracement_object.h"

#include "chart/src/drawing/drawing_geometry.h"
#include "chart/src/drawing/fib_levels.h"
#include "chart/src/kline_style/lumtra_chart_style.h"

#include <QPainter>

using namespace DrawingGeometry;

QList<DrawingToolbarActionId> fibToolbarActions()
{
    using Id = DrawingToolbarActionId;
    return {Id::color, Id::width, Id::lock, Id::deleteAction};
}

FibRetracementObject::FibRetracementObject(MapperPtr mapper, double index, double price)
    : TwoPointDrawingObject(std::move(mapper), index, price)
{
}

void FibRetracementObject::paint(QPainter &painter, const ToScreen &toScreen)
{
    if (!mapper())
        return;
    const QPointF p1 = toCanvas(m_start);
    const QPointF p2 = toCanvas(m_end);
    const double left = std::min(p1.x(), p2.x());
    const double right = std::max(p1.x(), p2.x());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withOpacity(baseColor, 0.7), strokeWidth()));
    drawDashes(painter, p1, p2, 4, 4);

    double highest = levelPrice(FibLevels::kRatios.front());
    double lowest = highest;
    for (double ratio : FibLevels::kRatios) {
        highest = std::max(highest, levelPrice(ratio));
        lowest = std::min(lowest, levelPrice(ratio));
    }
    const double top = mapper()->priceToScreenY(highest);
    const double bottom = mapper()->priceToScreenY(lowest);
    painter.fillRect(QRectF(QPointF(left, top), QPointF(right, bottom)), withOpacity(baseColor, 0.1));

    const int precision = mapper()->style().pricePrecision();
    painter.setPen(QPen(withOpacity(baseColor, 0.8), strokeWidth()));
    QList<double> levelYs;
    for (double ratio : FibLevels::kRatios)
        levelYs.append(mapper()->priceToScreenY(levelPrice(ratio)));
    const QList<double> labelYs = FibLevels::spreadLabels(levelYs);
    for (size_t i = 0; i < FibLevels::kRatios.size(); ++i) {
        const double ratio = FibLevels::kRatios[i];
        painter.drawLine(QPointF(left, levelYs[i]), QPointF(right, levelYs[i]));
        FibLevels::drawLabel(painter, FibLevels::percentLabel(ratio, levelPrice(ratio), precision), baseColor,
                             QPointF(right + 8, labelYs[i]), false, &labelRoom());
    }
    painter.restore();
    if (selected || hovered)
        paintSelection(painter, toScreen);
}

void FibRetracementObject::paintSelection(QPainter &painter, const ToScreen &toScreen)
{
    const QPointF p1 = toPixel(m_start, toScreen);
    const QPointF p2 = toPixel(m_end, toScreen);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0xFFFFFFFF));
    painter.drawEllipse(p1, 4, 4);
    painter.drawEllipse(p2, 4, 4);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(baseColor), strokeWidth())); // the rim takes the drawing's width
    painter.drawEllipse(p1, 4, 4);
    painter.drawEllipse(p2, 4, 4);
    painter.restore();
}

bool FibRetracementObject::hitTest(double index, double price) const
{
    return FibLevels::isPointOnSegment(m_start, m_end, index, price);
}

std::shared_ptr<DrawingObject> FibRetracementObject::copyWith(double index, double price, double startIndex,
                                                              double startPrice) const
{
    return copyPoints<FibRetracementObject>(index, price, startIndex, startPrice);
}

QList<DrawingToolbarActionId> FibRetracementObject::toolbarActions() const
{
    return fibToolbarActions();
}
