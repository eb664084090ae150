#pragma once

#include <QRgb>
#include <QString>

#include <optional>

// Texts and colours shared by the indicator badges.
class IndicatorFormat {
public:
    static constexpr double kHiddenOpacity = 0.45;

    // The colour with its alpha replaced by round(255 x opacity).
    static QRgb withOpacity(QRgb color, double opacity);
    // Full colour for a visible instance, 0.45 opacity for a hidden one.
    static QRgb badgeColor(QRgb color, bool visible);
    // The nearest double to the value rounded to `decimals` (0 to 22) fraction
    // digits, halves away from zero: what writing it with that many digits and
    // reading it back gives. Other decimals leave the value as it is.
    static double roundTo(double value, int decimals);
    static std::optional<double> roundTo(std::optional<double> value, int decimals);
    // Rounded to the decimals that the reference price needs.
    static std::optional<double> roundLike(std::optional<double> value, double reference);
    // Fixed-point text without grouping; never "-0.00".
    static QString fixed(double value, int decimals);
    // "label value" with the value by formatPrice, or "label --".
    static QString priceBadge(const QString &label, std::optional<double> value, int precision);
    // Shortest decimal form with at least one fraction digit: 3.0, 2.5.
    static QString shortDecimal(double value);
    // Compact volume: 1.23M, 4.50K, 999, "0".
    static QString volume(double value);
};
