#include "chart/src/drawing/regression_trend_object.h"

#include "chart/src/drawing/drawing_geometry.h"

#include <QPainter>
#include <QPolygonF>

#include <cmath>

using namespace DrawingGeometry;

RegressionTrendObject::RegressionTrendObject(MapperPtr mapper, double index, double price, bool showGuides)
    : TwoPointDrawingObject(std::move(mapper), index, price), showGuides(showGuides)
{
}

RegressionTrendObject::Fit RegressionTrendObject::computeRegression() const
{
    const auto throughAnchors = [this] {
        double d = m_end.index - m_start.index;
        if (std::abs(d) < 1e-6)
            d = 1;
        Fit fit;
        fit.slope = (m_end.price - m_start.price) / d;
        fit.intercept = m_start.price - fit.slope * m_start.index;
        return fit;
    };
    if (!mapper() || mapper()->bars().isEmpty())
        return throughAnchors();
    const KLineList &bars = mapper()->bars();
    const double lowest = std::max(std::floor(std::min(m_start.index, m_end.index)), 0.0);
    const double highest = std::min(std::ceil(std::max(m_start.index, m_end.index)), double(bars.size() - 1));
    if (!(lowest < highest)) // fewer than two candles in range (or anchors far out of range)
        return throughAnchors();
    const qsizetype first = qsizetype(lowest);
    const qsizetype last = qsizetype(highest);
    const double n = double(last - first + 1);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (qsizetype i = first; i <= last; ++i) {
        const double x = double(i);
        const double y = bars.at(i).close;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    Fit fit;
    const double den = n * sxx - sx * sx;
    fit.slope = std::abs(den) < 1e-9 ? 0 : (n * sxy - sx * sy) / den;
    fit.intercept = (sy - sx * fit.slope) / n;
    double squares = 0;
    for (qsizetype i = first; i <= last; ++i) {
        const double residual = bars.at(i).close - fit.at(double(i));
        squares += residual * residual;
    }
    fit.standardDeviation = std::sqrt(squares / n);
    return fit;
}

void RegressionTrendObject::paint(QPainter &painter, const ToScreen &toScreen)
{
    const Fit fit = computeRegression();
    const auto screen = [&](double index, double price) { return toPixel(index, price, toScreen); };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool collapsed = m_start.index == m_end.index && m_start.price == m_end.price;
    if (!collapsed) {
        const QPointF a = screen(m_start.index, fit.at(m_start.index));
        const QPointF b = screen(m_end.index, fit.at(m_end.index));
        painter.setPen(strokePen(baseColor, strokeWidth()));
        if (style == LineStyle::solid)
            painter.drawLine(a, b);
        else
            drawDashes(painter, a, b, style == LineStyle::dashed ? 6 : 1, 4);
        if (fit.standardDeviation > 0) {
            // A band two deviations wide on each side: filled, then edged with a solid line.
            const double w = 2 * fit.standardDeviation;
            for (const auto &[offset, color] : {std::pair{w, kUpperBandColor}, std::pair{-w, kLowerBandColor}}) {
                const QPointF e1 = screen(m_start.index, fit.at(m_start.index) + offset);
                const QPointF e2 = screen(m_end.index, fit.at(m_end.index) + offset);
                painter.setPen(Qt::NoPen);
                painter.setBrush(withOpacity(color, 0.12));
                painter.drawPolygon(QPolygonF{e1, e2, b, a});
                painter.setBrush(Qt::NoBrush);
                painter.setPen(strokePen(color, strokeWidth()));
                painter.drawLine(e1, e2);
            }
        }
    }
    if (collapsed || showGuides)
        drawGuides(painter);
    painter.restore();
    if (selected || hovered)
        paintSelection(painter, toScreen);
}

void RegressionTrendObject::drawGuides(QPainter &painter) const
{
    if (!mapper())
        return;
    const QRectF &r = mapper()->chartRect();
    painter.setPen(QPen(withOpacity(baseColor, 0.5), 1));
    for (const ChartDataPoint &anchor : {m_start, m_end}) {
        const double x = toCanvas(anchor).x();
        painter.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
    }
}

void RegressionTrendObject::paintSelection(QPainter &painter, const ToScreen &toScreen)
{
    const Fit fit = computeRegression();
    paintHandle(painter, toPixel(m_start.index, fit.at(m_start.index), toScreen));
    paintHandle(painter, toPixel(m_end.index, fit.at(m_end.index), toScreen));
}

bool RegressionTrendObject::hitTest(double index, double price) const
{
    if (!mapper())
        return false;
    const Fit fit = computeRegression();
    return distanceToSegment(toCanvas({index, price}), toCanvas({m_start.index, fit.at(m_start.index)}),
                             toCanvas({m_end.index, fit.at(m_end.index)}))
           <= kHitDistance;
}

std::optional<int> RegressionTrendObject::hitTestHandles(double index, double price, double, double priceTolerance,
                                                         double) const
{
    const Fit fit = computeRegression();
    if (isNearHandle({m_start.index, fit.at(m_start.index)}, index, price, priceTolerance))
        return 0;
    if (isNearHandle({m_end.index, fit.at(m_end.index)}, index, price, priceTolerance))
        return 1;
    return std::nullopt;
}

void RegressionTrendObject::updateHandle(int handle, double index, double price)
{
    if (handle == 0)
        setStart(index, price);
    else
        setEnd(index, price);
}

std::shared_ptr<DrawingObject> RegressionTrendObject::copyWith(double index, double price, double startIndex,
                                                               double startPrice) const
{
    auto copy = std::make_shared<RegressionTrendObject>(mapper(), startIndex, startPrice, false);
    copy->setEnd(index, price);
    copy->baseColor = baseColor;
    copy->setStrokeWidth(strokeWidth());
    copy->style = style;
    return copy;
}
