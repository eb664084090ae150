#pragma once

#include <QColor>
#include <QString>

#include <optional>

// Colour arithmetic shared by the theme, the pickers and the painters.
class ColorUtils {
public:
    // Channel-wise interpolation; a missing side fades the present colour's
    // alpha (by t, or by 1 - t); two missing sides give none.
    static std::optional<QColor> lerp(const std::optional<QColor> &a, const std::optional<QColor> &b, double t);

    // "#AARRGGBB", upper case, always 8 digits.
    static QString code(const QColor &color);
    // Reads "#AARRGGBB" or "#RRGGBB" (the hash is optional); none for anything else.
    static std::optional<QColor> parseCode(const QString &text);

    // HSL (hue in degrees, saturation and lightness 0..1) to an opaque colour,
    // each channel rounded to 8 bits.
    static QColor fromHsl(double hueDegrees, double saturation, double lightness);

    // `base` moved toward white by `amount` (0..1), per channel.
    static QColor mixTowardWhite(const QColor &base, double amount);
};
