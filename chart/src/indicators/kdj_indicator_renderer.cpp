#include "chart/src/indicators/kdj_indicator_renderer.h"

#include "chart/src/indicators/indicator_format.h"
#include "chart/src/indicators/indicator_geometry.h"

KDJRenderer::KDJRenderer() : CachedIndicatorRenderer(false, 80, std::nullopt, QStringLiteral("Stochastic KDJ")) {}

KdjSeries KDJRenderer::computeValues(CandleSpan bars, int period, int ma1, int ma2)
{
    return IndicatorMath::kdj(bars, period, ma1, ma2);
}

std::optional<ChartBounds> KDJRenderer::rangeOf(const KdjSeries &series, qint64 start, qint64 count) const
{
    const qint64 end = std::clamp<qint64>(start + count, 0, series.k.size());
    if (start >= end)
        return std::nullopt;
    auto range = IndicatorMath::rangeOf({showK ? &series.k : nullptr, showD ? &series.d : nullptr,
                                         showJ ? &series.j : nullptr},
                                        start, end - start);
    if (!range)
        return std::nullopt;
    // The scale always covers 0 to 100 and grows only when J leaves it.
    range->min = std::min(range->min, 0.0);
    range->max = std::max(range->max, 100.0);
    if (std::abs(range->max - range->min) < 1e-12) {
        range->max += 1;
        range->min -= 1;
    }
    return range;
}

std::optional<ChartBounds> KDJRenderer::boundsForRange(qint64 start, qint64 count)
{
    if (!ensureCache() || m_series.k.isEmpty())
        return std::nullopt;
    return rangeOf(m_series, start, count);
}

std::optional<ChartBounds> KDJRenderer::computeBounds(std::span<const KLineEntity> visibleBars)
{
    const KdjSeries local = computeValues(visibleBars, period, ma1, ma2);
    return rangeOf(local, 0, local.k.size());
}

void KDJRenderer::draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                       const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset)
{
    if (visibleBars.empty())
        return;
    const bool cached = cacheCovers(visibleBars, startIndex);
    const KdjSeries local = cached ? KdjSeries() : computeValues(visibleBars, period, ma1, ma2);
    const KdjSeries &series = cached ? m_series : local;
    QList<IndicatorLinePlot> lines;
    if (showK)
        lines.append({&series.k, kColor});
    if (showD)
        lines.append({&series.d, dColor});
    if (showJ)
        lines.append({&series.j, jColor});
    IndicatorGeometry::drawLines(painter, rect, bounds, IndicatorGeometry::FlatRange::centre, lines,
                                 qsizetype(visibleBars.size()), startIndex, cached, barWidth, scrollOffset, 1.2);
}

std::optional<KDJPoint> KDJRenderer::valuesAt(qint64 index)
{
    if (bars().isEmpty() || !ensureCache() || index < 0 || index >= m_series.k.size())
        return std::nullopt;
    return KDJPoint{m_series.k.at(index), m_series.d.at(index), m_series.j.at(index)};
}

QList<IndicatorBadgeValue> KDJRenderer::paneBadges(const KLineList &bars, qint64 index, bool visible, int)
{
    updateData(bars);
    const std::optional<KDJPoint> point = valuesAt(index);
    if (!point)
        return {};
    QList<IndicatorBadgeValue> badges;
    const auto add = [&](bool shown, const QString &label, std::optional<double> value, QRgb color) {
        if (shown)
            badges.append({value ? label + u' ' + IndicatorFormat::fixed(*value, 2) : label + QStringLiteral(" --"),
                           IndicatorFormat::badgeColor(color, visible)});
    };
    add(showK, QStringLiteral("K"), point->k, kColor);
    add(showD, QStringLiteral("D"), point->d, dColor);
    add(showJ, QStringLiteral("J"), point->j, jColor);
    return badges;
}
