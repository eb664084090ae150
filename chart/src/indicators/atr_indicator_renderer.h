#pragma once

#include "chart/src/indicators/single_line_indicator_renderer.h"

// Average true range, Wilder-smoothed, seeded with the mean of the first
// period true ranges.
class ATRRenderer : public SingleLineIndicatorRenderer {
public:
    ATRRenderer();

    QString className() const override { return QStringLiteral("ATRRenderer"); }
    IndicatorAxisDecimals axisDecimals() const override { return IndicatorAxisDecimals::price; }

    IndicatorSeries computeValues(CandleSpan bars, int period) const override;

protected:
    qsizetype lookbackFor(int period) const override { return kSmoothingWarmup * period; } // Wilder-smoothed
    // Price decimals; a bar without a value shows a neutral dash.
    IndicatorBadgeValue badgeFor(std::optional<double> value, bool visible, int pricePrecision) const override;
};
