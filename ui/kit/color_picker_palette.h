#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>

// The 120 colours of the colour panel: ten hue bands of twelve lightness
// steps, built once per process.
class ColorPickerPalette {
public:
    struct Band {
        QString nameKey;
        double hue;
        double saturation;
    };

    static const QList<Band> &bands();
    static const QList<double> &lightnessSteps();
    static const QList<QColor> &colors();
    // Colour and name ("Crimson 01") in palette order, names translated now.
    static QList<QPair<QColor, QString>> swatchesAndNames();
};
