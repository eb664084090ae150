#pragma once

#include "chart/src/indicators/moving_average_indicator_renderer.h"

// Weighted Moving Average lines over the price pane.
class WMARenderer : public MovingAverageIndicatorRenderer {
public:
    WMARenderer()
        : MovingAverageIndicatorRenderer(Average::weighted, QStringLiteral("Weighted Moving Average"), defaultPeriods())
    {
    }

    static QList<int> defaultPeriods() { return {7, 25, 99, 0, 0, 0, 0, 0, 0, 0}; }
    QString className() const override { return QStringLiteral("WMARenderer"); }
};
