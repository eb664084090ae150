#include "ui/kit/color_picker_palette.h"

#include "core/i18n/translation.h"
#include "ui/kit/color_utils.h"

const QList<ColorPickerPalette::Band> &ColorPickerPalette::bands()
{
    static const QList<Band> list{
        {QStringLiteral("gray_scale_band"), 0, 0},       {QStringLiteral("crimson_band"), 6, 0.86},
        {QStringLiteral("orange_band"), 24, 0.88},       {QStringLiteral("amber_band"), 42, 0.9},
        {QStringLiteral("yellow_green_band"), 78, 0.76}, {QStringLiteral("green_band"), 132, 0.68},
        {QStringLiteral("teal_band"), 168, 0.62},        {QStringLiteral("cyan_blue_band"), 196, 0.72},
        {QStringLiteral("blue_band"), 220, 0.78},        {QStringLiteral("violet_pink_band"), 304, 0.7},
    };
    return list;
}

const QList<double> &ColorPickerPalette::lightnessSteps()
{
    static const QList<double> steps{0.16, 0.22, 0.28, 0.34, 0.4, 0.48, 0.56, 0.64, 0.72, 0.8, 0.88, 0.94};
    return steps;
}

const QList<QColor> &ColorPickerPalette::colors()
{
    static const QList<QColor> list = [] {
        QList<QColor> built;
        for (const Band &band : bands())
            for (double lightness : lightnessSteps())
                built.append(ColorUtils::fromHsl(band.hue, band.saturation, lightness));
        return built;
    }();
    return list;
}

QList<QPair<QColor, QString>> ColorPickerPalette::swatchesAndNames()
{
    QList<QPair<QColor, QString>> result;
    const QList<QColor> &all = colors();
    const int steps = int(lightnessSteps().size());
    for (int i = 0; i < all.size(); ++i) {
        const Band &band = bands()[i / steps];
        result.append({all[i], i18n(band.nameKey) + QLatin1Char(' ')
                                   + QStringLiteral("%1").arg(i % steps + 1, 2, 10, QLatin1Char('0'))});
    }
    return result;
}
