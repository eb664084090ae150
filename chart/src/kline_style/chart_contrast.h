#pragma once

#include <QRgb>

// Readability of chart texts and lines on the chart's background: the
// contrast ratio of two colours (1 .. 21, from their relative luminance) and
// the colour a text chosen for the dark chart takes on a light background.
namespace ChartContrast {

constexpr double kReadableRatio = 4.5;

double relativeLuminance(QRgb opaque);
double ratio(QRgb a, QRgb b);
// The colour as it shows over the background (both made opaque).
QRgb over(QRgb color, QRgb background);
// Unchanged on a dark (or transparent, i.e. unknown) background; on a light
// one the colour as it shows there, darkened until it reads at 4.5:1.
QRgb readableOn(QRgb color, QRgb background);

} // namespace ChartContrast
