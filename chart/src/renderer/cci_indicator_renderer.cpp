#include "chart/src/renderer/cci_indicator_renderer.h"

#include "chart/src/indicators/indicator_format.h"
#include "chart/src/indicators/indicator_geometry.h"

namespace {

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

CCIRenderer::CCIRenderer() : CachedIndicatorRenderer(false, 80, std::nullopt, QStringLiteral("Commodity Channel Index"))
{
}

IndicatorSeries CCIRenderer::computeCci(CandleSpan bars, int period)
{
    return IndicatorMath::cci(bars, period);
}

std::optional<ChartBounds> CCIRenderer::boundsForRange(qint64 start, qint64 count)
{
    if (!ensureCache() || m_values.isEmpty())
        return std::nullopt;
    return widenedRange(m_values, start, count);
}

std::optional<ChartBounds> CCIRenderer::computeBounds(std::span<const KLineEntity> visibleBars)
{
    const IndicatorSeries local = computeCci(visibleBars, period);
    return widenedRange(local, 0, local.size());
}

void CCIRenderer::draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                       const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset)
{
    if (visibleBars.empty())
        return;
    const bool cached = cacheCovers(visibleBars, startIndex);
    const IndicatorSeries local = cached ? IndicatorSeries() : computeCci(visibleBars, period);
    IndicatorGeometry::drawLines(painter, rect, bounds, IndicatorGeometry::FlatRange::centre,
                                 {{cached ? &m_values : &local, lineColor}}, qsizetype(visibleBars.size()), startIndex,
                                 cached, barWidth, scrollOffset, 1.2);
}

QList<IndicatorBadgeValue> CCIRenderer::paneBadges(const KLineList &bars, qint64 index, bool visible, int)
{
    updateData(bars);
    if (m_values.isEmpty() || index < 0 || index >= m_values.size())
        return {};
    const std::optional<double> value = m_values.at(index);
    const QString label = u'(' + QString::number(period) + QStringLiteral(") ");
    const QString text = value ? label + IndicatorFormat::fixed(*value, 2) : QStringLiteral(" --");
    return {{text, IndicatorFormat::badgeColor(lineColor, visible)}};
}
