#include "chart/src/drawing/parallel_channel_object.h"

#include "chart/src/drawing/drawing_geometry.h"

#include <QPainter>
#include <QPolygonF>

using namespace DrawingGeometry;

namespace {

ChartDataPoint middle(ChartDataPoint a, ChartDataPoint b)
{
    return {(a.index + b.index) / 2, (a.price + b.price) / 2};
}

} // namespace

ParallelChannelObject::ParallelChannelObject(MapperPtr mapper, double index, double price)
    : ThreePointDrawingObject(std::move(mapper), index, price)
{
}

std::optional<ChartDataPoint> ParallelChannelObject::fourth() const
{
    if (!m_third)
        return std::nullopt;
    return ChartDataPoint{m_third->index + m_end.index - m_start.index, m_third->price + m_end.price - m_start.price};
}

void ParallelChannelObject::update(double index, double price)
{
    if (m_step <= 1)
        setEnd(index, price);
    else if (m_step == 2)
        setThird(m_start.index, price - (m_end.price - m_start.price)); // the parallel line's far end on the pointer
}

void ParallelChannelObject::nextStep()
{
    nextStepSeedingThird(m_start);
}

void ParallelChannelObject::paint(QPainter &painter, const ToScreen &toScreen)
{
    if (!mapper())
        return;
    const QPointF p1 = toCanvas(m_start);
    const QPointF p2 = toCanvas(m_end);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(strokePen(baseColor, strokeWidth()));
    painter.drawLine(p1, p2);
    if (m_third) {
        const QPointF p3 = toCanvas(*m_third);
        const QPointF p4 = p3 + (p2 - p1);
        painter.drawLine(p3, p4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(baseColor, 0.1));
        painter.drawPolygon(QPolygonF{p1, p2, p4, p3});
        painter.setPen(strokePen(baseColor, 1));
        drawDashes(painter, (p1 + p3) / 2, (p2 + p4) / 2, 4, 4);
    }
    painter.restore();
    if (selected || hovered)
        paintSelection(painter, toScreen);
}

void ParallelChannelObject::paintSelection(QPainter &painter, const ToScreen &toScreen)
{
    const QPointF p1 = toPixel(m_start, toScreen);
    const QPointF p2 = toPixel(m_end, toScreen);
    paintHandle(painter, p1);
    paintHandle(painter, p2);
    if (!m_third)
        return;
    const QPointF p3 = toPixel(*m_third, toScreen);
    const QPointF p4 = toPixel(*fourth(), toScreen);
    paintHandle(painter, p3);
    paintHandle(painter, p4);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(baseColor), 1));
    painter.setBrush(withOpacity(0xFFFFFFFF, 0.8));
    for (const QPointF centre : {(p1 + p2) / 2, (p3 + p4) / 2})
        painter.drawRoundedRect(QRectF(centre - QPointF(5, 5), QSizeF(10, 10)), 2, 2);
    painter.restore();
}

bool ParallelChannelObject::isPointOnLine(ChartDataPoint point, ChartDataPoint a, ChartDataPoint b) const
{
    const double dI = b.index - a.index;
    const double dP = b.price - a.price;
    if ((dI == 0 && dP == 0) || !mapper())
        return false;
    const double t = std::clamp(((point.index - a.index) * dI + (point.price - a.price) * dP) / (dI * dI + dP * dP),
                                0.0, 1.0);
    const ChartDataPoint nearest{a.index + dI * t, a.price + dP * t};
    return length(toCanvas(point) - toCanvas(nearest)) <= kHitDistance;
}

bool ParallelChannelObject::hitTest(double index, double price) const
{
    const ChartDataPoint point{index, price};
    if (isPointOnLine(point, m_start, m_end))
        return true;
    if (!m_third)
        return false;
    const ChartDataPoint corner = *fourth();
    return isPointOnLine(point, *m_third, corner)
           || isPointOnLine(point, middle(m_start, *m_third), middle(m_end, corner));
}

std::optional<int> ParallelChannelObject::hitTestHandles(double index, double price, double, double priceTolerance,
                                                         double) const
{
    QList<std::pair<int, ChartDataPoint>> candidates;
    if (m_third) {
        const ChartDataPoint corner = *fourth();
        candidates = {{3, corner},
                      {2, *m_third},
                      {0, m_start},
                      {1, m_end},
                      {4, middle(m_start, m_end)},
                      {5, middle(*m_third, corner)}};
    } else {
        candidates = {{0, m_start}, {1, m_end}};
    }
    for (const auto &[handle, point] : candidates) {
        if (isNearHandle(point, index, price, priceTolerance))
            return handle;
    }
    return std::nullopt;
}

void ParallelChannelObject::updateHandle(int handle, double index, double price)
{
    switch (handle) {
    case 0:
        if (m_third)
            m_third->index += index - m_start.index;
        setStart(index, price);
        break;
    case 1:
        setEnd(index, price);
        break;
    case 2:
        if (m_third) {
            m_start.index += index - m_third->index;
            setThird(index, price);
        }
        break;
    case 3:
        if (m_third)
            setEnd(m_start.index + index - m_third->index, m_start.price + price - m_third->price);
        break;
    case 4: {
        const double shift = price - (m_start.price + m_end.price) / 2;
        m_start.price += shift;
        m_end.price += shift;
        break;
    }
    case 5:
        if (m_third)
            m_third->price += price - (m_third->price + fourth()->price) / 2;
        break;
    default:
        break;
    }
}

std::shared_ptr<DrawingObject> ParallelChannelObject::copyWith(double index, double price, double startIndex,
                                                               double startPrice) const
{
    return copyPointsAndStep<ParallelChannelObject>(index, price, startIndex, startPrice);
}

QList<DrawingToolbarActionId> ParallelChannelObject::toolbarActions() const
{
    using Id = DrawingToolbarActionId;
    return {Id::color, Id::width, Id::lock, Id::deleteAction};
}
