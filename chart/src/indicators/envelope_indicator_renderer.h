#pragma once

#include "chart/src/indicators/cached_indicator_renderer.h"

// An upper, a middle and a lower line around the price (Bollinger bands,
// Donchian channel), with rows "UP", "MB" and "DN" in the header.
class EnvelopeIndicatorRenderer : public CachedIndicatorRenderer {
public:
    QRgb upperColor;
    QRgb lowerColor;
    QRgb middleColor;
    double lineWidth;

    const BandSeries &bands() const { return m_bands; }
    // The three lines over a candle list.
    BandSeries computeBands(CandleSpan bars) const;
    // Rows UP, MB, DN rounded to the bar's close decimals; none outside the series.
    QList<IndicatorValueRow> valuesAt(qint64 index);

    void draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
              const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset) override;
    // The three lines' values there (the fill lies between them).
    std::optional<ChartBounds> drawnValueSpan(qint64 first, qint64 last) override;
    QList<IndicatorBadgeValue> mainBadges(const KLineList &bars, qint64 index, bool visible,
                                          int pricePrecision) override;

protected:
    EnvelopeIndicatorRenderer(QString fullName, QRgb upper, QRgb lower, QRgb middle, double width);

    // Writes every entry of the three lines, reusing their storage.
    virtual void fillBands(CandleSpan bars, BandSeries &into) const = 0;
    void computeSeries(CandleSpan bars) override { fillBands(bars, m_bands); }
    QList<IndicatorSeries *> cachedSeries() override { return {&m_bands.lower, &m_bands.middle, &m_bands.upper}; }
    // Painted under the lines; the points are those of the upper and lower
    // lines, left to right, gaps bridged.
    virtual void paintFill(QPainter &painter, const QList<QPointF> &upper, const QList<QPointF> &lower)
    {
        (void)painter, (void)upper, (void)lower;
    }
    // Stroke order of the lines: upper, then these two.
    virtual bool middleBeforeLower() const = 0;

private:
    BandSeries m_bands;
};
