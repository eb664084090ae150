#include "chart/src/indicators/vwap_indicator_renderer.h"

#include "chart/src/indicators/indicator_format.h"
#include "chart/src/indicators/indicator_geometry.h"

#include <QPainter>

VWAPRenderer::VWAPRenderer()
    : CachedIndicatorRenderer(true, 0, std::nullopt, QStringLiteral("Volume Weighted Average Price"))
{
}

IndicatorSeries VWAPRenderer::computeValues(CandleSpan bars, int period)
{
    return IndicatorMath::vwap(bars, period);
}

void VWAPRenderer::draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                        const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset)
{
    if (visibleBars.empty() || !(rect.height() > 0))
        return;
    const bool cached = cacheCovers(visibleBars, startIndex);
    const IndicatorSeries local = cached ? IndicatorSeries() : computeValues(visibleBars, period);
    const IndicatorSeries &values = cached ? m_values : local;
    IndicatorPolyline line;
    for (size_t j = 0; j < visibleBars.size(); ++j) {
        const qint64 index = startIndex + qint64(j);
        const qint64 at = cached ? index : qint64(j);
        if (at < 0 || at >= values.size())
            continue;
        const double x = IndicatorGeometry::barCenterX(rect, index, scrollOffset, barWidth);
        if (!values.at(at) || !IndicatorGeometry::nearRect(rect, x, barWidth)) {
            line.breakLine();
            continue;
        }
        line.add(QPointF(x, IndicatorGeometry::valueToY(rect, bounds, *values.at(at),
                                                        IndicatorGeometry::FlatRange::unitSpan)));
    }
    if (line.isEmpty())
        return;
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    IndicatorGeometry::stroke(painter, line, color, lineWidth);
    painter.restore();
}

QList<IndicatorValueRow> VWAPRenderer::valuesAt(qint64 index)
{
    if (bars().isEmpty() || !ensureCache())
        return {};
    IndicatorValueRow row{u'(' + QString::number(period) + u')', std::nullopt, color};
    if (index >= 0 && index < m_values.size() && index < bars().size())
        row.value = IndicatorFormat::roundLike(m_values.at(index), bars().at(index).close);
    return {row};
}

QList<IndicatorBadgeValue> VWAPRenderer::mainBadges(const KLineList &bars, qint64 index, bool visible,
                                                    int pricePrecision)
{
    if (bars.isEmpty())
        return {};
    updateData(bars);
    QList<IndicatorBadgeValue> badges;
    for (const IndicatorValueRow &row : valuesAt(index))
        badges.append({IndicatorFormat::priceBadge(row.label, row.value, pricePrecision),
                       IndicatorFormat::badgeColor(row.color, visible)});
    return badges;
}
