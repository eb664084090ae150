#pragma once

#include "chart/src/drawing/two_point_drawing_object.h"

#include <array>

// Vertical lines at Fibonacci multiples (0, 1, 2, 3, 5, 8, ...) of the bar
// distance between the two points, always to the right of the first point.
// Hit near zones 0 and 1 only; a move shifts the indexes only.
class FibTimeZoneObject : public TwoPointDrawingObject {
public:
    static constexpr std::array<int, 11> kNumbers{0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89};

    FibTimeZoneObject(MapperPtr mapper, double index, double price);

    // The bar index of each zone line.
    QList<double> zoneIndexes() const;

    void paint(QPainter &painter, const ToScreen &toScreen) override;
    bool hitTest(double index, double price) const override;
    void updateMoving(double index, double price) override;
    std::shared_ptr<DrawingObject> copyWith(double index, double price, double startIndex,
                                            double startPrice) const override;
    QList<DrawingToolbarActionId> toolbarActions() const override;
};
