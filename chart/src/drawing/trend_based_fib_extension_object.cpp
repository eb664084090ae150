#include "chart/src/drawing/trend_based_fib_extension_object.h"

#include "chart/src/drawing/drawing_geometry.h"
#include "chart/src/drawing/fib_levels.h"
#include "chart/src/drawing/fib_retracement_object.h"
#include "chart/src/kline_style/lumtra_chart_style.h"

#include <QPainter>

using namespace DrawingGeometry;

TrendBasedFibExtensionObject::TrendBasedFibExtensionObject(MapperPtr mapper, double index, double price)
    : ThreePointDrawingObject(std::move(mapper), index, price)
{
}

const std::array<QRgb, 11> &TrendBasedFibExtensionObject::levelColors()
{
    return FibLevels::colors();
}

void TrendBasedFibExtensionObject::paint(QPainter &painter, const ToScreen &toScreen)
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
        painter.drawLine(p2, p3);
        const double left = std::min(p2.x(), p3.x());
        const double right = std::max(p2.x(), p3.x());
        const bool labelsRight = p3.x() >= p2.x();
        const int precision = mapper()->style().pricePrecision();
        const auto &ratios = FibLevels::kRatios;
        QList<double> levelYs;
        for (double ratio : ratios)
            levelYs.append(mapper()->priceToScreenY(levelPrice(ratio)));
        const QList<double> labelYs = FibLevels::spreadLabels(levelYs);
        for (size_t i = 0; i < ratios.size(); ++i) {
            const QRgb color = levelColors()[i];
            const double y = mapper()->priceToScreenY(levelPrice(ratios[i]));
            if (i + 1 < ratios.size()) {
                const double nextY = mapper()->priceToScreenY(levelPrice(ratios[i + 1]));
                painter.fillRect(QRectF(QPointF(left, y), QPointF(right, nextY)).normalized(), withOpacity(color, 0.1));
            }
            painter.setPen(strokePen(color, strokeWidth()));
            painter.drawLine(QPointF(left, y), QPointF(right, y));
            FibLevels::drawLabel(painter, FibLevels::ratioLabel(ratios[i], levelPrice(ratios[i]), precision), color,
                                 QPointF(labelsRight ? p3.x() + 8 : p3.x() - 8, labelYs[qsizetype(i)]), !labelsRight,
                                 &labelRoom());
        }
    }
    painter.restore();
    if (selected || hovered)
        paintSelection(painter, toScreen);
}

bool TrendBasedFibExtensionObject::hitTest(double index, double price) const
{
    return FibLevels::isPointOnSegment(m_start, m_end, index, price)
           || (m_third && FibLevels::isPointOnSegment(m_end, *m_third, index, price));
}

std::optional<int> TrendBasedFibExtensionObject::hitTestHandles(double index, double price, double,
                                                                double priceTolerance, double) const
{
    return thirdFirstHandle(index, price, priceTolerance, true);
}

std::shared_ptr<DrawingObject> TrendBasedFibExtensionObject::copyWith(double index, double price, double startIndex,
                                                                      double startPrice) const
{
    return copyPointsAndStep<TrendBasedFibExtensionObject>(index, price, startIndex, startPrice);
}

QList<DrawingToolbarActionId> TrendBasedFibExtensionObject::toolbarActions() const
{
    return fibToolbarActions();
}
