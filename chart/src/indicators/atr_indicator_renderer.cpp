#include "chart/src/indicators/atr_indicator_renderer.h"

#include "chart/src/indicators/indicator_format.h"

ATRRenderer::ATRRenderer() : SingleLineIndicatorRenderer(QStringLiteral("Average True Range"), 14) {}

IndicatorSeries ATRRenderer::computeValues(CandleSpan bars, int period) const
{
    return IndicatorMath::wilderAtr(bars, period);
}

IndicatorBadgeValue ATRRenderer::badgeFor(std::optional<double> value, bool visible, int pricePrecision) const
{
    if (!value)
        return {QStringLiteral(" --"), std::nullopt};
    return {periodLabel() + IndicatorFormat::fixed(*value, pricePrecision),
            IndicatorFormat::badgeColor(lineColor, visible)};
}
