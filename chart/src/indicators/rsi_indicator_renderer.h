#pragma once

#include "chart/src/indicators/oscillator_lines_indicator_renderer.h"

using RSIValue = IndicatorValueRow;

// Relative Strength Index lines, Wilder-smoothed, on a 0 to 100 scale.
class RSIRenderer : public OscillatorLinesIndicatorRenderer {
public:
    RSIRenderer();

    static QList<int> defaultPeriods() { return {6, 12, 24}; }
    QString className() const override { return QStringLiteral("RSIRenderer"); }

    // The value at y with 2 decimals, whatever the decimals asked for.
    std::optional<IndicatorCrosshairValue> crosshairValue(int decimals, const ChartBounds &bounds,
                                                          const QRectF &paneRect, double y) override;

protected:
    void fillValues(CandleSpan bars, int period, IndicatorSeries &into) const override;
    void fillLines(CandleSpan bars, const QList<int> &periods, QList<IndicatorSeries> &into) const override;
    qsizetype lookbackFor(int period) const override { return kSmoothingWarmup * period; } // Wilder-smoothed
};
