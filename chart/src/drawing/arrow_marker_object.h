#pragma once

#include "chart/src/drawing/two_point_drawing_object.h"

// A straight arrow from the first point to the second, with an open head at
// the second; always solid.
class ArrowMarkerObject : public TwoPointDrawingObject {
public:
    ArrowMarkerObject(MapperPtr mapper, double index, double price);

    // The head's barb length for a shaft of the given length in px.
    static double headLength(double shaftLength);

    void updateStart(double index, double price) { setStart(index, price); }

    void paint(QPainter &painter, const ToScreen &toScreen) override;
    bool hitTest(double index, double price) const override;
    std::optional<int> hitTestHandles(double index, double price, double indexTolerance, double priceTolerance,
                                      double extra) const override;
    std::shared_ptr<DrawingObject> copyWith(double index, double price, double startIndex,
                                            double startPrice) const override;
    QList<DrawingToolbarActionId> toolbarActions() const override;
};
