#pragma once

#include "chart/src/core/kline_entity.h"

#include <QList>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <utility>

// The price rows shared by the volume and market profiles: the visible
// bars' low-to-high range cut into equal rows.
struct PriceProfileGrid {
    double priceLow = 0;
    double step = 0;
    int rows = 0;

    // None when the bars are empty or their extremes are not finite. A flat
    // range is widened to close +- max(|close| x 0.001, 0.01) of the last bar.
    static std::optional<PriceProfileGrid> build(std::span<const KLineEntity> bars, int rows);

    double rowLow(int row) const { return priceLow + row * step; }
    double rowHigh(int row) const { return priceLow + (row + 1) * step; }
    // floor((price - priceLow) / step) clamped to the rows (row 0 for NaN):
    // clamped first, the quotient is not negative and truncates to its floor.
    int rowOf(double price) const
    {
        const double row = (price - priceLow) / step;
        if (std::isnan(row))
            return 0;
        return int(std::clamp(row, 0.0, double(rows - 1)));
    }

    // First row with the strictly largest weight (the lowest of equals).
    static int pointOfControl(const QList<double> &weights);
    // Grows one row at a time from the point of control towards the larger
    // neighbour (the lower one on ties) until target is reached: (high, low).
    static std::pair<int, int> valueAreaRange(const QList<double> &weights, int pointOfControl, double target);
    // Width of the profile: rect width x ratio within [min(minPixels, maxWidth),
    // maxWidth], maxWidth = maxFraction x rect width within [1, maxPixels].
    static double profileWidth(double rectWidth, double ratio, double maxFraction, double maxPixels, double minPixels);
    // y of a price for the bounds (divisor 1 when they are flat).
    static double yForPrice(const QRectF &rect, double boundsMax, double boundsMin, double price);
};
