#include "chart/src/indicators/moving_average_indicator_renderer.h"

#include "chart/src/indicators/indicator_format.h"
#include "chart/src/indicators/indicator_geometry.h"

#include <QPainter>

MovingAverageIndicatorRenderer::MovingAverageIndicatorRenderer(Average average, QString fullName,
                                                               QList<int> defaultPeriods)
    : CachedIndicatorRenderer(true, 0, std::nullopt, std::move(fullName)),
      m_average(average),
      m_defaultPeriods(std::move(defaultPeriods))
{
    setLines(defaults());
}

QList<QRgb> MovingAverageIndicatorRenderer::defaultColors()
{
    return {0xFFFFEB3B, 0xFF00BCD4, 0xFF9C27B0, 0xFFFF9800, 0xFF4CAF50,
            0xFF2196F3, 0xFFF44336, 0xFF009688, 0xFFE91E63, 0xFF3F51B5};
}

QList<bool> MovingAverageIndicatorRenderer::defaultEnabled()
{
    return {true, true, true, false, false, false, false, false, false, false};
}

QList<PriceSource> MovingAverageIndicatorRenderer::defaultSources()
{
    return QList<PriceSource>(10, PriceSource::close);
}

IndicatorLineSettings MovingAverageIndicatorRenderer::defaults() const
{
    return {m_defaultPeriods, defaultColors(), defaultEnabled(), defaultSources()};
}

void MovingAverageIndicatorRenderer::setLines(IndicatorLineSettings lines)
{
    lines.normalize(defaults());
    m_lines = std::move(lines);
}

QList<double> MovingAverageIndicatorRenderer::cacheKey() const
{
    // Asked each time the values are read (several times a live tick): one allocation.
    QList<double> key;
    key.reserve(m_lines.periods.size() * 3);
    for (qsizetype i = 0; i < m_lines.periods.size(); ++i)
        key << m_lines.periods.at(i) << double(m_lines.sourceAt(i)) << (m_lines.isEnabled(i) ? 1.0 : 0.0);
    return key;
}

IndicatorSeries MovingAverageIndicatorRenderer::computeValues(CandleSpan bars, int period, PriceSource source) const
{
    IndicatorSeries values;
    fillValues(bars, period, source, values);
    return values;
}

void MovingAverageIndicatorRenderer::fillValues(CandleSpan bars, int period, PriceSource source,
                                                IndicatorSeries &into) const
{
    switch (m_average) {
    case Average::exponential:
        IndicatorMath::exponentialAverage(bars, period, source, into);
        return;
    case Average::weighted:
        IndicatorMath::weightedAverage(bars, period, source, into);
        return;
    case Average::simple:
        break;
    }
    IndicatorMath::movingAverage(bars, period, source, into);
}

void MovingAverageIndicatorRenderer::computeSeries(CandleSpan bars)
{
    m_series.resize(m_lines.periods.size());
    m_sums.resize(m_lines.periods.size());
    // Over a tail (with its lookback) the lines and sums are not the whole list's.
    const KLineList &held = this->bars();
    m_wholeList = bars.data() == held.constData() && qsizetype(bars.size()) == held.size();
    // A hidden line is neither drawn nor read: only the shown ones are computed.
    for (qsizetype i = 0; i < m_lines.periods.size(); ++i) {
        if (!m_lines.isEnabled(i)) {
            m_series[i] = IndicatorSeries();
            m_sums[i].clear();
        } else if (m_wholeList && m_average == Average::simple) {
            IndicatorMath::movingAverageFrom(bars, m_lines.periods.at(i), m_lines.sourceAt(i), m_series[i], m_sums[i],
                                             0);
        } else {
            fillValues(bars, m_lines.periods.at(i), m_lines.sourceAt(i), m_series[i]);
        }
    }
}

