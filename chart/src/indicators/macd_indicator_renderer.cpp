#include "chart/src/indicators/macd_indicator_renderer.h"

#include "chart/src/indicators/indicator_format.h"
#include "chart/src/indicators/indicator_geometry.h"
#include "chart/src/utils/math_utils.h"

#include <QPainter>

namespace {

constexpr double kLineWidth = 1.2;

} // namespace

MACDRenderer::MACDRenderer(MACDRendererColors colors)
    : CachedIndicatorRenderer(false, 80, std::nullopt, QStringLiteral("Moving Average Convergence Divergence")),
      upColor(colors.upColor),
      downColor(colors.downColor)
{
}

QList<double> MACDRenderer::cacheKey() const
{
    return {double(shortPeriod), double(longPeriod), double(signalPeriod), double(inputSource)};
}

bool MACDRenderer::continueSeries(CandleSpan bars, qsizetype first)
{
    MacdRun from; // from the first bar
    if (first > 0) {
        if (m_runs.beforeLast.after == first - 1)
            from = m_runs.beforeLast;
        else if (m_runs.last.after == first - 1)
            from = m_runs.last;
        else
            return false;
    }
    m_runs = IndicatorMath::continueMacd(bars, shortPeriod, longPeriod, signalPeriod, inputSource, first, from,
                                         m_series);
    return true;
}

MacdSeries MACDRenderer::computeMacd(CandleSpan bars) const
{
    return IndicatorMath::macd(bars, shortPeriod, longPeriod, signalPeriod, inputSource);
}

std::optional<ChartBounds> MACDRenderer::rangeOf(const MacdSeries &series, qint64 start, qint64 count) const
{
    // The histogram's length bounds the walk.
    const qint64 end = std::clamp<qint64>(start + count, 0, series.macd.size());
    if (start >= end)
        return std::nullopt;
    return IndicatorMath::rangeOf({&series.macd, showDIF ? &series.dif : nullptr, showDEA ? &series.dea : nullptr},
                                  start, end - start);
}

std::optional<ChartBounds> MACDRenderer::boundsForRange(qint64 start, qint64 count)
{
    if (!ensureCache() || m_series.macd.isEmpty())
        return std::nullopt;
    return rangeOf(m_series, start, count);
}

std::optional<ChartBounds> MACDRenderer::computeBounds(std::span<const KLineEntity> visibleBars)
{
    if (hasBars() && bars().size() == qsizetype(visibleBars.size())) {
        if (auto cached = boundsForRange(0, bars().size()))
            return cached;
    }
    const MacdSeries local = computeMacd(visibleBars);
    return rangeOf(local, 0, local.macd.size());
}

void MACDRenderer::draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                        const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset)
{
    if (visibleBars.empty())
        return;
    const auto y = [&](double value) {
        return IndicatorGeometry::valueToY(rect, bounds, value, IndicatorGeometry::FlatRange::unitSpan);
    };
    const bool cached = cacheCovers(visibleBars, startIndex);
    const MacdSeries local = cached ? MacdSeries() : computeMacd(visibleBars);
    const MacdSeries &series = cached ? m_series : local;
    const double histogramWidth = std::clamp(0.6 * barWidth, 1.0, 50.0);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const IndicatorClipColumns columns(painter);
    IndicatorPolyline dif(qsizetype(visibleBars.size())), dea(qsizetype(visibleBars.size()));
    for (size_t i = 0; i < visibleBars.size(); ++i) {
        const qint64 index = startIndex + qint64(i);
        const qint64 at = cached ? index : qint64(i);
        if (at < 0 || at >= series.macd.size())
            continue;
        const double x = IndicatorGeometry::barCenterX(rect, index, scrollOffset, barWidth);
        if (!IndicatorGeometry::nearRect(rect, x, barWidth))
            continue;
        const std::optional<double> histogram = series.macd.at(at);
        if (!histogram) {
            dif.breakLine();
            dea.breakLine();
            continue;
        }
        if (columns.reach(x, histogramWidth / 2)) {
            painter.setPen(QPen(QColor::fromRgba(*histogram >= 0 ? upColor : downColor), histogramWidth, Qt::SolidLine,
                                Qt::FlatCap));
            painter.drawLine(QPointF(x, y(0)), QPointF(x, y(*histogram)));
        }
        if (!columns.keepsLinePoint(x, barWidth, kLineWidth))
            continue;
        if (showDIF) {
            if (const auto value = series.dif.value(at))
                dif.add(QPointF(x, y(*value)));
            else
                dif.breakLine();
        }
        if (showDEA) {
            if (const auto value = series.dea.value(at))
                dea.add(QPointF(x, y(*value)));
            else
                dea.breakLine();
        }
    }
    painter.restore();
    IndicatorGeometry::stroke(painter, dif, difColor, kLineWidth);
    IndicatorGeometry::stroke(painter, dea, deaColor, kLineWidth);
}

