#pragma once

#include "chart/src/indicators/cached_indicator_renderer.h"

// The DIF, DEA and histogram values of one bar.
struct MACDPoint {
    std::optional<double> dif;
    std::optional<double> dea;
    std::optional<double> macd;
};

struct MACDRendererColors {
    QRgb upColor = 0xFF34CE81;
    QRgb downColor = 0xFFE02D2D;
};

// MACD histogram with the DIF and DEA lines over it, in a pane of its own.
// The averages are seeded with the simple mean of their first period values.
class MACDRenderer : public CachedIndicatorRenderer {
public:
    explicit MACDRenderer(MACDRendererColors colors = {});

    QString className() const override { return QStringLiteral("MACDRenderer"); }
    IndicatorRangeSource rangeSource() const override { return IndicatorRangeSource::cachedSeries; }
    IndicatorAxisDecimals axisDecimals() const override { return IndicatorAxisDecimals::price; }

    int shortPeriod = 12;
    int longPeriod = 26;
    int signalPeriod = 9;
    MACDInputSource inputSource = PriceSource::close;
    bool showDIF = true;
    bool showDEA = true;
    QRgb difColor = 0xFF2196F3;
    QRgb deaColor = 0xFFFF9800;
    QRgb upColor;
    QRgb downColor;

    const MacdSeries &series() const { return m_series; }
    MacdSeries computeMacd(CandleSpan bars) const;
    // The bar's values rounded to the decimals of its source price.
    std::optional<MACDPoint> valuesAt(qint64 index, const KLineList &bars);

    std::optional<ChartBounds> boundsForRange(qint64 start, qint64 count) override;
    std::optional<ChartBounds> computeBounds(std::span<const KLineEntity> visibleBars) override;
    void draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
              const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset) override;
    // The histogram's ends away from zero and the lines' points.
    std::optional<IndicatorDrawnRows> drawnRows(const QRectF &rect, std::span<const KLineEntity> visibleBars,
                                                const ChartBounds &bounds, qint64 startIndex, qint64 first,
                                                qint64 last) override;
    QList<IndicatorBadgeValue> paneBadges(const KLineList &bars, qint64 index, bool visible,
                                          int pricePrecision) override;
    std::optional<IndicatorCrosshairValue> crosshairValue(int decimals, const ChartBounds &bounds,
                                                          const QRectF &paneRect, double y) override;

protected:
    QList<double> cacheKey() const override;
    void computeSeries(CandleSpan bars) override { continueSeries(bars, 0); }
    // A tick of the newest bar, or new bars after it, continue from the
    // averages' state before them.
    bool continueSeries(CandleSpan bars, qsizetype first) override;
    QList<IndicatorSeries *> cachedSeries() override { return {&m_series.dif, &m_series.dea, &m_series.macd}; }

private:
    std::optional<ChartBounds> rangeOf(const MacdSeries &series, qint64 start, qint64 count) const;

    MacdSeries m_series;
    MacdRuns m_runs; // after the last bar but one and after the last bar
};
