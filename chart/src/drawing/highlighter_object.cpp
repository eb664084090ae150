#include "chart/src/drawing/highlighter_object.h"

#include "chart/src/drawing/drawing_geometry.h"

QPen HighlighterObject::strokePen() const
{
    QPen pen(DrawingGeometry::withOpacity(baseColor, 0.3), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return pen;
}

QList<DrawingToolbarActionId> HighlighterObject::toolbarActions() const
{
    using Id = DrawingToolbarActionId;
    return {Id::color, Id::lock, Id::deleteAction};
}
