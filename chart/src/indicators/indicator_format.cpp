#include "chart/src/indicators/indicator_format.h"

#include "chart/src/utils/math_utils.h"

#include <QLocale>

#include <array>
#include <cmath>

QRgb IndicatorFormat::withOpacity(QRgb color, double opacity)
{
    const int alpha = int(std::lround(255.0 * std::clamp(opacity, 0.0, 1.0)));
    return qRgba(qRed(color), qGreen(color), qBlue(color), alpha);
}

QRgb IndicatorFormat::badgeColor(QRgb color, bool visible)
{
    return withOpacity(color, visible ? 1.0 : kHiddenOpacity);
}

double IndicatorFormat::roundTo(double value, int decimals)
{
    static constexpr std::array<double, 23> kScales{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (!std::isfinite(value) || decimals < 0 || decimals >= int(kScales.size()))
        return value;
    // Zero reads back as 0 whatever its sign.
    if (value == 0)
        return 0.0;
    // Every power here is exact, so the scaled value is off from the exact
    // product by one rounding, which fma gives exactly.
    const double scale = kScales[size_t(decimals)];
    const double scaled = value * scale;
    // That large, the value holds no digit the rounding would drop.
    if (!(std::abs(scaled) < 0x1p53))
        return value;
    const double error = std::fma(value, scale, -scaled);
    // Halves away from zero, as the decimal text rounds the exact value:
    // a product rounded onto a half (or, above 2^52, onto a whole) is moved
    // to the side its exact value lies on.
    double whole = std::round(scaled);
    const double off = scaled - whole;
    if (off == 0.5 && error > 0)
        whole += 1;
    else if (off == -0.5 && error < 0)
        whole -= 1;
    else if (off == 0 && error == 0.5 && scaled > 0)
        whole += 1;
    else if (off == 0 && error == -0.5 && scaled < 0)
        whole -= 1;
    // Both exact below 2^53: one correctly rounded division, the nearest
    // double to the decimal, as reading the text back gives.
    return whole / scale;
}

std::optional<double> IndicatorFormat::roundTo(std::optional<double> value, int decimals)
{
    if (!value)
        return std::nullopt;
    return roundTo(*value, decimals);
}

std::optional<double> IndicatorFormat::roundLike(std::optional<double> value, double reference)
{
    return roundTo(value, MathUtils::decimalPlacesForValue(reference));
}

QString IndicatorFormat::fixed(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    // A value that rounds to zero reads 0.00, not -0.00.
    if (text.startsWith(u'-') && text.count(u'0') + text.count(u'.') == text.size() - 1)
        text.remove(0, 1);
    return text;
}

QString IndicatorFormat::priceBadge(const QString &label, std::optional<double> value, int precision)
{
    if (!value)
        return label + QStringLiteral(" --");
    return label + u' ' + MathUtils::formatPrice(*value, precision);
}

QString IndicatorFormat::shortDecimal(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

QString IndicatorFormat::volume(double value)
{
    if (value >= 1e9)
        return fixed(value / 1e9, 2) + u'B';
    if (value >= 1e6)
        return fixed(value / 1e6, 2) + u'M';
    if (value >= 1e3)
        return fixed(value / 1e3, 2) + u'K';
    if (value != 0)
        return fixed(value, 0);
    return QStringLiteral("0");
}
