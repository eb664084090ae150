#pragma once

#include "chart/src/indicators/cached_indicator_renderer.h"

// The OBV value and its two optional averages at one bar.
struct OBVPoint {
    std::optional<double> obv;
    std::optional<double> ma;
    std::optional<double> ema;
};

using ObvSeries = ObvSeriesSet;

// On-balance volume with an optional simple and an optional exponential
// average of it.
class OBVRenderer : public CachedIndicatorRenderer {
public:
    OBVRenderer();

    QString className() const override { return QStringLiteral("OBVRenderer"); }
    IndicatorRangeSource rangeSource() const override { return IndicatorRangeSource::cachedSeries; }
    IndicatorAxisDecimals axisDecimals() const override { return IndicatorAxisDecimals::two; }

    QRgb obvColor = 0xFF00BCD4;
    bool showMA = false;
    int maPeriod = 7;
    QRgb maColor = 0xFFFF9800;
    bool showEMA = false;
    int emaPeriod = 7;
    QRgb emaColor = 0xFF9C27B0;
    double lineWidth = 1.2;

    const ObvSeries &series() const { return m_series; }
    ObvSeries computeObv(CandleSpan bars, bool allAverages) const;
    std::optional<OBVPoint> valuesAt(qint64 index);

    std::optional<ChartBounds> boundsForRange(qint64 start, qint64 count) override;
    std::optional<ChartBounds> computeBounds(std::span<const KLineEntity> visibleBars) override;
    void draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
              const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset) override;
    QList<IndicatorBadgeValue> paneBadges(const KLineList &bars, qint64 index, bool visible,
                                          int pricePrecision) override;

protected:
    QList<double> cacheKey() const override { return {double(maPeriod), double(emaPeriod)}; }
    void computeSeries(CandleSpan bars) override { continueSeries(bars, 0); }
    bool continueSeries(CandleSpan bars, qsizetype first) override
    {
        if (first > 0 && m_run.after != first - 1)
            return false;
        m_run = IndicatorMath::continueObv(bars, maPeriod, emaPeriod, first, m_run, m_series);
        return true;
    }

private:
    std::optional<ChartBounds> rangeOf(const ObvSeries &series, qint64 start, qint64 count) const;

    ObvSeries m_series;
    ObvRun m_run; // after the last bar but one
};
