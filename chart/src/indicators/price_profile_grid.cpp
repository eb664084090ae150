#include "chart/src/indicators/price_profile_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

std::optional<PriceProfileGrid> PriceProfileGrid::build(std::span<const KLineEntity> bars, int rows)
{
    if (bars.empty())
        return std::nullopt;
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    bool notNumber = false;
    for (const KLineEntity &bar : bars) {
        // A NaN anywhere leaves the extreme not finite.
        notNumber |= std::isnan(bar.low) || std::isnan(bar.high);
        low = std::min(low, bar.low);
        high = std::max(high, bar.high);
    }
    if (notNumber || !std::isfinite(low) || !std::isfinite(high))
        return std::nullopt;
    if (std::abs(high - low) < 1e-12) {
        const double close = bars.back().close;
        const double pad = std::max(std::abs(close) * 0.001, 0.01);
        low = close - pad;
        high = close + pad;
    }
    const double step = (high - low) / rows;
    if (!(step > 0) || !std::isfinite(step))
        return std::nullopt;
    return PriceProfileGrid{low, step, rows};
}

int PriceProfileGrid::pointOfControl(const QList<double> &weights)
{
    int best = 0;
    for (int i = 1; i < weights.size(); ++i) {
        if (weights.at(i) > weights.at(best))
            best = i;
    }
    return best;
}

std::pair<int, int> PriceProfileGrid::valueAreaRange(const QList<double> &weights, int pointOfControl, double target)
{
    const int last = int(weights.size()) - 1;
    int low = pointOfControl;
    int high = pointOfControl;
    double accumulated = weights.at(pointOfControl);
    while (accumulated < target) {
        if (low == 0 && high == last)
            break;
        const double below = low == 0 ? -1 : weights.at(low - 1);
        const double above = high == last ? -1 : weights.at(high + 1);
        if (above > below)
            accumulated += weights.at(++high);
        else
            accumulated += weights.at(--low);
    }
    return {high, low};
}

double PriceProfileGrid::profileWidth(double rectWidth, double ratio, double maxFraction, double maxPixels,
                                      double minPixels)
{
    const double maxWidth = std::clamp(maxFraction * rectWidth, 1.0, maxPixels);
    const double minWidth = std::min(minPixels, maxWidth);
    return std::clamp(rectWidth * ratio, minWidth, maxWidth);
}

double PriceProfileGrid::yForPrice(const QRectF &rect, double boundsMax, double boundsMin, double price)
{
    double span = boundsMax - boundsMin;
    if (std::abs(span) < 1e-12)
        span = 1;
    return rect.top() + (rect.bottom() - rect.top()) * (boundsMax - price) / span;
}
