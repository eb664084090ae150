#pragma once

#include "chart/src/drawing/two_point_drawing_object.h"

// Horizontal levels at the Fibonacci ratios of the move from the second
// point back to the first (ratio 0 at the second point, 1 at the first, the
// extensions beyond the first), over a translucent box. Hit on its trend line.
class FibRetracementObject : public TwoPointDrawingObject {
public:
    FibRetracementObject(MapperPtr mapper, double index, double price);

    double levelPrice(double ratio) const { return m_end.price + (m_start.price - m_end.price) * ratio; }

    void paint(QPainter &painter, const ToScreen &toScreen) override;
    void paintSelection(QPainter &painter, const ToScreen &toScreen) override;
    bool hitTest(double index, double price) const override;
    std::shared_ptr<DrawingObject> copyWith(double index, double price, double startIndex,
                                            double startPrice) const override;
    QList<DrawingToolbarActionId> toolbarActions() const override;
};

// Colour, width, lock and delete: the Fibonacci drawings use no line style.
QList<DrawingToolbarActionId> fibToolbarActions();
