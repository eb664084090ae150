#pragma once

#include "chart/src/drawing/two_point_drawing_object.h"

// One screen segment of an anchored line, in pixels.
struct AnchoredLineSegment {
    QPointF start;
    QPointF end;
};

// A line placed with one press and drawn from its anchor to the edges of the
// chart area; hit within 8 px of any of its segments.
class AnchoredLineObject : public OnePointDrawingObject {
public:
    using OnePointDrawingObject::OnePointDrawingObject;

    void paint(QPainter &painter, const ToScreen &toScreen) override;
    bool hitTest(double index, double price) const override;
    QList<DrawingToolbarActionId> toolbarActions() const override;

protected:
    // The segments through the anchor's pixel within the chart rectangle.
    virtual QList<AnchoredLineSegment> buildSegments(const QRectF &chartRect, QPointF anchor) const = 0;

    template <class T>
    std::shared_ptr<DrawingObject> copyAt(double startIndex, double startPrice) const
    {
        return std::make_shared<T>(mapper(), startIndex, startPrice);
    }
};

class HorizontalLineObject : public AnchoredLineObject {
public:
    using AnchoredLineObject::AnchoredLineObject;
    std::shared_ptr<DrawingObject> copyWith(double, double, double startIndex, double startPrice) const override
    {
        return copyAt<HorizontalLineObject>(startIndex, startPrice);
    }

protected:
    QList<AnchoredLineSegment> buildSegments(const QRectF &chartRect, QPointF anchor) const override;
};

// Runs from the anchor to the right edge, drawn back to it when the anchor lies beyond.
class HorizontalRayObject : public AnchoredLineObject {
public:
    using AnchoredLineObject::AnchoredLineObject;
    std::shared_ptr<DrawingObject> copyWith(double, double, double startIndex, double startPrice) const override
    {
        return copyAt<HorizontalRayObject>(startIndex, startPrice);
    }

protected:
    QList<AnchoredLineSegment> buildSegments(const QRectF &chartRect, QPointF anchor) const override;
};

class VerticalLineObject : public AnchoredLineObject {
public:
    using AnchoredLineObject::AnchoredLineObject;
    std::shared_ptr<DrawingObject> copyWith(double, double, double startIndex, double startPrice) const override
    {
        return copyAt<VerticalLineObject>(startIndex, startPrice);
    }

protected:
    QList<AnchoredLineSegment> buildSegments(const QRectF &chartRect, QPointF anchor) const override;
};

class CrossLineObject : public AnchoredLineObject {
public:
    using AnchoredLineObject::AnchoredLineObject;
    std::shared_ptr<DrawingObject> copyWith(double, double, double startIndex, double startPrice) const override
    {
        return copyAt<CrossLineObject>(startIndex, startPrice);
    }

protected:
    QList<AnchoredLineSegment> buildSegments(const QRectF &chartRect, QPointF anchor) const override;
};
