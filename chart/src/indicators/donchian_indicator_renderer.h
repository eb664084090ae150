#pragma once

#include "chart/src/indicators/envelope_indicator_renderer.h"

using DonchianValue = IndicatorValueRow;

// Donchian channel: highest high and lowest low of the last period bars and
// their midpoint.
class DonChianRenderer : public EnvelopeIndicatorRenderer {
public:
    DonChianRenderer();

    QString className() const override { return QStringLiteral("DonChianRenderer"); }

    int period = 20;

    static IndicatorSeries computeUpper(CandleSpan bars, int period);
    static IndicatorSeries computeLower(CandleSpan bars, int period);

protected:
    void fillBands(CandleSpan bars, BandSeries &into) const override;
    QList<double> cacheKey() const override { return {double(period)}; }
    qsizetype tailLookback() const override { return std::max(period, 1); }
    bool middleBeforeLower() const override { return false; }
};
