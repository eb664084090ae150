#pragma once

#include <QList>
#include <QRgb>
#include <QString>

class LumtraChartLocalizations;

// The colour picker's fixed palette: ten bands of hue and saturation, each
// in twelve lightness steps from dark to light, 120 opaque colours in all.
namespace ChartColorPalette {

constexpr int kSteps = 12;

// HSL (hue in degrees, saturation and lightness 0..1) to an opaque colour,
// each channel rounded to the nearest of 0..255.
QRgb fromHsl(double hue, double saturation, double lightness);
// The 120 colours band by band, built once.
const QList<QRgb> &colors();
// "Color 1-01" .. "Color 10-12" in the chart's language.
QString nameAt(int index, const LumtraChartLocalizations &localizations);
// "#AARRGGBB" in upper case.
QString formatColor(QRgb color);

} // namespace ChartColorPalette
