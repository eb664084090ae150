#pragma once

#include "chart/src/indicators/cached_indicator_renderer.h"

using VWAPValue = IndicatorValueRow;

// Rolling volume-weighted average of the typical price over the last period
// bars; no anchor, no reset, no bands.
class VWAPRenderer : public CachedIndicatorRenderer {
public:
    VWAPRenderer();

    QString className() const override { return QStringLiteral("VWAPRenderer"); }

    int period = 14;
    QRgb color = 0xFFFF9800;
    double lineWidth = 1.2;

    const IndicatorSeries &values() const { return m_values; }
    static IndicatorSeries computeValues(CandleSpan bars, int period);
    // One row "(period)"; without a value outside the series.
    QList<IndicatorValueRow> valuesAt(qint64 index);

    void draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
              const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset) override;
    QList<IndicatorBadgeValue> mainBadges(const KLineList &bars, qint64 index, bool visible,
                                          int pricePrecision) override;

protected:
    QList<double> cacheKey() const override { return {double(period)}; }
    void computeSeries(CandleSpan bars) override { m_values = computeValues(bars, period); }
    qsizetype tailLookback() const override { return std::max(period, 1); }
    QList<IndicatorSeries *> cachedSeries() override { return {&m_values}; }

private:
    IndicatorSeries m_values;
};
