#pragma once

#include "chart/src/drawing/three_point_drawing_object.h"

#include <array>

// The trend from the first to the second point, projected from the third
// point at each Fibonacci ratio as horizontal levels with coloured bands.
// Keeps its own stroke width.
class TrendBasedFibExtensionObject : public ThreePointDrawingObject {
public:
    TrendBasedFibExtensionObject(MapperPtr mapper, double index, double price);

    static const std::array<QRgb, 11> &levelColors();
    // third price + the trend's price change × ratio; needs a third point.
    double levelPrice(double ratio) const { return m_third->price + (m_end.price - m_start.price) * ratio; }

    double strokeWidth() const override { return m_strokeWidth; }
    void setStrokeWidth(double width) override { m_strokeWidth = width; }

    void paint(QPainter &painter, const ToScreen &toScreen) override;
    bool hitTest(double index, double price) const override;
    std::optional<int> hitTestHandles(double index, double price, double indexTolerance, double priceTolerance,
                                      double extra) const override;
    std::shared_ptr<DrawingObject> copyWith(double index, double price, double startIndex,
                                            double startPrice) const override;
    QList<DrawingToolbarActionId> toolbarActions() const override;

private:
    double m_strokeWidth = 1;
};
