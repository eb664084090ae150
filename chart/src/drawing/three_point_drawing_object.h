#pragma once

#include "chart/src/drawing/two_point_drawing_object.h"

// What the three-press drawings share: an optional third point, the step
// count while placing, and copies that carry both over.
class ThreePointDrawingObject : public TwoPointDrawingObject {
public:
    using TwoPointDrawingObject::TwoPointDrawingObject;

    const std::optional<ChartDataPoint> &third() const { return m_third; }
    void setThird(double index, double price) { m_third = ChartDataPoint{index, price}; }
    int step() const override { return m_step; }

protected:
    QList<ChartDataPoint *> movableAnchors() override;

    template <class T>
    std::shared_ptr<DrawingObject> copyPointsAndStep(double index, double price, double startIndex,
                                                     double startPrice) const
    {
        auto copy = std::make_shared<T>(mapper(), startIndex, startPrice);
        copy->setEnd(index, price);
        ThreePointDrawingObject &base = *copy;
        base.m_third = m_third;
        base.m_step = m_step;
        return copy;
    }

    std::optional<ChartDataPoint> m_third;
    int m_step = 1;
};
