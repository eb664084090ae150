#include "chart/src/indicators/volume_indicator_renderer.h"

#include "chart/src/indicators/indicator_format.h"
#include "chart/src/indicators/indicator_geometry.h"

#include <QPainter>

VolumeRenderer::VolumeRenderer(VolumeRendererColors colors)
    : CachedIndicatorRenderer(false, 80, QStringLiteral("VOL")), upColor(colors.upColor), downColor(colors.downColor)
{
}

void VolumeRenderer::setMAColors(QList<QRgb> colors)
{
    m_maColors = colors.isEmpty() ? defaultMAColors() : std::move(colors);
}

QList<double> VolumeRenderer::cacheKey() const
{
    return QList<double>(maPeriods.begin(), maPeriods.end());
}

void VolumeRenderer::computeSeries(CandleSpan bars)
{
    m_series.clear();
    for (int period : std::as_const(maPeriods))
        m_series.append(IndicatorMath::volumeAverage(bars, period));
}

QString VolumeRenderer::formatVolumeValue(double value)
{
    return IndicatorFormat::volume(value);
}

double VolumeRenderer::barTop(const QRectF &rect, double volume, double maxVolume) const
{
    return rect.bottom() - std::clamp(volume / maxVolume * rect.height() * (1 - topGapRatio), 0.0, rect.height());
}

double VolumeRenderer::averageRow(const QRectF &rect, double average, double maxVolume) const
{
    return rect.bottom() - std::clamp(average / maxVolume, 0.0, 1.0) * rect.height() * (1 - topGapRatio);
}

namespace {

double largestVolume(std::span<const KLineEntity> bars)
{
    double largest = 0;
    for (const KLineEntity &bar : bars)
        largest = std::max(largest, bar.volume);
    return largest;
}

} // namespace

void VolumeRenderer::draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                          const ChartBounds &, qint64 startIndex, double barWidth, double scrollOffset)
{
    if (visibleBars.empty() || !(rect.height() > 0))
        return;
    // The averages are read by bar index only while the held list holds the
    // visible candles there; otherwise they come from the visible candles.
    const bool cached = cacheCovers(visibleBars, startIndex);
    const double maxVolume = largestVolume(visibleBars);
    if (!(maxVolume > 0))
        return;
    const double bodyWidth = std::clamp(barWidthRatio * barWidth, 1.0, 50.0);
    const auto centerX = [&](qint64 index) { return (double(index) - scrollOffset) * barWidth + barWidth / 2; };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const IndicatorClipColumns columns(painter);
    for (size_t i = 0; i < visibleBars.size(); ++i) {
        const KLineEntity &bar = visibleBars[i];
        const double x = centerX(startIndex + qint64(i));
        if (x + bodyWidth / 2 < rect.left() || x - bodyWidth / 2 > rect.right()
            || !columns.reach(x, bodyWidth / 2 + lineWidth))
            continue;
        const bool rising = bar.close >= bar.open;
        const QColor color = QColor::fromRgba(IndicatorFormat::withOpacity(rising ? upColor : downColor, 1.0));
        const QRectF body(QPointF(x - bodyWidth / 2, barTop(rect, bar.volume, maxVolume)),
                          QPointF(x + bodyWidth / 2, rect.bottom()));
        if (rising ? longFilled : shortFilled) {
            painter.fillRect(body, color);
        } else {
            painter.setPen(QPen(color, lineWidth));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(body);
        }
    }
    painter.restore();

    const QList<IndicatorSeries> local = cached ? QList<IndicatorSeries>() : [&] {
        QList<IndicatorSeries> fromVisible;
        for (int period : std::as_const(maPeriods))
            fromVisible.append(IndicatorMath::volumeAverage(visibleBars, period));
        return fromVisible;
    }();
    const QList<IndicatorSeries> &averages = cached ? m_series : local;
    for (qsizetype line = 0; line < averages.size(); ++line) {
        const IndicatorSeries &series = averages.at(line);
        IndicatorPolyline path(qsizetype(visibleBars.size()));
        for (size_t j = 0; j < visibleBars.size(); ++j) {
            const qint64 index = startIndex + qint64(j);
            const qint64 at = cached ? index : qint64(j);
            if (at < 0 || at >= series.size() || !columns.keepsLinePoint(centerX(index), barWidth, lineWidth))
                continue;
            if (!series.at(at)) {
                path.breakLine();
                continue;
            }
            path.add(QPointF(centerX(index), averageRow(rect, *series.at(at), maxVolume)));
        }
        if (!path.isEmpty())
            IndicatorGeometry::stroke(painter, path, m_maColors.at(line % m_maColors.size()), lineWidth);
    }
}

std::optional<IndicatorDrawnRows> VolumeRenderer::drawnRows(const QRectF &rect,
                                                            std::span<const KLineEntity> visibleBars,
                                                            const ChartBounds &, qint64 startIndex, qint64 first,
                                                            qint64 last)
{
    const double maxVolume = largestVolume(visibleBars);
    if (!(rect.height() > 0) || !(maxVolume > 0) || !cacheCovers(visibleBars, startIndex))
        return std::nullopt;
    IndicatorRowSpan rows;
    quint64 colours = 0;
    for (qint64 index = std::max(first, startIndex); index <= last && index - startIndex < qint64(visibleBars.size());
         ++index) {
        const KLineEntity &bar = visibleBars[size_t(index - startIndex)];
        rows.add(barTop(rect, bar.volume, maxVolume));
        colours = colours << 1 | (bar.close >= bar.open ? 1 : 0);
        for (const IndicatorSeries &average : std::as_const(m_series)) {
            if (index < average.size() && average.at(index))
                rows.add(averageRow(rect, *average.at(index), maxVolume));
        }
    }
    return rows.rows(colours);
}

QList<IndicatorValueRow> VolumeRenderer::valuesAt(qint64 index, const KLineList &bars)
{
    if (bars.isEmpty())
        return {};
    updateData(bars);
    QList<IndicatorValueRow> rows;
    for (qsizetype i = 0; i < maPeriods.size(); ++i) {
        IndicatorValueRow row{u'(' + QString::number(maPeriods.at(i)) + u')', std::nullopt,
                              m_maColors.at(i % m_maColors.size())};
        const IndicatorSeries &series = m_series.at(i);
        if (index >= 0 && index < series.size())
            row.value = series.at(index);
        rows.append(row);
    }
    return rows;
}

QList<IndicatorBadgeValue> VolumeRenderer::paneBadges(const KLineList &bars, qint64 index, bool visible, int)
{
    QList<IndicatorBadgeValue> badges;
    for (const IndicatorValueRow &row : valuesAt(index, bars)) {
        const QString text = row.value ? row.label + u' ' + formatVolumeValue(*row.value)
                                       : row.label + QStringLiteral(" --");
        badges.append({text, IndicatorFormat::badgeColor(row.color, visible)});
    }
    return badges;
}
