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

    // While placing: the second point at step 1, the third point after.
    void update(double index, double price) override;
    // Counts the presses up to 3.
    void nextStep() override;
    // 2 moves the third point; 0 and 1 as for two points.
    void updateHandle(int handle, double index, double price) override;
    // Markers on the first, second and (when present) third point.
    void paintSelection(QPainter &painter, const ToScreen &toScreen) override;

protected:
    QList<ChartDataPoint *> movableAnchors() override;
    // The step for drawings whose third point appears at the second press, on seed.
    void nextStepSeedingThird(ChartDataPoint seed);
    // Handle 2 when the third point is near (tested first), else the first
    // near point (or the nearer of the two when nearer is set).
    std::optional<int> thirdFirstHandle(double index, double price, double priceTolerance, bool nearer) const;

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
