#pragma once

#include "chart/src/indicators/cached_indicator_renderer.h"
#include "chart/src/indicators/indicator_line_settings.h"

using MAValue = IndicatorValueRow;
using EMAValue = IndicatorValueRow;
using WMAValue = IndicatorValueRow;

// Up to ten moving-average lines over the price pane, one per slot; the
// simple, exponential and weighted members differ only in the average.
class MovingAverageIndicatorRenderer : public CachedIndicatorRenderer {
public:
    enum class Average { simple, exponential, weighted };

    static QList<QRgb> defaultColors();
    static QList<bool> defaultEnabled();
    static QList<PriceSource> defaultSources();

    const IndicatorLineSettings &lines() const { return m_lines; }
    // Replaces the slot lists whole, normalised to the periods' length.
    void setLines(IndicatorLineSettings lines);
    double lineWidth = 1.2;

    // The series of one slot over a candle list.
    IndicatorSeries computeValues(CandleSpan bars, int period, PriceSource source) const;
    // The same written into a line, its storage kept.
    void fillValues(CandleSpan bars, int period, PriceSource source, IndicatorSeries &into) const;
    // One row per enabled slot at the bar, rounded to the source price's decimals.
    QList<IndicatorValueRow> valuesAt(qint64 index);
    const QList<IndicatorSeries> &series() const { return m_series; }

    void draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
              const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset) override;
    // The shown lines' values there.
    std::optional<ChartBounds> drawnValueSpan(qint64 first, qint64 last) override;
    QList<IndicatorBadgeValue> mainBadges(const KLineList &bars, qint64 index, bool visible,
                                          int pricePrecision) override;

protected:
    MovingAverageIndicatorRenderer(Average average, QString fullName, QList<int> defaultPeriods);

    QList<double> cacheKey() const override;
    void computeSeries(CandleSpan bars) override;
    // The simple and exponential averages continue from their last state.
    bool continueSeries(CandleSpan bars, qsizetype first) override;
    qsizetype tailLookback() const override;
    QList<IndicatorSeries *> cachedSeries() override { return pointersTo(m_series); }

private:
    IndicatorLineSettings defaults() const;

    Average m_average;
    QList<int> m_defaultPeriods;
    IndicatorLineSettings m_lines;
    QList<IndicatorSeries> m_series;
    // The simple averages' running sums after each bar.
    QList<QList<double>> m_sums;
    // The lines (and sums) were computed over the whole held list, so they
    // continue bit for bit from their last state.
    bool m_wholeList = false;
};
