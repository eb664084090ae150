#pragma once

#include "chart/src/drawing/two_point_drawing_object.h"

// A least-squares line fitted to the closes of the candles between two
// anchors, with a band of two standard deviations above and below. The fit
// is made afresh on every use; without candles in range the line runs
// through the anchors.
class RegressionTrendObject : public TwoPointDrawingObject {
public:
    static constexpr QRgb kUpperBandColor = 0xFF2E8BFF;
    static constexpr QRgb kLowerBandColor = 0xFFE35A5A;

    struct Fit {
        double slope = 0;
        double intercept = 0;
        double standardDeviation = 0; // population form, around the line
        double at(double index) const { return slope * index + intercept; }
    };

    RegressionTrendObject(MapperPtr mapper, double index, double price, bool showGuides = true);

    // The vertical guides at the anchors' x, shown while placing.
    bool showGuides = true;

    Fit computeRegression() const;
    bool readsCandles() const override { return true; }

    void paint(QPainter &painter, const ToScreen &toScreen) override;
    void paintSelection(QPainter &painter, const ToScreen &toScreen) override;
    bool hitTest(double index, double price) const override;
    std::optional<int> hitTestHandles(double index, double price, double indexTolerance, double priceTolerance,
                                      double extra) const override;
    // 0 moves the first anchor, any other number the second.
    void updateHandle(int handle, double index, double price) override;
    std::shared_ptr<DrawingObject> copyWith(double index, double price, double startIndex,
                                            double startPrice) const override;

private:
    void drawGuides(QPainter &painter) const;
};
