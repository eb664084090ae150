#include "chart/src/indicators/rsi_indicator_renderer.h"

#include "chart/src/indicators/indicator_format.h"

RSIRenderer::RSIRenderer()
    : OscillatorLinesIndicatorRenderer(QStringLiteral("Relative Strength Index"), defaultPeriods())
{
}

IndicatorSeries RSIRenderer::computeValues(CandleSpan bars, int period) const
{
    return IndicatorMath::rsi(bars, period);
}

std::optional<IndicatorCrosshairValue> RSIRenderer::crosshairValue(int, const ChartBounds &bounds,
                                                                   const QRectF &paneRect, double y)
{
    if (paneRect.height() <= 0)
        return std::nullopt;
    const double t = std::clamp((y - paneRect.top()) / paneRect.height(), 0.0, 1.0);
    return IndicatorCrosshairValue{IndicatorFormat::fixed(bounds.max - t * (bounds.max - bounds.min), 2)};
}
