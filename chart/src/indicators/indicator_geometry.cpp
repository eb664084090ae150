#include "chart/src/indicators/indicator_geometry.h"

#include "chart/src/utils/banded_paint.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <limits>

double IndicatorGeometry::barCenterX(const QRectF &rect, qint64 index, double scrollOffset, double barWidth)
{
    return rect.left() + (double(index) - scrollOffset) * barWidth + barWidth / 2;
}

bool IndicatorGeometry::nearRect(const QRectF &rect, double x, double barWidth)
{
    return x >= rect.left() - barWidth && x <= rect.right() + barWidth;
}

double IndicatorGeometry::valueToY(const QRectF &rect, const ChartBounds &bounds, double value, FlatRange flat)
{
    const double span = bounds.max - bounds.min;
    if (std::abs(span) < 1e-12) {
        if (flat == FlatRange::centre)
            return rect.center().y();
        return rect.top() + (bounds.max - value) * rect.height();
    }
    return rect.top() + (bounds.max - value) * rect.height() / span;
}

IndicatorClipColumns::IndicatorClipColumns(const QPainter &painter)
    : m_left(-std::numeric_limits<double>::infinity()), m_right(std::numeric_limits<double>::infinity())
{
    if (painter.hasClipping()) {
        // The clip's own columns: the bounds QPainter keeps of a region
        // narrowed to a pane's rectangle still span the region's width (a
        // live tick's rows across the price plot above the pane). A pixel
        // either way for the region's whole pixels.
        const QRectF clip = painter.clipRegion().boundingRect();
        m_left = clip.left() - 1;
        m_right = clip.right() + 1;
    }
}

bool IndicatorClipColumns::reach(double x, double reach) const
{
    // A pixel more for anti-aliasing.
    return x + reach + 1 >= m_left && x - reach - 1 <= m_right;
}

bool IndicatorClipColumns::keepsLinePoint(double x, double barWidth, double lineWidth) const
{
    // A miter reaches twice the pen's width past its point, anti-aliasing a
    // pixel further; a point dropped beyond that leaves its neighbour's flat
    // end outside the clip too.
    return reach(x, barWidth + 2 * std::max(1.0, lineWidth) + 2);
}

void IndicatorRowSpan::add(double y)
{
    if (!std::isfinite(y))
        m_unknown = true;
    else if (!m_rows)
        m_rows = IndicatorDrawnRows{y, y};
    else
        m_rows = IndicatorDrawnRows{std::min(m_rows->top, y), std::max(m_rows->bottom, y)};
}

std::optional<IndicatorDrawnRows> IndicatorRowSpan::rows(quint64 look) const
{
    if (m_unknown || !m_rows)
        return std::nullopt;
    return IndicatorDrawnRows{m_rows->top, m_rows->bottom, look};
}

void IndicatorGeometry::stroke(QPainter &painter, const IndicatorPolyline &line, QRgb color, double width)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(color), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    for (const QPolygonF &run : line.runs()) {
        if (run.size() > 1)
            BandedPaint::strokePolyline(painter, run);
    }
    painter.restore();
}

void IndicatorGeometry::drawLines(QPainter &painter, const QRectF &rect, const ChartBounds &bounds, FlatRange flat,
                                  const QList<IndicatorLinePlot> &lines, qsizetype visibleCount, qint64 startIndex,
                                  bool indexedByBar, double barWidth, double scrollOffset, double lineWidth)
{
    const IndicatorClipColumns columns(painter);
    QList<IndicatorPolyline> paths(lines.size(), IndicatorPolyline(visibleCount));
    for (qsizetype j = 0; j < visibleCount; ++j) {
        const qint64 index = startIndex + j;
        const qint64 at = indexedByBar ? index : qint64(j);
        const double x = barCenterX(rect, index, scrollOffset, barWidth);
        if (!columns.keepsLinePoint(x, barWidth, lineWidth))
            continue;
        const bool near = nearRect(rect, x, barWidth);
        for (qsizetype line = 0; line < lines.size(); ++line) {
            const IndicatorSeries &series = *lines.at(line).series;
            if (at < 0 || at >= series.size())
                continue;
            if (!near || !series.at(at)) {
                paths[line].breakLine();
                continue;
            }
            paths[line].add(QPointF(x, valueToY(rect, bounds, *series.at(at), flat)));
        }
    }
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    for (qsizetype line = 0; line < lines.size(); ++line) {
        if (!paths.at(line).isEmpty())
            stroke(painter, paths.at(line), lines.at(line).color, lineWidth);
    }
    painter.restore();
}

void IndicatorPolyline::add(QPointF point)
{
    if (!std::isfinite(point.x()) || !std::isfinite(point.y())) {
        breakLine();
        return;
    }
    if (!m_penDown) {
        // A lone point before the break draws nothing: its run is reused.
        if (m_runs.isEmpty() || m_runs.last().size() > 1) {
            m_runs.append(QPolygonF());
            m_runs.last().reserve(std::max<qsizetype>(1, m_expected - m_points));
        }
        m_runs.last().clear();
        m_runs.last().append(point);
    } else if (m_runs.last().last() != point) {
        m_runs.last().append(point);
    }
    m_penDown = true;
    ++m_points;
}
