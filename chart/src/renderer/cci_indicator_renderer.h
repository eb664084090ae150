#pragma once

#include "chart/src/renderer/cached_indicator_renderer.h"

// Commodity Channel Index: one line on a scale taken from its values.
class CCIRenderer : public CachedIndicatorRenderer {
public:
    CCIRenderer();

    QString className() const override { return QStringLiteral("CCIRenderer"); }
    IndicatorRangeSource rangeSource() const override { return IndicatorRangeSource::cachedSeries; }
    IndicatorAxisDecimals axisDecimals() const override { return IndicatorAxisDecimals::two; }

    int period = 9;
    QRgb lineColor = 0xFFFF9800;

    const IndicatorSeries &values() const { return m_values; }
    static IndicatorSeries computeCci(CandleSpan bars, int period);

    std::optional<ChartBounds> boundsForRange(qint64 start, qint64 count) override;
    std::optional<ChartBounds> computeBounds(std::span<const KLineEntity> visibleBars) override;
    void draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
              const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset) override;
    QList<IndicatorBadgeValue> paneBadges(const KLineList &bars, qint64 index, bool visible,
                                          int pricePrecision) override;

protected:
    QList<double> cacheKey() const override { return {double(period)}; }
    void computeSeries(CandleSpan bars) override { m_values = computeCci(bars, period); }

private:
    IndicatorSeries m_values;
};
