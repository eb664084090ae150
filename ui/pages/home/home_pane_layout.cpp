#include "ui/pages/home/home_pane_layout.h"

#include <algorithm>
#include <cmath>

namespace HomePaneLayout {

double clamp(double value, double lo, double hi)
{
    // Like a clamp that tolerates lo > hi by letting the lower bound win.
    return std::max(lo, std::min(value, hi));
}

void leftWidthBounds(double available, const Limits &limits, double &lo, double &hi)
{
    double minL = limits.minLeftWidth;
    double minR = limits.minRightWidth;
    if (available < minL + minR) {
        const double scale = available > 0 ? available / (minL + minR) : 0.0;
        minL *= scale;
        minR *= scale;
    }
    lo = clamp(minL, 0, available);
    hi = clamp(available - minR, 0, available);
    if (lo > hi)
        lo = hi;
}

Columns columns(double pageWidth, double leftWidth, const Limits &limits)
{
    Columns c;
    c.available = std::max(0.0, pageWidth - limits.dividerLineWidth);
    leftWidthBounds(c.available, limits, c.lo, c.hi);
    c.left = clamp(leftWidth, c.lo, c.hi);
    c.right = clamp(c.available - c.left, 0, c.available);
    return c;
}

RightColumn rightColumn(double columnHeight, double topHeightFraction, const Limits &limits)
{
    RightColumn r;
    r.available = std::max(0.0, columnHeight - limits.dividerLineWidth);
    double minTop = 0;
    double minBottom = 0;
    if (r.available != 0) {
        minTop = clamp(limits.minChartHeight / r.available, 0, 1);
        minBottom = clamp(limits.minDataListHeight / r.available, 0, 1);
    }
    if (minTop + minBottom > 1) {
        const double scale = 1 / (minTop + minBottom);
        minTop *= scale;
        minBottom *= scale;
    }
    r.maxTop = clamp(1 - minBottom, 0, 1);
    r.minTop = std::min(minTop, r.maxTop);
    r.chartHeight = clamp(topHeightFraction, r.minTop, r.maxTop) * r.available;
    r.dataListTop = r.chartHeight + limits.dividerLineWidth;
    r.dataListHeight = r.available - r.chartHeight;
    return r;
}

LeftColumnBounds leftColumnBounds(double columnHeight, const Limits &limits)
{
    double a = 0;
    double b = 0;
    if (columnHeight != 0) {
        a = limits.minMarketPaneHeight / columnHeight;
        b = limits.minResourcePaneHeight / columnHeight;
    }
    if (a + b > 1) {
        const double scale = 1 / (a + b);
        a *= scale;
        b *= scale;
    }
    LeftColumnBounds bounds;
    bounds.minMarket = clamp(a, 0, 1);
    bounds.minResource = clamp(b, 0, 1);
    bounds.maxMarket = clamp(1 - bounds.minResource, 0, 1);
    bounds.lo = std::min(bounds.minMarket, bounds.maxMarket);
    return bounds;
}

PaneWeights paneWeights(double marketFraction)
{
    PaneWeights weights;
    weights.market = std::max(1, static_cast<int>(std::lround(marketFraction * 1000)));
    weights.resource = std::max(1, static_cast<int>(std::lround(clamp(1 - marketFraction, 0, 1) * 1000)));
    return weights;
}

} // namespace HomePaneLayout
