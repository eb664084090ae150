#pragma once

#include "chart/src/drawing/two_point_drawing_object.h"

// A ray: the segment between its points and its extension beyond the second
// point to the first edge of the chart area it meets. Hit in pixels along
// the whole ray, never behind the first point.
class RayLineObject : public TwoPointDrawingObject {
public:
    RayLineObject(MapperPtr mapper, double index, double price);

    void paint(QPainter &painter, const ToScreen &toScreen) override;
    bool hitTest(double index, double price) const override;
    std::shared_ptr<DrawingObject> copyWith(double index, double price, double startIndex,
                                            double startPrice) const override;
};
