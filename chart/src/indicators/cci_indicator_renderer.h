#pragma once

#include "chart/src/indicators/single_line_indicator_renderer.h"

// Commodity Channel Index: one line on a scale taken from its values.
class CCIRenderer : public SingleLineIndicatorRenderer {
public:
    CCIRenderer();

    QString className() const override { return QStringLiteral("CCIRenderer"); }
    IndicatorAxisDecimals axisDecimals() const override { return IndicatorAxisDecimals::two; }

    IndicatorSeries computeValues(CandleSpan bars, int period) const override;

protected:
    qsizetype lookbackFor(int period) const override { return period; }
    // Two decimals whatever the price; the dash keeps the line's colour.
    IndicatorBadgeValue badgeFor(std::optional<double> value, bool visible, int pricePrecision) const override;
};
