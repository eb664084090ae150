#include "chart/src/renderer/atr_indicator_renderer.h"

#include "chart/src/indicators/indicator_format.h"
#include "chart/src/indicators/indicator_geometry.h"

namespace {

std::optional<ChartBounds> atrRange(const IndicatorSeries &values, qint64 start, qint64 count)
{
    auto range = IndicatorMath::rangeOf({&values}, start, count);
    if (range && std::abs(range->max - range->min) < 1e-12) {
        range->max += 1;
        range->min -= 1;
    }
    return range;
}

} // namespace

ATRRenderer::ATRRenderer() : CachedIndicatorRenderer(false, 80, std::nullopt, QStringLiteral("Average True Range")) {}

IndicatorSeries ATRRenderer::computeAtr(CandleSpan bars, int period)
{
    return IndicatorMath::wilderAtr(bars, period);
}

std::optional<ChartBounds> ATRRenderer::boundsForRange(qint64 start, qint64 count)
{
    if (!ensureCache() || m_values.isEmpty())
        return std::nullopt;
    return atrRange(m_values, start, count);
}

std::optional<ChartBounds> ATRRenderer::computeBounds(std::span<const KLineEntity> visibleBars)
{
    const IndicatorSeries local = computeAtr(visibleBars, period);
    return atrRange(local, 0, local.size());
}

void ATRRenderer::draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                       const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset)
{
    if (visibleBars.empty())
        return;
    const bool cached = cacheCovers(visibleBars, startIndex);
    const IndicatorSeries local = cached ? IndicatorSeries() : computeAtr(visibleBars, period);
    IndicatorGeometry::drawLines(painter, rect, bounds, IndicatorGeometry::FlatRange::centre,
                                 {{cached ? &m_values : &local, lineColor}}, qsizetype(visibleBars.size()), startIndex,
                                 cached, barWidth, scrollOffset, lineWidth);
}

QList<IndicatorBadgeValue> ATRRenderer::paneBadges(const KLineList &bars, qint64 index, bool visible,
                                                   int pricePrecision)
{
    updateData(bars);
    if (m_values.isEmpty() || index < 0 || index >= m_values.size())
        return {};
    const std::optional<double> value = m_values.at(index);
    if (!value)
        return {{QStringLiteral(" --"), std::nullopt}};
    return {{u'(' + QString::number(period) + QStringLiteral(") ") + IndicatorFormat::fixed(*value, pricePrecision),
             IndicatorFormat::badgeColor(lineColor, visible)}};
}
