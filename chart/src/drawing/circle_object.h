#pragma once

#include "chart/src/drawing/box_drawing_object.h"

// The ellipse inscribed in a box between two opposite corners; hit anywhere
// in its box.
class CircleObject : public BoxDrawingObject {
public:
    using BoxDrawingObject::BoxDrawingObject;

    std::shared_ptr<DrawingObject> copyWith(double index, double price, double startIndex,
                                            double startPrice) const override
    {
        return copyPoints<CircleObject>(index, price, startIndex, startPrice);
    }

protected:
    void paintShape(QPainter &painter, const QRectF &box) const override;
};
