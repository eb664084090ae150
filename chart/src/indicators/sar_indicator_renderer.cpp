#include "chart/src/indicators/sar_indicator_renderer.h"

#include "chart/src/indicators/indicator_format.h"
#include "chart/src/indicators/indicator_geometry.h"
#include "chart/src/utils/math_utils.h"

#include <QPainter>

SARRenderer::SARRenderer() : CachedIndicatorRenderer(true, 0, std::nullopt, QStringLiteral("Parabolic SAR")) {}

IndicatorSeries SARRenderer::computeSarValues(CandleSpan bars) const
{
    return IndicatorMath::parabolicSar(bars, step, maxStep);
}

std::optional<ChartBounds> SARRenderer::computeBounds(std::span<const KLineEntity> visibleBars)
{
    const IndicatorSeries local = computeSarValues(visibleBars);
    return IndicatorMath::rangeOf({&local}, 0, local.size());
}

void SARRenderer::draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                       const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset)
{
    if (visibleBars.empty())
        return;
    const bool cached = cacheCovers(visibleBars, startIndex);
    const IndicatorSeries local = cached ? IndicatorSeries() : computeSarValues(visibleBars);
    const IndicatorSeries &values = cached ? m_values : local;
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(color));
    for (size_t j = 0; j < visibleBars.size(); ++j) {
        const qint64 index = startIndex + qint64(j);
        const qint64 at = cached ? index : qint64(j);
        const double x = IndicatorGeometry::barCenterX(rect, index, scrollOffset, barWidth);
        if (at < 0 || at >= values.size() || !values.at(at) || !IndicatorGeometry::nearRect(rect, x, barWidth))
            continue;
        const double y = IndicatorGeometry::valueToY(rect, bounds, *values.at(at),
                                                     IndicatorGeometry::FlatRange::unitSpan);
        painter.drawEllipse(QPointF(x, y), dotRadius, dotRadius);
    }
    painter.restore();
}

std::optional<double> SARRenderer::valueAt(qint64 index, const KLineList &bars)
{
    if (bars.isEmpty())
        return std::nullopt;
    updateData(bars);
    if (index < 0 || index >= m_values.size() || index >= bars.size())
        return std::nullopt;
    return IndicatorFormat::roundLike(m_values.at(index), bars.at(index).close);
}

QList<IndicatorBadgeValue> SARRenderer::mainBadges(const KLineList &bars, qint64 index, bool visible,
                                                   int pricePrecision)
{
    if (bars.isEmpty())
        return {};
    const std::optional<double> value = valueAt(index, bars);
    return {{value ? MathUtils::formatPrice(*value, pricePrecision) : QStringLiteral("--"),
             IndicatorFormat::badgeColor(color, visible)}};
}
