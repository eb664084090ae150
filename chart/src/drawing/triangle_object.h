#pragma once

#include "chart/src/drawing/three_point_drawing_object.h"

// A triangle through three vertices, placed with three presses; hit inside
// it on screen. Handles 0, 1 and 2 are the vertices (the third wins).
class TriangleObject : public ThreePointDrawingObject {
public:
    TriangleObject(MapperPtr mapper, double index, double price);

    void paint(QPainter &painter, const ToScreen &toScreen) override;
    bool hitTest(double index, double price) const override;
    std::optional<int> hitTestHandles(double index, double price, double indexTolerance, double priceTolerance,
                                      double extra) const override;
    std::shared_ptr<DrawingObject> copyWith(double index, double price, double startIndex,
                                            double startPrice) const override;
};
