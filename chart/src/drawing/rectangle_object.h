#pragma once

#include "chart/src/drawing/box_drawing_object.h"

// A box between two opposite corners.
class RectangleObject : public BoxDrawingObject {
public:
    using BoxDrawingObject::BoxDrawingObject;

    std::shared_ptr<DrawingObject> copyWith(double index, double price, double startIndex,
                                            double startPrice) const override
    {
        return copyPoints<RectangleObject>(index, price, startIndex, startPrice);
    }

protected:
    void paintShape(QPainter &painter, const QRectF &box) const override;
};
