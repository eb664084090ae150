#include "chart/src/indicators/cci_indicator_renderer.h"

#include "chart/src/indicators/indicator_format.h"

CCIRenderer::CCIRenderer() : SingleLineIndicatorRenderer(QStringLiteral("Commodity Channel Index"), 9) {}

IndicatorSeries CCIRenderer::computeValues(CandleSpan bars, int period) const
{
    return IndicatorMath::cci(bars, period);
}

IndicatorBadgeValue CCIRenderer::badgeFor(std::optional<double> value, bool visible, int) const
{
    const QString text = value ? periodLabel() + IndicatorFormat::fixed(*value, 2) : QStringLiteral(" --");
    return {text, IndicatorFormat::badgeColor(lineColor, visible)};
}
