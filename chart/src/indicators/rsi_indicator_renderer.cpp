#include "chart/src/indicators/rsi_indicator_renderer.h"

#include "chart/src/indicators/indicator_format.h"

RSIRenderer::RSIRenderer()
    : OscillatorLinesIndicatorRenderer(QStringLiteral("Relative Strength Index"), defaultPeriods())
{
}

void RSIRenderer::fillValues(CandleSpan bars, int period, IndicatorSeries &into) const
{
    IndicatorMath::rsi(bars, period, into);
}

void RSIRenderer::fillLines(CandleSpan bars, const QList<int> &periods, QList<IndicatorSeries> &into) const
{
    IndicatorMath::rsi(bars, periods, into);
}

std::optional<IndicatorCrosshairValue> RSIRenderer::crosshairValue(int, const ChartBounds &bounds,
                                                                   const QRectF &paneRect, double y)
{
    if (paneRect.height() <= 0)
        return std::nullopt;
    const double t = std::clamp((y - paneRect.top()) / paneRect.height(), 0.0, 1.0);
    return IndicatorCrosshairValue{IndicatorFormat::fixed(bounds.max - t * (bounds.max - bounds.min), 2)};
}
