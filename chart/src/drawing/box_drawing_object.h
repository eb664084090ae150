#pragma once

#include "chart/src/drawing/two_point_drawing_object.h"

// What the rectangle and the circle share: a box between two opposite
// corners, hit inside the box in data space (no tolerance), four corner
// handles, and a translucent fill with a styled border.
class BoxDrawingObject : public TwoPointDrawingObject {
public:
    using TwoPointDrawingObject::TwoPointDrawingObject;

    void paint(QPainter &painter, const ToScreen &toScreen) override;
    // Handles on the corners: first, second, (first index, second price), (second index, first price).
    void paintSelection(QPainter &painter, const ToScreen &toScreen) override;
    bool hitTest(double index, double price) const override;
    std::optional<int> hitTestHandles(double index, double price, double indexTolerance, double priceTolerance,
                                      double extra) const override;
    void updateHandle(int handle, double index, double price) override;

protected:
    // Fills and borders the shape inside the box (in pixels) with the painter's pen and brush set.
    virtual void paintShape(QPainter &painter, const QRectF &box) const = 0;

private:
    QList<ChartDataPoint> corners() const;
};

// The fill and border of a closed shape through the corners: fill at
// opacity 0.1, border in the line style with the pattern restarting at every corner.
void paintClosedShape(QPainter &painter, const QList<QPointF> &corners, QRgb color, double width, LineStyle style);