std::optional<IndicatorDrawnRows> MACDRenderer::drawnRows(const QRectF &rect, std::span<const KLineEntity> visibleBars,
                                                          const ChartBounds &bounds, qint64 startIndex, qint64 first,
                                                          qint64 last)
{
    if (!cacheCovers(visibleBars, startIndex))
        return std::nullopt;
    const auto y = [&](double value) {
        return IndicatorGeometry::valueToY(rect, bounds, value, IndicatorGeometry::FlatRange::unitSpan);
    };
    // What draw() paints at a bar, only where it has a histogram value.
    IndicatorRowSpan rows;
    const qint64 end = std::min<qint64>(startIndex + qint64(visibleBars.size()), m_series.macd.size());
    for (qint64 index = std::max(first, startIndex); index <= last && index < end; ++index) {
        const std::optional<double> histogram = m_series.macd.at(index);
        if (!histogram)
            continue;
        rows.add(y(*histogram));
        if (const auto value = m_series.dif.value(index); showDIF && value)
            rows.add(y(*value));
        if (const auto value = m_series.dea.value(index); showDEA && value)
            rows.add(y(*value));
    }
    return rows.rows();
}

std::optional<MACDPoint> MACDRenderer::valuesAt(qint64 index, const KLineList &bars)
{
    if (bars.isEmpty())
        return std::nullopt;
    updateData(bars);
    if (index < 0 || index >= m_series.macd.size() || index >= bars.size())
        return std::nullopt;
    const double reference = priceOf(bars.at(index), inputSource);
    return MACDPoint{IndicatorFormat::roundLike(m_series.dif.value(index), reference),
                     IndicatorFormat::roundLike(m_series.dea.value(index), reference),
                     IndicatorFormat::roundLike(m_series.macd.value(index), reference)};
}

QList<IndicatorBadgeValue> MACDRenderer::paneBadges(const KLineList &bars, qint64 index, bool visible,
                                                    int pricePrecision)
{
    const std::optional<MACDPoint> point = valuesAt(index, bars);
    if (!point)
        return {};
    const auto text = [&](std::optional<double> value) {
        return value ? MathUtils::formatPrice(*value, pricePrecision) : QStringLiteral("--");
    };
    QList<IndicatorBadgeValue> badges{{u'(' + QString::number(shortPeriod) + u',' + QString::number(longPeriod) + u','
                                           + QString::number(signalPeriod) + u')',
                                       std::nullopt}};
    if (showDIF)
        badges.append({text(point->dif), IndicatorFormat::badgeColor(difColor, visible)});
    if (showDEA)
        badges.append({text(point->dea), IndicatorFormat::badgeColor(deaColor, visible)});
    if (point->macd)
        badges.append(
            {text(point->macd), IndicatorFormat::badgeColor(*point->macd >= 0 ? upColor : downColor, visible)});
    return badges;
}

std::optional<IndicatorCrosshairValue> MACDRenderer::crosshairValue(int decimals, const ChartBounds &bounds,
                                                                    const QRectF &paneRect, double y)
{
    if (paneRect.height() <= 0)
        return std::nullopt;
    const double t = std::clamp((y - paneRect.top()) / paneRect.height(), 0.0, 1.0);
    return IndicatorCrosshairValue{IndicatorFormat::fixed(bounds.max - t * (bounds.max - bounds.min), decimals)};
}
