#include "chart/src/indicators/donchian_indicator_renderer.h"

DonChianRenderer::DonChianRenderer()
    : EnvelopeIndicatorRenderer(QStringLiteral("Donchian Channel"), 0xFFF44336, 0xFF4CAF50, 0xFFFFEB3B, 1.2)
{
}

IndicatorSeries DonChianRenderer::computeUpper(CandleSpan bars, int period)
{
    return IndicatorMath::highestHigh(bars, period);
}

IndicatorSeries DonChianRenderer::computeLower(CandleSpan bars, int period)
{
    return IndicatorMath::lowestLow(bars, period);
}

BandSeries DonChianRenderer::computeBands(CandleSpan bars) const
{
    BandSeries bands{computeLower(bars, period), {}, computeUpper(bars, period)};
    bands.middle.resize(bands.upper.size());
    for (qsizetype i = 0; i < bands.upper.size(); ++i) {
        if (bands.upper.at(i) && bands.lower.at(i))
            bands.middle[i] = (*bands.upper.at(i) + *bands.lower.at(i)) / 2;
    }
    return bands;
}
