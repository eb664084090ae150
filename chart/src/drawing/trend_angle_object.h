#pragma once

#include "chart/src/drawing/two_point_drawing_object.h"

// A trend line that shows its on-screen slope: a dotted horizontal
// reference, a dotted arc and the angle in degrees ("45.0°").
class TrendAngleObject : public TwoPointDrawingObject {
public:
    TrendAngleObject(MapperPtr mapper, double index, double price);

    // The angle's text for θ in radians: degrees with one decimal and "°".
    static QString angleText(double theta);

    void paint(QPainter &painter, const ToScreen &toScreen) override;
    bool hitTest(double index, double price) const override;
    std::shared_ptr<DrawingObject> copyWith(double index, double price, double startIndex,
                                            double startPrice) const override;
};
