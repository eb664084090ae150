#pragma once

#include "chart/src/drawing/two_point_drawing_object.h"

// A temporary ruler between two points: a box in green (rise) or red (fall
// or no change), a cross with arrowheads and a label with the price change,
// the change in percent, the bars and the time they cover. Never hovered,
// dragged or restyled; it goes at the next plain press on the price pane.
class MeasureObject : public TwoPointDrawingObject {
public:
    static constexpr QRgb kRiseColor = 0xFF34CE81;
    static constexpr QRgb kFallColor = 0xFFE02D2D;

    MeasureObject(MapperPtr mapper, double index, double price);

    // Days, hours and minutes of a duration ("2d 6h", "1h 30m"; "0m" for none).
    static QString formatDuration(qint64 milliseconds);
    QRgb color() const { return m_end.price - m_start.price > 0 ? kRiseColor : kFallColor; }
    // Bars between the points, rounded half away from zero, with their sign.
    qint64 bars() const;
    // The two label lines; needs the mapper for the price precision and the bar duration.
    QString labelText() const;

    void paint(QPainter &painter, const ToScreen &toScreen) override;
    void paintSelection(QPainter &, const ToScreen &) override {}
    bool hitTest(double index, double price) const override;
    std::optional<int> hitTestHandles(double, double, double, double, double) const override { return std::nullopt; }
    void updateHandle(int, double, double) override {}
    std::shared_ptr<DrawingObject> copyWith(double index, double price, double startIndex,
                                            double startPrice) const override;
    QList<DrawingToolbarActionId> toolbarActions() const override { return {}; }
    bool interactive() const override { return false; }
    bool showsToolbar() const override { return false; }
};
