#pragma once

#include "chart/src/drawing/drawing_object.h"

// A freehand stroke: a polyline through the points the pointer passed while
// dragging. Not interactive: a press selects it by its body and a drag of the
// selection moves it; its end markers cannot be dragged.
class FreehandObject : public DrawingObject {
public:
    FreehandObject(MapperPtr mapper, double index, double price);

    const QList<ChartDataPoint> &points() const { return m_points; }
    // Appends a point unless it lies within half a bar and 0.001 in price of the last one.
    void addPoint(double index, double price);

    void update(double index, double price) override { addPoint(index, price); }
    void paint(QPainter &painter, const ToScreen &toScreen) override;
    void paintSelection(QPainter &painter, const ToScreen &toScreen) override;
    bool hitTest(double index, double price) const override;
    std::optional<int> hitTestHandles(double, double, double, double, double) const override { return std::nullopt; }
    void updateHandle(int, double, double) override {}
    double startIndex() const override { return m_points.isEmpty() ? 0 : m_points.first().index; }
    double startPrice() const override { return m_points.isEmpty() ? 0 : m_points.first().price; }
    bool interactive() const override { return false; }

protected:
    // The pen the stroke is painted with and its hit distance in px.
    virtual QPen strokePen() const = 0;
    virtual double hitDistance() const = 0;
    QList<ChartDataPoint *> movableAnchors() override;

    template <class T>
    std::shared_ptr<DrawingObject> copyStroke() const
    {
        auto copy = std::make_shared<T>(mapper(), 0, 0);
        static_cast<FreehandObject &>(*copy).m_points = m_points;
        return copy;
    }

private:
    QList<ChartDataPoint> m_points;
};

// A line in the drawing's colour and width.
class BrushObject : public FreehandObject {
public:
    using FreehandObject::FreehandObject;

    std::shared_ptr<DrawingObject> copyWith(double, double, double, double) const override
    {
        return copyStroke<BrushObject>();
    }
    QList<DrawingToolbarActionId> toolbarActions() const override;

protected:
    QPen strokePen() const override;
    double hitDistance() const override { return 8; }
};
