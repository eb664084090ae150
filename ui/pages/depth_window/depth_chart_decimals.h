#pragma once

#include <QList>

#include <optional>

// One level of the depth chart: a side runs best first and `cumulative`
// sums the quantities from the best level up to this one.
struct DepthPoint {
    double price = 0;
    double quantity = 0;
    double cumulative = 0;

    bool operator==(const DepthPoint &other) const = default;
};

// How many decimals the depth chart prints. Inferred from the book and kept
// from ever going down while the chart lives, so labels do not jitter as
// levels come and go.
namespace DepthChartDecimals {

// Decimals of the shortest text of |x| (mantissa digits minus the exponent in
// scientific form), clamped to 0..maxDecimals; 0 for 0 and non-finite values.
int decimalPlacesForValue(int maxDecimals, double x);
// The decimals that show four significant digits of x, clamped to 0..8.
int decimalsForSignificantDigits(double x);
int inferPriceDecimals(const QList<DepthPoint> &bids, const QList<DepthPoint> &asks);
int inferAxisQtyDecimals(const QList<DepthPoint> &bids, const QList<DepthPoint> &asks);
int inferTipQtyDecimals(const QList<DepthPoint> &bids, const QList<DepthPoint> &asks, int axis);

// The three counts of one chart, each only ever raised.
class Stable {
public:
    void update(const QList<DepthPoint> &bids, const QList<DepthPoint> &asks);
    int price() const { return m_price.value_or(2); }
    int axisQty() const { return m_axisQty.value_or(2); }
    int tipQty() const { return m_tipQty.value_or(2); }

private:
    std::optional<int> m_price;
    std::optional<int> m_axisQty;
    std::optional<int> m_tipQty;
};

} // namespace DepthChartDecimals
