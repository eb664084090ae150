#pragma once

#include <QColor>

// The colours every control of the kit paints. Controls paint these literal
// values; the theme only covers what Qt's own building blocks fall back to.
class AppColors {
public:
    static constexpr QRgb accent = 0xFFFF5714;
    static constexpr QRgb windowBackground = 0xFF262626;
    static constexpr QRgb titleBar = 0xFF2E2E2E;
    static constexpr QRgb body = 0xFF303030;
    static constexpr QRgb bodyBorder = 0xFF3B3B3B;
    static constexpr QRgb fieldFill = 0xFF4A4A4A;
    static constexpr QRgb fieldBorder = 0xFF222222;
    static constexpr QRgb outline = 0xFF4B4C4E;
    static constexpr QRgb text = 0xFFB2B2B2;
    static constexpr QRgb secondaryText = 0xFF808080;
    static constexpr QRgb white = 0xFFFFFFFF;

    // Background of chart areas: 0x30 grey at alpha 0.3. One shared instance.
    static const QColor &chartBackground();

    // `rgb` with its alpha set to round(opacity * 255), halves away from zero.
    static QColor withOpacity(QRgb rgb, double opacity);
};
