#pragma once

#include "chart/src/drawing/three_point_drawing_object.h"

#include <array>

// Levels parallel to a base line (first to second point), shifted towards
// the third point by each Fibonacci ratio, with coloured bands between them.
class FibChannelObject : public ThreePointDrawingObject {
public:
    FibChannelObject(MapperPtr mapper, double index, double price);

    static const std::array<QRgb, 11> &levelColors();
    // The level line of a ratio in data space.
    std::pair<ChartDataPoint, ChartDataPoint> levelLine(double ratio) const;

    // After the second press the third point starts on the second point.
    void nextStep() override;
    void paint(QPainter &painter, const ToScreen &toScreen) override;
    bool hitTest(double index, double price) const override;
    std::optional<int> hitTestHandles(double index, double price, double indexTolerance, double priceTolerance,
                                      double extra) const override;
    std::shared_ptr<DrawingObject> copyWith(double index, double price, double startIndex,
                                            double startPrice) const override;
    QList<DrawingToolbarActionId> toolbarActions() const override;
};
