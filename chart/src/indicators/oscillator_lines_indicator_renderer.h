#pragma once

#include "chart/src/indicators/cached_indicator_renderer.h"
#include "chart/src/indicators/indicator_line_settings.h"

// One oscillator line per configured period on a fixed 0 to 100 scale (RSI,
// MFI), with a header badge per enabled line.
class OscillatorLinesIndicatorRenderer : public CachedIndicatorRenderer {
public:
    static QList<QRgb> defaultColors() { return {0xFFFFEB3B, 0xFF00BCD4, 0xFF9C27B0}; }
    static QList<bool> defaultEnabled() { return {true, true, true}; }

    IndicatorAxisDecimals axisDecimals() const override { return IndicatorAxisDecimals::fromRange; }

    const IndicatorLineSettings &lines() const { return m_lines; }
    // Replaces periods, colours and flags whole, normalised to the periods' length.
    void setLines(IndicatorLineSettings lines);

    IndicatorSeries computeValues(CandleSpan bars, int period) const;
    const QList<IndicatorSeries> &series() const { return m_series; }
    // Rows of the enabled lines, rounded to the decimals of the bar's close.
    QList<IndicatorValueRow> valuesAt(qint64 index);

    std::optional<ChartBounds> computeBounds(std::span<const KLineEntity> visibleBars) override;
    void draw(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
              const ChartBounds &bounds, qint64 startIndex, double barWidth, double scrollOffset) override;
    QList<IndicatorBadgeValue> paneBadges(const KLineList &bars, qint64 index, bool visible,
                                          int pricePrecision) override;

protected:
    OscillatorLinesIndicatorRenderer(QString fullName, QList<int> defaultPeriods);

    // Writes every entry of one line, reusing its storage.
    virtual void fillValues(CandleSpan bars, int period, IndicatorSeries &into) const = 0;
    // Writes every entry of the lines, one line after another unless a
    // renderer computes them together.
    virtual void fillLines(CandleSpan bars, const QList<int> &periods, QList<IndicatorSeries> &into) const;
    QList<double> cacheKey() const override;
    void computeSeries(CandleSpan bars) override;
    // How many bars before a value of that period it depends on.
    virtual qsizetype lookbackFor(int period) const = 0;
    qsizetype tailLookback() const override;
    QList<IndicatorSeries *> cachedSeries() override { return pointersTo(m_series); }

private:
    IndicatorLineSettings defaults() const;

    QList<int> m_defaultPeriods;
    IndicatorLineSettings m_lines;
    QList<IndicatorSeries> m_series;
};
