#pragma once

#include "chart/src/drawing/drawing_object.h"

// What the two-point drawings share: a first point (the first press) and a
// second point (the point being placed), in no particular order, and a move
// of both points together.
class TwoPointDrawingObject : public DrawingObject {
public:
    TwoPointDrawingObject(MapperPtr mapper, double index, double price);

    double startIndex() const override { return m_start.index; }
    double startPrice() const override { return m_start.price; }
    double endIndex() const { return m_end.index; }
    double endPrice() const { return m_end.price; }
    ChartDataPoint start() const { return m_start; }
    ChartDataPoint end() const { return m_end; }
    void setStart(double index, double price) { m_start = {index, price}; }
    void setEnd(double index, double price) { m_end = {index, price}; }

    // The second point follows the pointer while placing.
    void update(double index, double price) override { setEnd(index, price); }
    // 0 is the first point, 1 the second; other numbers do nothing.
    void updateHandle(int handle, double index, double price) override;
    // Defaults of the straight lines: markers on both points, the nearer
    // point as handle, and colour, width, dashed, lock and delete actions.
    void paintSelection(QPainter &painter, const ToScreen &toScreen) override;
    std::optional<int> hitTestHandles(double index, double price, double indexTolerance, double priceTolerance,
                                      double extra) const override;
    QList<DrawingToolbarActionId> toolbarActions() const override;

protected:
    QList<ChartDataPoint *> movableAnchors() override { return {&m_start, &m_end}; }
    // Handle 0 or 1, the nearer in data units when both are near; a tie picks 0.
    std::optional<int> nearerHandle(double index, double price, double priceTolerance) const;
    // Handle 0 whenever the first point is near, else 1 when the second is.
    std::optional<int> firstNearHandle(double index, double price, double priceTolerance) const;
    // The trend line's data-space body test: within indexTolerance bars and
    // priceTolerance + priceSlope·|Δprice| of the segment, and within 0.8
    // bar and 0.02 of a collapsed one.
    bool hitsSegmentInData(double index, double price, double indexTolerance, double priceTolerance,
                           double priceSlope) const;
    // Both points in pixels.
    QPointF startPixel(const ToScreen &toScreen) const { return toPixel(m_start, toScreen); }
    QPointF endPixel(const ToScreen &toScreen) const { return toPixel(m_end, toScreen); }
    // Markers on both points, painted by paint when selected or hovered.
    void paintEndHandles(QPainter &painter, const ToScreen &toScreen, bool roundCentres = false) const;

    // A new drawing of the class with the first point at start and the second at (index, price).
    template <class T>
    std::shared_ptr<DrawingObject> copyPoints(double index, double price, double startIndex, double startPrice) const
    {
        auto copy = std::make_shared<T>(mapper(), startIndex, startPrice);
        copy->setEnd(index, price);
        return copy;
    }

    ChartDataPoint m_start;
    ChartDataPoint m_end;
};

// What the one-point drawings share: a single anchor, handle 0 on it and a
// move of the anchor.
class OnePointDrawingObject : public DrawingObject {
public:
    OnePointDrawingObject(MapperPtr mapper, double index, double price);

    double startIndex() const override { return m_anchor.index; }
    double startPrice() const override { return m_anchor.price; }
    ChartDataPoint anchor() const { return m_anchor; }

    void update(double index, double price) override { m_anchor = {index, price}; }
    void updateHandle(int handle, double index, double price) override;
    std::optional<int> hitTestHandles(double index, double price, double indexTolerance, double priceTolerance,
                                      double extra) const override;
    // The anchor's marker.
    void paintSelection(QPainter &painter, const ToScreen &toScreen) override;

protected:
    QList<ChartDataPoint *> movableAnchors() override { return {&m_anchor}; }

    ChartDataPoint m_anchor;
};
