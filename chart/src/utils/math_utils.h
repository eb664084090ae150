#pragma once

#include <QString>

// Number formats shared by the axes, labels, panels, indicators and drawings.
class MathUtils {
public:
    // The value with at least precision decimals, more when it has more (up
    // to ten), in the en_US pattern: 1234.5 with precision 2 is 1,234.50.
    static QString formatPrice(double value, int precision);
    // How many decimals (0 to 10) the value really needs.
    static int decimalPlacesForValue(double value);
    // The value with exactly decimals fraction digits in the en_US pattern
    // ("," between groups of three, "." before the fraction), rounded half
    // away from zero.
    static QString groupedDecimal(int decimals, double value);
    // Fixed-point with two decimals, no grouping and no percent sign.
    static QString formatPercent(double value);
};