bool MovingAverageIndicatorRenderer::continueSeries(CandleSpan bars, qsizetype first)
{
    if (m_average == Average::weighted || !m_wholeList || m_series.size() != m_lines.periods.size())
        return false;
    for (qsizetype i = 0; i < m_lines.periods.size(); ++i) {
        if (!m_lines.isEnabled(i))
            continue;
        if (m_average == Average::simple)
            IndicatorMath::movingAverageFrom(bars, m_lines.periods.at(i), m_lines.sourceAt(i), m_series[i], m_sums[i],
                                             first);
        else
            IndicatorMath::exponentialAverageFrom(bars, m_lines.periods.at(i), m_lines.sourceAt(i), m_series[i], first);
    }
    return true;
}

qsizetype MovingAverageIndicatorRenderer::tailLookback() const
{
    const qsizetype longest = longestPeriod(m_lines.periods);
    return m_average == Average::exponential ? kSmoothingWarmup * longest : longest;
}

std::optional<ChartBounds> MovingAverageIndicatorRenderer::drawnValueSpan(qint64 first, qint64 last)
{
    if (!ensureCache())
        return std::nullopt;
    QList<const IndicatorSeries *> shown;
    for (qsizetype slot = 0; slot < m_lines.periods.size() && slot < m_series.size(); ++slot) {
        if (m_lines.isEnabled(slot) && m_lines.periods.at(slot) > 0)
            shown.append(&m_series.at(slot));
    }
    return spanOf(shown, first, last);
}

void MovingAverageIndicatorRenderer::draw(QPainter &painter, const QRectF &rect,
                                          std::span<const KLineEntity> visibleBars, const ChartBounds &bounds,
                                          qint64 startIndex, double barWidth, double scrollOffset)
{
    if (visibleBars.empty())
        return;
    const bool cached = cacheCovers(visibleBars, startIndex);
    for (qsizetype slot = 0; slot < m_lines.periods.size(); ++slot) {
        const int period = m_lines.periods.at(slot);
        if (!m_lines.isEnabled(slot) || period <= 0)
            continue;
        const IndicatorSeries series = cached ? m_series.value(slot)
                                              : computeValues(visibleBars, period, m_lines.sourceAt(slot));
        IndicatorPolyline line(qsizetype(visibleBars.size()));
        for (size_t j = 0; j < visibleBars.size(); ++j) {
            const qint64 index = startIndex + qint64(j);
            const qint64 at = cached ? index : qint64(j);
            if (at < 0 || at >= series.size() || !series.at(at))
                continue; // an absent value does not lift the pen
            const double x = IndicatorGeometry::barCenterX(rect, index, scrollOffset, barWidth);
            if (!IndicatorGeometry::nearRect(rect, x, barWidth)) {
                line.breakLine();
                continue;
            }
            const double y = IndicatorGeometry::valueToY(rect, bounds, *series.at(at),
                                                         IndicatorGeometry::FlatRange::centre);
            line.add(QPointF(x, y));
        }
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
        IndicatorGeometry::stroke(painter, line, m_lines.colorAt(slot), lineWidth);
        painter.restore();
    }
}

QList<IndicatorValueRow> MovingAverageIndicatorRenderer::valuesAt(qint64 index)
{
    if (bars().isEmpty() || !ensureCache())
        return {};
    QList<IndicatorValueRow> rows;
    for (qsizetype slot = 0; slot < m_lines.periods.size(); ++slot) {
        if (!m_lines.isEnabled(slot))
            continue;
        IndicatorValueRow row{u'(' + QString::number(m_lines.periods.at(slot)) + u')', std::nullopt,
                              m_lines.colorAt(slot)};
        const IndicatorSeries &series = m_series.at(slot);
        if (index >= 0 && index < series.size() && index < bars().size() && series.at(index))
            row.value = IndicatorFormat::roundLike(series.at(index), priceOf(bars().at(index), m_lines.sourceAt(slot)));
        rows.append(row);
    }
    return rows;
}

QList<IndicatorBadgeValue> MovingAverageIndicatorRenderer::mainBadges(const KLineList &bars, qint64 index, bool visible,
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
