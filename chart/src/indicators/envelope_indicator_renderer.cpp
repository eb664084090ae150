#include "chart/src/indicators/envelope_indicator_renderer.h"

#include "chart/src/indicators/indicator_format.h"
#include "chart/src/indicators/indicator_geometry.h"

#include <QPainter>

EnvelopeIndicatorRenderer::EnvelopeIndicatorRenderer(QString fullName, QRgb upper, QRgb lower, QRgb middle,
                                                     double width)
    : CachedIndicatorRenderer(true, 0, std::nullopt, std::move(fullName)),
      upperColor(upper),
      lowerColor(lower),
      middleColor(middle),
      lineWidth(width)
{
}

BandSeries EnvelopeIndicatorRenderer::computeBands(CandleSpan bars) const
{
    BandSeries bands;
    fillBands(bars, bands);
    return bands;
}

void EnvelopeIndicatorRenderer::draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                                     const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset)
{
    if (visibleBars.empty() || !(rect.height() > 0))
        return;
    const bool cached = cacheCovers(visibleBars, startIndex);
    const BandSeries local = cached ? BandSeries() : computeBands(visibleBars);
    const BandSeries &bands = cached ? m_bands : local;

    const qsizetype count = qsizetype(visibleBars.size());
    IndicatorPolyline upper(count), middle(count), lower(count);
    QList<QPointF> upperPoints, lowerPoints;
    upperPoints.reserve(count);
    lowerPoints.reserve(count);
    const auto y = [&](double value) {
        return IndicatorGeometry::valueToY(rect, bounds, value, IndicatorGeometry::FlatRange::unitSpan);
    };
    for (size_t j = 0; j < visibleBars.size(); ++j) {
        const qint64 index = startIndex + qint64(j);
        const qint64 at = cached ? index : qint64(j);
        const double x = IndicatorGeometry::barCenterX(rect, index, scrollOffset, barWidth);
        const bool present = at >= 0 && at < bands.upper.size() && at < bands.middle.size() && at < bands.lower.size()
                             && bands.upper.at(at) && bands.middle.at(at) && bands.lower.at(at);
        if (!present || !IndicatorGeometry::nearRect(rect, x, barWidth)) {
            upper.breakLine();
            middle.breakLine();
            lower.breakLine();
            continue;
        }
        const QPointF top(x, y(*bands.upper.at(at)));
        const QPointF bottom(x, y(*bands.lower.at(at)));
        upper.add(top);
        middle.add(QPointF(x, y(*bands.middle.at(at))));
        lower.add(bottom);
        upperPoints.append(top);
        lowerPoints.append(bottom);
    }

    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    if (!upperPoints.isEmpty() && !lowerPoints.isEmpty())
        paintFill(painter, upperPoints, lowerPoints);
    IndicatorGeometry::stroke(painter, upper, upperColor, lineWidth);
    if (middleBeforeLower()) {
        IndicatorGeometry::stroke(painter, middle, middleColor, lineWidth);
        IndicatorGeometry::stroke(painter, lower, lowerColor, lineWidth);
    } else {
        IndicatorGeometry::stroke(painter, lower, lowerColor, lineWidth);
        IndicatorGeometry::stroke(painter, middle, middleColor, lineWidth);
    }
    painter.restore();
}

std::optional<ChartBounds> EnvelopeIndicatorRenderer::drawnValueSpan(qint64 first, qint64 last)
{
    if (!ensureCache())
        return std::nullopt;
    return spanOf({&m_bands.upper, &m_bands.middle, &m_bands.lower}, first, last);
}

QList<IndicatorValueRow> EnvelopeIndicatorRenderer::valuesAt(qint64 index)
{
    if (bars().isEmpty() || !ensureCache())
        return {};
    if (index < 0 || index >= m_bands.middle.size() || index >= bars().size())
        return {};
    const double close = bars().at(index).close;
    return {{QStringLiteral("UP"), IndicatorFormat::roundLike(m_bands.upper.at(index), close), upperColor},
            {QStringLiteral("MB"), IndicatorFormat::roundLike(m_bands.middle.at(index), close), middleColor},
            {QStringLiteral("DN"), IndicatorFormat::roundLike(m_bands.lower.at(index), close), lowerColor}};
}

QList<IndicatorBadgeValue> EnvelopeIndicatorRenderer::mainBadges(const KLineList &bars, qint64 index, bool visible,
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
