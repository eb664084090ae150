#include "chart/src/renderer/line_renderers.h"

#include "chart/src/kline_style/lumtra_chart_style.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr QRgb kLineColor = 0xFFFF5714;
constexpr double kLineWidth = 1.5;
constexpr double kDotRadius = 3;

QColor withOpacity(QRgb color, double opacity)
{
    QColor result = QColor::fromRgba(color);
    result.setAlphaF(float(opacity));
    return result;
}

QPen linePen(QRgb color)
{
    return QPen(QColor::fromRgba(color), kLineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

void drawDot(QPainter &painter, QPointF centre, const QColor &color)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(centre, kDotRadius, kDotRadius);
    painter.setBrush(Qt::NoBrush);
}

bool finite(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// A polyline that remembers whether a segment has been drawn yet: a series
// whose first bars were skipped enters from the last skipped bar's point.
// A flat series (all closes equal) is still a line: only a path without
// horizontal extent draws nothing.
struct SeriesPath {
    QPainterPath path;
    bool hasSegment = false;

    bool drawable() const { return hasSegment && path.boundingRect().width() > 0; }
};

// The close series over the bars whose centre lies in the drawn stretch:
// addSegment(path, previous close, close) extends the path to a finite close
// and says whether it drew.
template <typename CloseAt, typename Outside, typename AddSegment>
SeriesPath closeSeries(qsizetype count, CloseAt closeAt, Outside outside, AddSegment addSegment)
{
    SeriesPath series;
    for (qsizetype i = 0; i < count; ++i) {
        const QPointF point = closeAt(i);
        if (outside(point.x()))
            continue;
        if (i == 0) {
            series.path.moveTo(point);
            continue;
        }
        const QPointF previous = closeAt(i - 1);
        if (!series.hasSegment)
            series.path.moveTo(previous);
        if (finite(point) && addSegment(series.path, previous, point))
            series.hasSegment = true;
    }
    return series;
}

// Strokes a close series, then the dot at the last close when that lies in
// the drawn stretch.
void strokeSeries(QPainter &painter, const SeriesPath &series, QRgb color, QPointF lastClose, bool lastShown)
{
    if (!series.drawable())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(linePen(color));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(series.path);
    if (lastShown && finite(lastClose))
        drawDot(painter, lastClose, QColor::fromRgba(color));
    painter.restore();
}

} // namespace

void LineRenderer::drawKLine(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                             const ChartBounds &bounds, qint64 startIndex)
{
    if (bounds.max - bounds.min == 0 || visibleBars.empty())
        return;
    const double margin = 1.1 * barWidth();
    const auto outside = [&](double x) { return x < -margin || x > m_chartWidth + margin; };
    const auto closeAt = [&](qsizetype i) {
        return QPointF(barCenterX(startIndex, i), priceToY(rect, bounds, visibleBars[i].close));
    };
    const SeriesPath series = closeSeries(qsizetype(visibleBars.size()), closeAt, outside,
                                          [](QPainterPath &path, QPointF, QPointF point) {
                                              path.lineTo(point);
                                              return true;
                                          });
    const QPointF dot = closeAt(qsizetype(visibleBars.size()) - 1);
    strokeSeries(painter, series, kLineColor, dot, !outside(dot.x()));
}

void StepLineRenderer::drawKLine(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                                 const ChartBounds &bounds, qint64 startIndex)
{
    if (bounds.max - bounds.min == 0 || visibleBars.empty())
        return;
    const double margin = 1.1 * barWidth();
    const auto outside = [&](double x) { return x < -margin || x > m_chartWidth + margin; };
    const auto closeAt = [&](qsizetype i) {
        return QPointF(barCenterX(startIndex, i), priceToY(rect, bounds, visibleBars[i].close));
    };
    const auto step = [&](QPainterPath &path, QPointF previous, QPointF point) {
        if (!finite(previous))
            return false;
        const double xc = std::clamp(point.x(), rect.left() - margin, rect.right() + margin);
        path.lineTo(xc, previous.y());
        path.lineTo(xc, point.y());
        return true;
    };
    const SeriesPath series = closeSeries(qsizetype(visibleBars.size()), closeAt, outside, step);
    const QPointF dot = closeAt(qsizetype(visibleBars.size()) - 1);
    strokeSeries(painter, series, m_style.baseColor(), dot, !outside(dot.x()));
}

void AreaRenderer::drawKLine(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                             const ChartBounds &bounds, qint64 startIndex)
{
    if (bounds.max - bounds.min == 0 || visibleBars.empty())
        return;
    QPainterPath line;
    for (qsizetype i = 0; i < qsizetype(visibleBars.size()); ++i) {
        const QPointF point(barCenterX(startIndex, i), priceToY(rect, bounds, visibleBars[i].close));
        if (i == 0)
            line.moveTo(point);
        else
            line.lineTo(point);
    }
    const double firstX = barCenterX(startIndex, 0);
    const double lastX = barCenterX(startIndex, qsizetype(visibleBars.size()) - 1);
    const double bottomY = priceToY(rect, bounds, bounds.min);
    QPainterPath fill = line;
    fill.lineTo(lastX, bottomY);
    fill.lineTo(firstX, bottomY);
    fill.closeSubpath();

    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0.0, withOpacity(kLineColor, 0.4));
    gradient.setColorAt(0.2, withOpacity(kLineColor, 0.2));
    gradient.setColorAt(0.9, withOpacity(kLineColor, 0));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(fill, gradient);
    painter.setPen(linePen(kLineColor));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(line);
    const QPointF dot(lastX, priceToY(rect, bounds, visibleBars.back().close));
    if (finite(dot))
        drawDot(painter, dot, QColor::fromRgba(kLineColor));
    painter.restore();
}

