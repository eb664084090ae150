#include "chart/src/indicators/price_profile_indicator_renderer.h"

PriceProfileRenderer::PriceProfileRenderer(QString shortName, QString fullName, PriceProfileColors colors,
                                           Defaults defaults)
    : IndicatorRenderer(true, 0, std::move(shortName), std::move(fullName)),
      rows(defaults.rows),
      maxWidthRatio(defaults.maxWidthRatio),
      opacity(defaults.opacity),
      upColor(colors.upColor),
      downColor(colors.downColor),
      valueAreaColor(defaults.valueAreaColor)
{
}
