#include "chart/src/indicators/single_line_indicator_renderer.h"

#include "chart/src/indicators/indicator_geometry.h"

namespace {

// A flat line still gets a scale: one unit either side of it.
std::optional<ChartBounds> widenedRange(const IndicatorSeries &values, qint64 start, qint64 count)
{
    auto range = IndicatorMath::rangeOf({&values}, start, count);
    if (range && std::abs(range->max - range->min) < 1e-12) {
        range->max += 1;
        range->min -= 1;
    }
    return range;
}

} // namespace

SingleLineIndicatorRenderer::SingleLineIndicatorRenderer(QString fullName, int defaultPeriod)
    : CachedIndicatorRenderer(false, 80, std::nullopt, std::move(fullName)), period(defaultPeriod)
{
}

std::optional<ChartBounds> SingleLineIndicatorRenderer::boundsForRange(qint64 start, qint64 count)
{
    if (!ensureCache() || m_values.isEmpty())
        return std::nullopt;
    return widenedRange(m_values, start, count);
}

std::optional<ChartBounds> SingleLineIndicatorRenderer::computeBounds(std::span<const KLineEntity> visibleBars)
{
    const IndicatorSeries local = computeValues(visibleBars, period);
    return widenedRange(local, 0, local.size());
}

void SingleLineIndicatorRenderer::draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                                       const ChartBounds &bounds, qint64 startIndex, double barWidth,
                                       double scrollOffset)
{
    if (visibleBars.empty())
        return;
    const bool cached = cacheCovers(visibleBars, startIndex);
    const IndicatorSeries local = cached ? IndicatorSeries() : computeValues(visibleBars, period);
    IndicatorGeometry::drawLines(painter, rect, bounds, IndicatorGeometry::FlatRange::centre,
                                 {{cached ? &m_values : &local, lineColor}}, qsizetype(visibleBars.size()), startIndex,
                                 cached, barWidth, scrollOffset, lineWidth);
}

QList<IndicatorBadgeValue> SingleLineIndicatorRenderer::paneBadges(const KLineList &bars, qint64 index, bool visible,
                                                                   int pricePrecision)
{
    updateData(bars);
    if (m_values.isEmpty() || index < 0 || index >= m_values.size())
        return {};
    return {badgeFor(m_values.at(index), visible, pricePrecision)};
}
