#pragma once

#include "chart/src/indicators/indicator_renderer.h"
#include "chart/src/indicators/price_profile_pane.h"

// The settings shared by the volume and market profiles, drawn over the
// price pane from one side out of the visible bars alone.
class PriceProfileRenderer : public IndicatorRenderer {
public:
    using PriceToY = PriceProfilePane::PriceToY;

    int rows;
    double valueAreaPercent = 0.70;
    double maxWidthRatio;
    double opacity;
    PriceProfileHeightMode heightMode = PriceProfileHeightMode::fullChart;
    bool showValueArea = false;
    bool splitBullBear = true;
    bool alignRight = true;
    QRgb upColor;
    QRgb downColor;
    QRgb valueAreaColor;

protected:
    // The settings whose defaults differ between the profiles.
    struct Defaults {
        int rows;
        double maxWidthRatio;
        double opacity;
        QRgb valueAreaColor;
    };
    PriceProfileRenderer(QString shortName, QString fullName, PriceProfileColors colors, Defaults defaults);
};
