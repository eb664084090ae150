#pragma once

#include "chart/src/indicators/oscillator_lines_indicator_renderer.h"

using MFIValue = IndicatorValueRow;

// Money Flow Index lines over volume-weighted typical prices, 0 to 100.
class MFIRenderer : public OscillatorLinesIndicatorRenderer {
public:
    MFIRenderer() : OscillatorLinesIndicatorRenderer(QStringLiteral("Money Flow Index"), defaultPeriods()) {}

    static QList<int> defaultPeriods() { return {7, 14, 21}; }
    QString className() const override { return QStringLiteral("MFIRenderer"); }

protected:
    void fillValues(CandleSpan bars, int period, IndicatorSeries &into) const override
    {
        IndicatorMath::mfi(bars, period, into);
    }
    void fillLines(CandleSpan bars, const QList<int> &periods, QList<IndicatorSeries> &into) const override
    {
        IndicatorMath::mfi(bars, periods, into);
    }
    qsizetype lookbackFor(int period) const override { return period; }
};
