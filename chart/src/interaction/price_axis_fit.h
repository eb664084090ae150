#pragma once

#include "chart/src/core/kline_entity.h"

#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

class LumtraChartStyle;

// Grows the price axis to the widest label the loaded candles and the
// current price can produce, and never shrinks it while the chart view
// lives. The lowest low and highest high are cached between builds: appended
// candles are scanned incrementally, a new history or a shorter list is
// scanned in full.
class PriceAxisWidthTracker {
public:
    // Width of a price label at font size 10.
    using TextMeasurer = std::function<double(const QString &)>;

    static constexpr double kLabelPadding = 20;

    explicit PriceAxisWidthTracker(TextMeasurer measure);

    // Widens style.priceAxisWidth when a label needs more room; the width
    // reached so far is written to every style handed in.
    void apply(const KLineList &candles, double currentPrice, LumtraChartStyle &style);

    std::optional<double> appliedWidth() const { return m_applied; }
    std::optional<double> dataMin() const { return m_min; }
    std::optional<double> dataMax() const { return m_max; }

    // Decimal places of the shortest round-trip text of a value; a whole
    // number counts one ("65000.0").
    static int priceDecimals(double value);
    // Changes whenever the count or the first or last candle changes; 0 only
    // for an empty list.
    static size_t dataSignature(const KLineList &candles);

private:
    void ensureBounds(const KLineList &candles);
    void scan(const KLineList &candles, qsizetype from, bool inclusive);

    TextMeasurer m_measure;
    std::optional<double> m_applied;
    size_t m_signature = 0;
    std::optional<double> m_min;
    std::optional<double> m_max;
    qsizetype m_scannedLength = 0;
    qint64 m_firstTimestamp = 0;
    qsizetype m_minIndex = -1;
    qsizetype m_maxIndex = -1;
};

// The one-time scroll that opens a chart on its newest candles, filling
// about 80 % of the plot; none when it cannot run yet.
std::optional<double> initialFitScrollOffset(double viewWidth, const LumtraChartStyle &style, double barWidth,
                                             int candleCount);

// Width of the price-axis strip in a view that wide: 0 when the axis is off
// or has no side, else the style's width, at most the view's.
double currentAxisWidth(const LumtraChartStyle &style, double viewWidth);
// The plot's left and right edges in the view.
double currentChartLeft(const LumtraChartStyle &style, double viewWidth);
double currentChartRight(const LumtraChartStyle &style, double viewWidth);
