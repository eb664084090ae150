#include "chart/src/indicators/obv_indicator_renderer.h"

#include "chart/src/indicators/indicator_format.h"
#include "chart/src/indicators/indicator_geometry.h"

OBVRenderer::OBVRenderer() : CachedIndicatorRenderer(false, 80, std::nullopt, QStringLiteral("On Balance Volume")) {}

ObvSeries OBVRenderer::computeObv(CandleSpan bars, bool allAverages) const
{
    ObvSeries series{IndicatorMath::onBalanceVolume(bars), {}, {}};
    if (allAverages || showMA)
        series.ma = IndicatorMath::seriesAverage(series.obv, maPeriod);
    if (allAverages || showEMA)
        series.ema = IndicatorMath::seededEma(series.obv, emaPeriod);
    return series;
}

std::optional<ChartBounds> OBVRenderer::rangeOf(const ObvSeries &series, qint64 start, qint64 count) const
{
    const qint64 end = std::min<qint64>(start + count, series.obv.size());
    if (start >= end)
        return std::nullopt;
    auto range = IndicatorMath::rangeOf({&series.obv, showMA ? &series.ma : nullptr, showEMA ? &series.ema : nullptr},
                                        start, end - start);
    if (!range)
        return std::nullopt;
    const double spread = range->max - range->min;
    const double margin = std::abs(spread) < 1e-12 ? 1.0 : spread * 0.05;
    return ChartBounds{range->max + margin, range->min - margin};
}

std::optional<ChartBounds> OBVRenderer::boundsForRange(qint64 start, qint64 count)
{
    if (!ensureCache() || m_series.obv.isEmpty())
        return std::nullopt;
    return rangeOf(m_series, start, count);
}

std::optional<ChartBounds> OBVRenderer::computeBounds(std::span<const KLineEntity> visibleBars)
{
    const ObvSeries local = computeObv(visibleBars, false);
    return rangeOf(local, 0, local.obv.size());
}

void OBVRenderer::draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                       const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset)
{
    if (visibleBars.empty())
        return;
    const bool cached = cacheCovers(visibleBars, startIndex);
    const ObvSeries local = cached ? ObvSeries() : computeObv(visibleBars, false);
    const ObvSeries &series = cached ? m_series : local;
    QList<IndicatorLinePlot> lines{{&series.obv, obvColor}};
    if (showMA)
        lines.append({&series.ma, maColor});
    if (showEMA)
        lines.append({&series.ema, emaColor});
    IndicatorGeometry::drawLines(painter, rect, bounds, IndicatorGeometry::FlatRange::centre, lines,
                                 qsizetype(visibleBars.size()), startIndex, cached, barWidth, scrollOffset, lineWidth);
}

std::optional<OBVPoint> OBVRenderer::valuesAt(qint64 index)
{
    if (bars().isEmpty() || !ensureCache() || index < 0 || index >= m_series.obv.size())
        return std::nullopt;
    return OBVPoint{m_series.obv.at(index), m_series.ma.value(index), m_series.ema.value(index)};
}

QList<IndicatorBadgeValue> OBVRenderer::paneBadges(const KLineList &bars, qint64 index, bool visible, int)
{
    updateData(bars);
    const std::optional<OBVPoint> point = valuesAt(index);
    if (!point)
        return {};
    QList<IndicatorBadgeValue> badges;
    if (point->obv)
        badges.append({IndicatorFormat::fixed(*point->obv, 2), IndicatorFormat::badgeColor(obvColor, visible)});
    if (showMA && point->ma)
        badges.append({QStringLiteral("MA ") + IndicatorFormat::fixed(*point->ma, 2),
                       IndicatorFormat::badgeColor(maColor, visible)});
    if (showEMA && point->ema)
        badges.append({QStringLiteral("EMA ") + IndicatorFormat::fixed(*point->ema, 2),
                       IndicatorFormat::badgeColor(emaColor, visible)});
    return badges;
}
