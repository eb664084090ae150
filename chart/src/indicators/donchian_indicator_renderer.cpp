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

void DonChianRenderer::fillBands(CandleSpan bars, BandSeries &into) const
{
    IndicatorMath::lowestLow(bars, period, into.lower);
    IndicatorMath::highestHigh(bars, period, into.upper);
    const qsizetype n = into.upper.size();
    into.middle.resize(n);
    std::optional<double> *middle = into.middle.data();
    const std::optional<double> *upper = into.upper.constData();
    const std::optional<double> *lower = into.lower.constData();
    for (qsizetype i = 0; i < n; ++i)
        middle[i] = upper[i] && lower[i] ? std::optional((*upper[i] + *lower[i]) / 2) : std::nullopt;
}
