#include "chart/src/kline_style/chart_contrast.h"

#include <algorithm>
#include <cmath>

namespace ChartContrast {

namespace {

double linear(int channel)
{
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// A background this light reads dark texts better than light ones.
constexpr double kLightBackground = 0.18;
// Aimed a little above the bound: a header's backdrop or a grid line under a
// text shades the background slightly.
constexpr double kTargetRatio = kReadableRatio + 0.5;

} // namespace

double relativeLuminance(QRgb opaque)
{
    return 0.2126 * linear(qRed(opaque)) + 0.7152 * linear(qGreen(opaque)) + 0.0722 * linear(qBlue(opaque));
}

double ratio(QRgb a, QRgb b)
{
    const double x = relativeLuminance(a);
    const double y = relativeLuminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QRgb over(QRgb color, QRgb background)
{
    const double alpha = qAlpha(color) / 255.0;
    const auto mix = [&](int c, int b) { return int(std::lround(c * alpha + b * (1 - alpha))); };
    return qRgb(mix(qRed(color), qRed(background)), mix(qGreen(color), qGreen(background)),
                mix(qBlue(color), qBlue(background)));
}

QRgb readableOn(QRgb color, QRgb background)
{
    if (qAlpha(background) == 0)
        return color;
    const QRgb ground = qRgb(qRed(background), qGreen(background), qBlue(background));
    if (relativeLuminance(ground) < kLightBackground)
        return color;
    QRgb shown = over(color, ground);
    // Towards black in small steps keeps the hue as far as the contrast allows.
    for (int step = 1; step <= 20 && ratio(shown, ground) < kTargetRatio; ++step) {
        const double keep = 1.0 - step / 20.0;
        const QRgb base = over(color, ground);
        shown = qRgb(int(qRed(base) * keep), int(qGreen(base) * keep), int(qBlue(base) * keep));
    }
    return shown;
}

} // namespace ChartContrast
