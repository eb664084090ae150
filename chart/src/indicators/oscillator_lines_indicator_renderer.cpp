#include "chart/src/indicators/oscillator_lines_indicator_renderer.h"

#include "chart/src/indicators/indicator_format.h"
#include "chart/src/indicators/indicator_geometry.h"
#include "chart/src/utils/math_utils.h"

OscillatorLinesIndicatorRenderer::OscillatorLinesIndicatorRenderer(QString fullName, QList<int> defaultPeriods)
    : CachedIndicatorRenderer(false, 80, std::nullopt, std::move(fullName)), m_defaultPeriods(std::move(defaultPeriods))
{
    setLines(defaults());
}

IndicatorLineSettings OscillatorLinesIndicatorRenderer::defaults() const
{
    return {m_defaultPeriods, defaultColors(), defaultEnabled(), {}};
}

void OscillatorLinesIndicatorRenderer::setLines(IndicatorLineSettings lines)
{
    lines.normalize(defaults());
    m_lines = std::move(lines);
}

QList<double> OscillatorLinesIndicatorRenderer::cacheKey() const
{
    return QList<double>(m_lines.periods.begin(), m_lines.periods.end());
}

IndicatorSeries OscillatorLinesIndicatorRenderer::computeValues(CandleSpan bars, int period) const
{
    IndicatorSeries values;
    fillValues(bars, period, values);
    return values;
}

void OscillatorLinesIndicatorRenderer::fillLines(CandleSpan bars, const QList<int> &periods,
                                                 QList<IndicatorSeries> &into) const
{
    into.resize(periods.size());
    for (qsizetype line = 0; line < periods.size(); ++line)
        fillValues(bars, periods.at(line), into[line]);
}

void OscillatorLinesIndicatorRenderer::computeSeries(CandleSpan bars)
{
    fillLines(bars, m_lines.periods, m_series);
}

qsizetype OscillatorLinesIndicatorRenderer::tailLookback() const
{
    return lookbackFor(int(longestPeriod(m_lines.periods))); // grows with the period
}

std::optional<ChartBounds> OscillatorLinesIndicatorRenderer::computeBounds(std::span<const KLineEntity>)
{
    return ChartBounds{100, 0};
}

void OscillatorLinesIndicatorRenderer::draw(QPainter &painter, const QRectF &rect,
                                            std::span<const KLineEntity> visibleBars, const ChartBounds &bounds,
                                            qint64 startIndex, double barWidth, double scrollOffset)
{
    if (visibleBars.empty())
        return;
    const bool cached = cacheCovers(visibleBars, startIndex);
    QList<IndicatorSeries> local;
    if (!cached) {
        for (int period : std::as_const(m_lines.periods))
            local.append(computeValues(visibleBars, period));
    }
    const QList<IndicatorSeries> &series = cached ? m_series : local;
    QList<IndicatorLinePlot> plots;
    for (qsizetype line = 0; line < m_lines.periods.size() && line < series.size(); ++line) {
        if (m_lines.isEnabled(line) && m_lines.periods.at(line) > 0)
            plots.append({&series.at(line), m_lines.colorAt(line)});
    }
    IndicatorGeometry::drawLines(painter, rect, bounds, IndicatorGeometry::FlatRange::centre, plots,
                                 qsizetype(visibleBars.size()), startIndex, cached, barWidth, scrollOffset, 1.2);
}

QList<IndicatorValueRow> OscillatorLinesIndicatorRenderer::valuesAt(qint64 index)
{
    if (bars().isEmpty() || !ensureCache())
        return {};
    const bool inside = index >= 0 && index < bars().size();
    const int decimals = inside ? MathUtils::decimalPlacesForValue(bars().at(index).close) : 2;
    QList<IndicatorValueRow> rows;
    for (qsizetype line = 0; line < m_lines.periods.size(); ++line) {
        if (!m_lines.isEnabled(line))
            continue;
        IndicatorValueRow row{u'(' + QString::number(m_lines.periods.at(line)) + u')', std::nullopt,
                              m_lines.colorAt(line)};
        const IndicatorSeries &series = m_series.at(line);
        if (index >= 0 && index < series.size())
            row.value = IndicatorFormat::roundTo(series.at(index), decimals);
        rows.append(row);
    }
    return rows;
}

QList<IndicatorBadgeValue> OscillatorLinesIndicatorRenderer::paneBadges(const KLineList &bars, qint64 index,
                                                                        bool visible, int pricePrecision)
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
