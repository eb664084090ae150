#include "chart/src/drawing/fib_channel_object.h"

#include "chart/src/drawing/drawing_geometry.h"
#include "chart/src/drawing/fib_levels.h"
#include "chart/src/kline_style/lumtra_chart_style.h"

#include <QPainter>
#include <QPolygonF>

using namespace DrawingGeometry;

FibChannelObject::FibChannelObject(MapperPtr mapper, double index, double price)
    : ThreePointDrawingObject(std::move(mapper), index, price)
{
}

const std::array<QRgb, 11> &FibChannelObject::levelColors()
{
    return FibLevels::colors();
}

std::pair<ChartDataPoint, ChartDataPoint> FibChannelObject::levelLine(double ratio) const
{
    const ChartDataPoint third = m_third.value_or(m_start);
    const ChartDataPoint a{m_start.index + (third.index - m_start.index) * ratio,
                           m_start.price + (third.price - m_start.price) * ratio};
    return {a, {a.index + m_end.index - m_start.index, a.price + m_end.price - m_start.price}};
}

void FibChannelObject::nextStep()
{
    nextStepSeedingThird(m_end);
}

void FibChannelObject::paint(QPainter &painter, const ToScreen &toScreen)
{
    if (!mapper())
        return;
    const QPointF p1 = toCanvas(m_start);
    const QPointF p2 = toCanvas(m_end);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_third) {
        painter.setPen(strokePen(baseColor, strokeWidth()));
        painter.drawLine(p1, p2);
    } else if (m_step >= 2) {
        const QPointF v = p2 - p1;
        const QPointF w = toCanvas(*m_third) - p1;
        const int precision = mapper()->style().pricePrecision();
        const auto &ratios = FibLevels::kRatios;
        for (size_t i = 0; i < ratios.size(); ++i) {
            const QRgb color = levelColors()[i];
            const QPointF a = p1 + w * ratios[i];
            const QPointF b = a + v;
            if (i + 1 < ratios.size()) {
                const QPointF nextA = p1 + w * ratios[i + 1];
                painter.setPen(Qt::NoPen);
                painter.setBrush(withOpacity(color, 0.1));
                painter.drawPolygon(QPolygonF{a, b, nextA + v, nextA});
                painter.setBrush(Qt::NoBrush);
            }
            painter.setPen(strokePen(color, strokeWidth()));
            painter.drawLine(a, b);
            const double price = m_start.price + (m_third->price - m_start.price) * ratios[i];
            FibLevels::drawLabel(painter, FibLevels::percentLabel(ratios[i], price, precision), color,
                                 QPointF(b.x() + 8, b.y()), false, &labelRoom());
        }
    }
    painter.restore();
    if (selected || hovered)
        paintSelection(painter, toScreen);
}

bool FibChannelObject::hitTest(double index, double price) const
{
    if (!m_third)
        return FibLevels::isPointOnSegment(m_start, m_end, index, price);
    for (double ratio : FibLevels::kRatios) {
        const auto [a, b] = levelLine(ratio);
        if (FibLevels::isPointOnSegment(a, b, index, price))
            return true;
    }
    return false;
}

std::optional<int> FibChannelObject::hitTestHandles(double index, double price, double, double priceTolerance,
                                                    double) const
{
    return thirdFirstHandle(index, price, priceTolerance, true);
}

std::shared_ptr<DrawingObject> FibChannelObject::copyWith(double index, double price, double startIndex,
                                                          double startPrice) const
{
    return copyPointsAndStep<FibChannelObject>(index, price, startIndex, startPrice);
}

QList<DrawingToolbarActionId> FibChannelObject::toolbarActions() const
{
    using Id = DrawingToolbarActionId;
    return {Id::width, Id::lock, Id::deleteAction};
}
