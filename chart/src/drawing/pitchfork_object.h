#pragma once

#include "chart/src/drawing/three_point_drawing_object.h"

#include <array>

// Andrews' pitchfork: a median line from the first point through the
// middle of the second and third points, the two tines through those points
// and two inner lines half-way, all cut at the chart's edges. Handles: 0, 1
// and 2 are the three points.
class PitchforkObject : public ThreePointDrawingObject {
public:
    // Offsets of the five lines from the median, in half-widths of the fork.
    static constexpr std::array<double, 5> kLevels{-1.0, -0.5, 0.0, 0.5, 1.0};
    // One colour per level, in the order of kLevels.
    static const std::array<QRgb, 5> &levelColors();

    PitchforkObject(MapperPtr mapper, double index, double price);

    void paint(QPainter &painter, const ToScreen &toScreen) override;
    bool hitTest(double index, double price) const override;
    std::optional<int> hitTestHandles(double index, double price, double indexTolerance, double priceTolerance,
                                      double extra) const override;
    std::shared_ptr<DrawingObject> copyWith(double index, double price, double startIndex,
                                            double startPrice) const override;
    QList<DrawingToolbarActionId> toolbarActions() const override;

private:
    struct Fork {
        QPointF direction;              // from the first point to the middle of the others
        std::array<QPointF, 5> origins; // where each level's line starts
    };
    Fork fork() const;
    // The line from origin along direction up to the right, top or bottom
    // edge of the chart rectangle (1000 directions when none lies ahead).
    std::optional<std::pair<QPointF, QPointF>> segmentInBounds(QPointF origin, QPointF direction) const;
};
