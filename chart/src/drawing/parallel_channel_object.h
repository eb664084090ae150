#pragma once

#include "chart/src/drawing/three_point_drawing_object.h"

// A base line (first to second point), its parallel copy through the third
// point, the band between them and a dashed centre line. Handles: 0 and 1
// the base line's ends, 2 the third point, 3 the fourth corner, 4 and 5 the
// middles of the base and parallel lines (vertical shifts).
class ParallelChannelObject : public ThreePointDrawingObject {
public:
    ParallelChannelObject(MapperPtr mapper, double index, double price);

    // The corner opposite the first point: third + (second - first); none without a third point.
    std::optional<ChartDataPoint> fourth() const;

    void update(double index, double price) override;
    void nextStep() override;
    void paint(QPainter &painter, const ToScreen &toScreen) override;
    void paintSelection(QPainter &painter, const ToScreen &toScreen) override;
    bool hitTest(double index, double price) const override;
    std::optional<int> hitTestHandles(double index, double price, double indexTolerance, double priceTolerance,
                                      double extra) const override;
    void updateHandle(int handle, double index, double price) override;
    std::shared_ptr<DrawingObject> copyWith(double index, double price, double startIndex,
                                            double startPrice) const override;
    QList<DrawingToolbarActionId> toolbarActions() const override;

private:
    // Within 8 px of the segment a-b, projected in data units; needs the mapper.
    bool isPointOnLine(ChartDataPoint point, ChartDataPoint a, ChartDataPoint b) const;
};
