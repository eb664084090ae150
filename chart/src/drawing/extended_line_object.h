#pragma once

#include "chart/src/drawing/two_point_drawing_object.h"

// The whole line through two points across the chart area, hit in pixels on
// both sides of its points.
class ExtendedLineObject : public TwoPointDrawingObject {
public:
    ExtendedLineObject(MapperPtr mapper, double index, double price);

    void paint(QPainter &painter, const ToScreen &toScreen) override;
    bool hitTest(double index, double price) const override;
    std::shared_ptr<DrawingObject> copyWith(double index, double price, double startIndex,
                                            double startPrice) const override;
};
