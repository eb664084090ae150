#pragma once

#include "chart/src/indicators/cached_indicator_renderer.h"

// One line computed with one period, on a scale taken from its values (ATR,
// CCI), with a "(period) value" header badge.
class SingleLineIndicatorRenderer : public CachedIndicatorRenderer {
public:
    IndicatorRangeSource rangeSource() const override { return IndicatorRangeSource::cachedSeries; }

    int period;
    QRgb lineColor = 0xFFFF9800;
    double lineWidth = 1.2;

    const IndicatorSeries &values() const { return m_values; }
    virtual IndicatorSeries computeValues(CandleSpan bars, int period) const = 0;

    std::optional<ChartBounds> boundsForRange(qint64 start, qint64 count) override;
    std::optional<ChartBounds> computeBounds(std::span<const KLineEntity> visibleBars) override;
    void draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
              const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset) override;
    QList<IndicatorBadgeValue> paneBadges(const KLineList &bars, qint64 index, bool visible,
                                          int pricePrecision) override;

protected:
    SingleLineIndicatorRenderer(QString fullName, int defaultPeriod);

    // The badge for the value at the asked bar, which may have none yet.
    virtual IndicatorBadgeValue badgeFor(std::optional<double> value, bool visible, int pricePrecision) const = 0;
    QString periodLabel() const { return u'(' + QString::number(period) + QStringLiteral(") "); }

    QList<double> cacheKey() const override { return {double(period)}; }
    void computeSeries(CandleSpan bars) override { m_values = computeValues(bars, period); }
    // How many bars before a value it depends on.
    virtual qsizetype lookbackFor(int period) const = 0;
    qsizetype tailLookback() const override { return lookbackFor(std::max(period, 1)); }
    QList<IndicatorSeries *> cachedSeries() override { return {&m_values}; }

private:
    IndicatorSeries m_values;
};
