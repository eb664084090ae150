#include "chart/src/indicator_settings/chart_color_palette.h"

#include "chart/src/localization/lumtra_chart_localizations.h"

#include <array>
#include <cmath>

namespace ChartColorPalette {

namespace {

struct Band {
    double hue;
    double saturation;
};

constexpr std::array<Band, 10> kBands{{{0, 0},
                                       {6, 0.86},
                                       {24, 0.88},
                                       {42, 0.90},
                                       {78, 0.76},
                                       {132, 0.68},
                                       {168, 0.62},
                                       {196, 0.72},
                                       {220, 0.78},
                                       {304, 0.70}}};
constexpr std::array<double, kSteps> kLightness{0.16, 0.22, 0.28, 0.34, 0.40, 0.48, 0.56, 0.64, 0.72, 0.80, 0.88, 0.94};

int channel(double value)
{
    return int(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

} // namespace

QRgb fromHsl(double hue, double saturation, double lightness)
{
    // The chroma form of the standard conversion.
    const double chroma = (1 - std::abs(2 * lightness - 1)) * saturation;
    const double h = std::fmod(hue, 360.0) / 60.0;
    const double x = chroma * (1 - std::abs(std::fmod(h, 2.0) - 1));
    double r = 0, g = 0, b = 0;
    if (h < 1)
        r = chroma, g = x;
    else if (h < 2)
        r = x, g = chroma;
    else if (h < 3)
        g = chroma, b = x;
    else if (h < 4)
        g = x, b = chroma;
    else if (h < 5)
        r = x, b = chroma;
    else
        r = chroma, b = x;
    const double m = lightness - chroma / 2;
    return qRgba(channel(r + m), channel(g + m), channel(b + m), 255);
}

const QList<QRgb> &colors()
{
    static const QList<QRgb> palette = [] {
        QList<QRgb> result;
        for (const Band &band : kBands)
            for (const double lightness : kLightness)
                result.append(fromHsl(band.hue, band.saturation, lightness));
        return result;
    }();
    return palette;
}

QString nameAt(int index, const LumtraChartLocalizations &localizations)
{
    return QStringLiteral("%1 %2-%3")
        .arg(localizations.color())
        .arg(index / kSteps + 1)
        .arg(index % kSteps + 1, 2, 10, QLatin1Char('0'));
}

QString formatColor(QRgb color)
{
    return u'#' + QStringLiteral("%1").arg(color, 8, 16, QLatin1Char('0')).toUpper();
}

} // namespace ChartColorPalette
