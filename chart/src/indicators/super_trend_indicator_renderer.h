#pragma once

#include "chart/src/indicators/cached_indicator_renderer.h"

// SuperTrend: an ATR band under the price in an up trend and over it in a
// down trend, two colours, with a translucent per-bar fill to the close.
class SuperTrendRenderer : public CachedIndicatorRenderer {
public:
    SuperTrendRenderer();

    QString className() const override { return QStringLiteral("SuperTrendRenderer"); }

    int period = 10;
    double multiplier = 3.0;
    QRgb upColor = 0xFF4CAF50;
    QRgb downColor = 0xFFF44336;
    bool showUpFill = true;
    bool showDownFill = true;
    QRgb upFillColor = 0x224CAF50;
    QRgb downFillColor = 0x22F44336;
    double lineWidth = 1.2;

    const SuperTrendSeries &series() const { return m_series; }
    SuperTrendSeries computeSuperTrend(CandleSpan bars) const;
    // The line's value at the bar rounded to the close's decimals, or none.
    std::optional<double> valueAt(qint64 index, const KLineList &bars);

    std::optional<ChartBounds> computeBounds(std::span<const KLineEntity> visibleBars) override;
    void draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
              const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset) override;
    QList<IndicatorBadgeValue> mainBadges(const KLineList &bars, qint64 index, bool visible,
                                          int pricePrecision) override;

protected:
    QList<double> cacheKey() const override { return {double(period), multiplier}; }
    void computeSeries(CandleSpan bars) override { continueSeries(bars, 0); }
    bool continueSeries(CandleSpan bars, qsizetype first) override
    {
        if (first > 0 && m_run.after != first - 1)
            return false;
        m_run = IndicatorMath::continueSuperTrend(bars, period, multiplier, first, m_run, m_series);
        return true;
    }

private:
    SuperTrendSeries m_series;
    SuperTrendRun m_run; // after the last bar but one
};
