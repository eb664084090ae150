#pragma once

#include "chart/src/indicators/cached_indicator_renderer.h"

// The K, D and J values of one bar.
struct KDJPoint {
    std::optional<double> k;
    std::optional<double> d;
    std::optional<double> j;
};

// Stochastic KDJ: K, D and J lines from each close against the window's
// highest high and lowest low, K and D starting from 50.
class KDJRenderer : public CachedIndicatorRenderer {
public:
    KDJRenderer();

    QString className() const override { return QStringLiteral("KDJRenderer"); }
    IndicatorRangeSource rangeSource() const override { return IndicatorRangeSource::cachedSeries; }
    IndicatorAxisDecimals axisDecimals() const override { return IndicatorAxisDecimals::two; }

    int period = 9;
    int ma1 = 3;
    int ma2 = 3;
    bool showK = true;
    bool showD = true;
    bool showJ = true;
    QRgb kColor = 0xFFFFEB3B;
    QRgb dColor = 0xFF00BCD4;
    QRgb jColor = 0xFFFF9800;

    const KdjSeries &series() const { return m_series; }
    static KdjSeries computeValues(CandleSpan bars, int period, int ma1, int ma2);
    std::optional<KDJPoint> valuesAt(qint64 index);

    std::optional<ChartBounds> boundsForRange(qint64 start, qint64 count) override;
    std::optional<ChartBounds> computeBounds(std::span<const KLineEntity> visibleBars) override;
    void draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
              const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset) override;
    QList<IndicatorBadgeValue> paneBadges(const KLineList &bars, qint64 index, bool visible,
                                          int pricePrecision) override;

protected:
    QList<double> cacheKey() const override { return {double(period), double(ma1), double(ma2)}; }
    void computeSeries(CandleSpan bars) override { IndicatorMath::kdj(bars, period, ma1, ma2, m_series); }
    qsizetype tailLookback() const override
    {
        return std::max(period, 1) + kSmoothingWarmup * std::max({ma1, ma2, 1}); // K and D are smoothed
    }
    QList<IndicatorSeries *> cachedSeries() override { return {&m_series.k, &m_series.d, &m_series.j}; }

private:
    std::optional<ChartBounds> rangeOf(const KdjSeries &series, qint64 start, qint64 count) const;

    KdjSeries m_series;
};
