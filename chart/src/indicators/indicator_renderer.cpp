#include "chart/src/indicators/indicator_renderer.h"

std::optional<ChartBounds> IndicatorRenderer::paneBounds(const KLineList &bars, qint64 start, qint64 count,
                                                         const ChartCandlesPtr &candles)
{
    if (candles)
        updateCandles(candles);
    else
        updateData(bars);
    if (rangeSource() == IndicatorRangeSource::cachedSeries)
        return boundsForRange(std::max<qint64>(0, start), count);
    const qint64 first = std::clamp<qint64>(start, 0, bars.size());
    const qint64 last = std::clamp<qint64>(start + count, first, bars.size());
    return computeBounds(std::span<const KLineEntity>(bars.constData() + first, size_t(last - first)));
}
