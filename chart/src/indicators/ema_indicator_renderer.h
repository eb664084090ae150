#pragma once

#include "chart/src/indicators/moving_average_indicator_renderer.h"

// Exponential Moving Average lines over the price pane.
class EMARenderer : public MovingAverageIndicatorRenderer {
public:
    EMARenderer()
        : MovingAverageIndicatorRenderer(Average::exponential, QStringLiteral("Exponential Moving Average"),
                                         defaultPeriods())
    {
    }

    static QList<int> defaultPeriods() { return {7, 25, 99, 0, 0, 0, 0, 0, 0, 0}; }
    QString className() const override { return QStringLiteral("EMARenderer"); }
};
