#include "chart/src/indicators/super_trend_indicator_renderer.h"

#include "chart/src/indicators/indicator_format.h"
#include "chart/src/indicators/indicator_geometry.h"

#include <QPainter>

SuperTrendRenderer::SuperTrendRenderer() : CachedIndicatorRenderer(true, 0, std::nullopt, QStringLiteral("SuperTrend"))
{
}

SuperTrendSeries SuperTrendRenderer::computeSuperTrend(CandleSpan bars) const
{
    return IndicatorMath::superTrend(bars, period, multiplier);
}

std::optional<ChartBounds> SuperTrendRenderer::computeBounds(std::span<const KLineEntity> visibleBars)
{
    const SuperTrendSeries local = computeSuperTrend(visibleBars);
    return IndicatorMath::rangeOf({&local.values}, 0, local.values.size());
}

void SuperTrendRenderer::draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                              const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset)
{
    if (visibleBars.empty())
        return;
    const bool cached = cacheCovers(visibleBars, startIndex);
    const SuperTrendSeries local = cached ? SuperTrendSeries() : computeSuperTrend(visibleBars);
    const SuperTrendSeries &series = cached ? m_series : local;
    const auto clampedY = [&](double value) {
        const double y = IndicatorGeometry::valueToY(rect, bounds, value, IndicatorGeometry::FlatRange::unitSpan);
        return std::clamp(y, rect.top(), rect.bottom());
    };

    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    IndicatorPolyline upLine, downLine;
    for (size_t j = 0; j < visibleBars.size(); ++j) {
        const qint64 index = startIndex + qint64(j);
        const qint64 at = cached ? index : qint64(j);
        if (at < 0 || at >= series.values.size())
            continue;
        const double x = IndicatorGeometry::barCenterX(rect, index, scrollOffset, barWidth);
        if (!series.values.at(at) || !IndicatorGeometry::nearRect(rect, x, barWidth)) {
            upLine.breakLine();
            downLine.breakLine();
            continue;
        }
        const double yValue = clampedY(*series.values.at(at));
        const double yClose = clampedY(visibleBars[j].close);
        const bool up = at >= series.trend.size() || series.trend.at(at);
        if (up ? showUpFill : showDownFill) {
            const QRectF fill(QPointF(x - barWidth / 2, std::min(yValue, yClose)),
                              QPointF(x + barWidth / 2, std::max(yValue, yClose)));
            painter.fillRect(fill, QColor::fromRgba(up ? upFillColor : downFillColor));
        }
        (up ? upLine : downLine).add(QPointF(x, yValue));
        (up ? downLine : upLine).breakLine();
    }
    if (!upLine.isEmpty())
        IndicatorGeometry::stroke(painter, upLine, upColor, lineWidth);
    if (!downLine.isEmpty())
        IndicatorGeometry::stroke(painter, downLine, downColor, lineWidth);
    painter.restore();
}

std::optional<double> SuperTrendRenderer::valueAt(qint64 index, const KLineList &bars)
{
    if (bars.isEmpty())
        return std::nullopt;
    updateData(bars);
    if (index < 0 || index >= m_series.values.size() || index >= bars.size())
        return std::nullopt;
    return IndicatorFormat::roundLike(m_series.values.at(index), bars.at(index).close);
}

QList<IndicatorBadgeValue> SuperTrendRenderer::mainBadges(const KLineList &bars, qint64 index, bool visible,
                                                          int pricePrecision)
{
    if (bars.isEmpty())
        return {};
    const std::optional<double> value = valueAt(index, bars);
    const QString label = u'(' + QString::number(period) + u',' + IndicatorFormat::shortDecimal(multiplier) + u')';
    const bool down = index >= 0 && index < m_series.trend.size() && !m_series.trend.at(index);
    return {{IndicatorFormat::priceBadge(label, value, pricePrecision),
             IndicatorFormat::badgeColor(down ? downColor : upColor, visible)}};
}
