#include "ui/kit/color_utils.h"

#include <algorithm>
#include <cmath>

namespace {
int channel(double value)
{
    return std::clamp(static_cast<int>(std::lround(value)), 0, 255);
}

int lerpChannel(int a, int b, double t)
{
    return channel(a + (b - a) * t);
}
} // namespace

std::optional<QColor> ColorUtils::lerp(const std::optional<QColor> &a, const std::optional<QColor> &b, double t)
{
    if (!a && !b)
        return std::nullopt;
    if (!a) {
        QColor color = *b;
        color.setAlpha(channel(b->alpha() * t));
        return color;
    }
    if (!b) {
        QColor color = *a;
        color.setAlpha(channel(a->alpha() * (1.0 - t)));
        return color;
    }
    return QColor(lerpChannel(a->red(), b->red(), t), lerpChannel(a->green(), b->green(), t),
                  lerpChannel(a->blue(), b->blue(), t), lerpChannel(a->alpha(), b->alpha(), t));
}

QString ColorUtils::code(const QColor &color)
{
    return QStringLiteral("#%1").arg(static_cast<quint32>(color.rgba()), 8, 16, QLatin1Char('0')).toUpper();
}

std::optional<QColor> ColorUtils::parseCode(const QString &text)
{
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    if (digits.size() != 6 && digits.size() != 8)
        return std::nullopt;
    bool ok = false;
    const quint32 value = digits.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor::fromRgba(digits.size() == 6 ? (0xFF000000u | value) : value);
}

QColor ColorUtils::fromHsl(double hueDegrees, double saturation, double lightness)
{
    const double chroma = (1.0 - std::abs(2.0 * lightness - 1.0)) * saturation;
    const double h = std::fmod(std::fmod(hueDegrees, 360.0) + 360.0, 360.0) / 60.0;
    const double x = chroma * (1.0 - std::abs(std::fmod(h, 2.0) - 1.0));
    double r = 0, g = 0, b = 0;
    if (h < 1) {
        r = chroma, g = x;
    } else if (h < 2) {
        r = x, g = chroma;
    } else if (h < 3) {
        g = chroma, b = x;
    } else if (h < 4) {
        g = x, b = chroma;
    } else if (h < 5) {
        r = x, b = chroma;
    } else {
        r = chroma, b = x;
    }
    const double m = lightness - chroma / 2.0;
    return QColor(channel((r + m) * 255.0), channel((g + m) * 255.0), channel((b + m) * 255.0));
}

QColor ColorUtils::mixTowardWhite(const QColor &base, double amount)
{
    const double t = std::clamp(amount, 0.0, 1.0);
    return QColor(channel(base.red() + (255 - base.red()) * t), channel(base.green() + (255 - base.green()) * t),
                  channel(base.blue() + (255 - base.blue()) * t), base.alpha());
}
