#pragma once

#include "chart/src/drawing/two_point_drawing_object.h"

#include <QPolygonF>

enum class ArrowMarkDirection { up, down };

// "ArrowMarkDirection.up" or "ArrowMarkDirection.down".
QString toString(ArrowMarkDirection direction);

// A filled block arrow whose tip sits on the marked point, pointing up or down.
class ArrowMarkObject : public OnePointDrawingObject {
public:
    struct Geometry {
        QPolygonF outline;
        QRectF bounds;
    };

    ArrowMarkObject(ArrowMarkDirection direction, MapperPtr mapper, double index, double price);

    ArrowMarkDirection direction() const { return m_direction; }
    // The closed outline for a tip in pixels, sized by the stroke width.
    Geometry buildArrowGeometry(QPointF tip) const;

    void paint(QPainter &painter, const ToScreen &toScreen) override;
    bool hitTest(double index, double price) const override;
    std::shared_ptr<DrawingObject> copyWith(double index, double price, double startIndex,
                                            double startPrice) const override;
    QList<DrawingToolbarActionId> toolbarActions() const override;

private:
    ArrowMarkDirection m_direction;
};

class ArrowMarkUpObject : public ArrowMarkObject {
public:
    ArrowMarkUpObject(MapperPtr mapper, double index, double price)
        : ArrowMarkObject(ArrowMarkDirection::up, std::move(mapper), index, price)
    {
    }
};

class ArrowMarkDownObject : public ArrowMarkObject {
public:
    ArrowMarkDownObject(MapperPtr mapper, double index, double price)
        : ArrowMarkObject(ArrowMarkDirection::down, std::move(mapper), index, price)
    {
    }
};
