#include "chart/src/indicators/indicator_format.h"

#include "chart/src/utils/math_utils.h"

#include <QLocale>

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
    if (!std::isfinite(value))
        return value;
    return QString::number(value, 'f', decimals).toDouble();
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