void HlcAreaRenderer::drawKLine(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                                const ChartBounds &bounds, qint64 startIndex)
{
    if (bounds.max - bounds.min == 0 || visibleBars.empty())
        return;
    constexpr QRgb kHigh = 0xFFF44336;
    constexpr QRgb kClose = 0xFF4CAF50;
    constexpr QRgb kLow = 0xFF2196F3;
    constexpr QRgb kBand = 0xFFFF9800;
    QPolygonF highs, closes, lows;
    const qsizetype count = qsizetype(visibleBars.size());
    for (qsizetype i = 0; i < count; ++i) {
        const double x = barCenterX(startIndex, i);
        const KLineEntity &bar = visibleBars[i];
        highs << QPointF(x, directY(rect, bounds, bar.high));
        closes << QPointF(x, directY(rect, bounds, bar.close));
        lows << QPointF(x, directY(rect, bounds, bar.low));
    }
    QPolygonF band = closes;
    for (qsizetype i = count - 1; i >= 0; --i)
        band << highs.at(i);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(kBand, 0.2));
    painter.drawPolygon(band);
    painter.setBrush(Qt::NoBrush);
    for (const auto &[points, color] : {std::pair{&highs, kHigh}, {&closes, kClose}, {&lows, kLow}}) {
        painter.setPen(linePen(color));
        painter.drawPolyline(*points);
    }
    drawDot(painter, closes.last(), QColor::fromRgba(kClose));
    painter.restore();
}

BaselineRenderer::BaselineRenderer(QPen &paint, const LumtraChartStyle &style, const LumtraChartController &controller,
                                   double chartWidth, double basePrice)
    : KLineRenderer(paint, style, controller, chartWidth), m_basePrice(basePrice)
{
}

void BaselineRenderer::drawKLine(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                                 const ChartBounds &bounds, qint64 startIndex)
{
    if (std::abs(bounds.max - bounds.min) < 1e-12 || visibleBars.empty())
        return;
    const double baseY = priceToY(rect, bounds, m_basePrice);
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);

    painter.setPen(QPen(withOpacity(0xFF797979, 0.8), 1, Qt::SolidLine, Qt::FlatCap));
    for (double x = rect.left(); x < rect.right(); x += 10)
        painter.drawLine(QPointF(x, baseY), QPointF(std::min(x + 5, rect.right()), baseY));

    const QRgb up = m_style.upColor();
    const QRgb down = m_style.downColor();
    enum Side { above, below };
    QList<QPainterPath> fills[2];
    QPainterPath lines[2];
    QPainterPath segment;
    bool segmentOpen = false;
    Side side = above;
    QPointF previous;
    bool started = false;

    const auto startSegment = [&](Side newSide, double x, double y) {
        segment = QPainterPath();
        segment.moveTo(x, baseY);
        segment.lineTo(x, y);
        segmentOpen = true;
        side = newSide;
        lines[newSide].moveTo(x, y);
    };
    const auto closeSegment = [&](double x) {
        segment.lineTo(x, baseY);
        segment.closeSubpath();
        fills[side].append(segment);
        segmentOpen = false;
    };

    const double margin = 1.1 * barWidth();
    for (qsizetype i = 0; i < qsizetype(visibleBars.size()); ++i) {
        const double x = barCenterX(startIndex, i);
        if (x < rect.left() - margin || x > rect.right() + margin)
            continue;
        const double y = priceToY(rect, bounds, visibleBars[i].close);
        const Side barSide = y <= baseY ? above : below;
        if (!started) {
            startSegment(barSide, x, y);
            started = true;
        } else if (barSide == side) {
            segment.lineTo(x, y);
            lines[side].lineTo(x, y);
        } else {
            const double xc = previous.x() + (x - previous.x()) * (baseY - previous.y()) / (y - previous.y());
            segment.lineTo(xc, baseY);
            lines[side].lineTo(xc, baseY);
            closeSegment(xc);
            startSegment(barSide, xc, baseY);
            segment.lineTo(x, y);
            lines[side].lineTo(x, y);
        }
        previous = QPointF(x, y);
    }
    if (segmentOpen)
        closeSegment(previous.x());

    QLinearGradient aboveFill(rect.topLeft(), rect.bottomLeft());
    aboveFill.setColorAt(0, withOpacity(up, 0.35));
    aboveFill.setColorAt(1, withOpacity(up, 0.05));
    QLinearGradient belowFill(rect.bottomLeft(), rect.topLeft());
    belowFill.setColorAt(0, withOpacity(down, 0.35));
    belowFill.setColorAt(1, withOpacity(down, 0.05));
    for (const QPainterPath &path : fills[above])
        painter.fillPath(path, aboveFill);
    for (const QPainterPath &path : fills[below])
        painter.fillPath(path, belowFill);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(linePen(up));
    painter.drawPath(lines[above]);
    painter.setPen(linePen(down));
    painter.drawPath(lines[below]);
    if (started)
        drawDot(painter, previous, QColor::fromRgba(side == above ? up : down));
    painter.restore();
}
