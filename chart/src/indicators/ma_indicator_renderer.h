#pragma once

#include "chart/src/indicators/moving_average_indicator_renderer.h"

// Moving Average lines over the price pane.
class MARenderer : public MovingAverageIndicatorRenderer {
public:
    MARenderer() : MovingAverageIndicatorRenderer(Average::simple, QStringLiteral("Moving Average"), defaultPeriods())
    {
    }

    static QList<int> defaultPeriods() { return {7, 14, 20, 30, 60, 90, 120, 150, 200, 250}; }
    QString className() const override { return QStringLiteral("MARenderer"); }
};
