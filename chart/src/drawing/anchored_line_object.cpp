#include "chart/src/drawing/anchored_line_object.h"

#include "chart/src/drawing/drawing_geometry.h"
#include "chart/src/drawing/line_object.h"

#include <QPainter>

using namespace DrawingGeometry;

void AnchoredLineObject::paint(QPainter &painter, const ToScreen &toScreen)
{
    if (!mapper())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(strokePen(baseColor, strokeWidth()));
    for (const AnchoredLineSegment &segment : buildSegments(mapper()->chartRect(), toCanvas(m_anchor)))
        drawStyledSegment(painter, segment.start, segment.end, style);
    painter.restore();
    if (selected || hovered)
        paintSelection(painter, toScreen);
}

bool AnchoredLineObject::hitTest(double index, double price) const
{
    if (!mapper())
        return false;
    const QPointF pointer = toCanvas({index, price});
    const QList<AnchoredLineSegment> segments = buildSegments(mapper()->chartRect(), toCanvas(m_anchor));
    return std::any_of(segments.begin(), segments.end(), [&](const AnchoredLineSegment &segment) {
        return distanceToSegment(pointer, segment.start, segment.end) <= kHitDistance;
    });
}

QList<DrawingToolbarActionId> AnchoredLineObject::toolbarActions() const
{
    return lineToolbarActions();
}

QList<AnchoredLineSegment> HorizontalLineObject::buildSegments(const QRectF &r, QPointF anchor) const
{
    return {{{r.left(), anchor.y()}, {r.right(), anchor.y()}}};
}

QList<AnchoredLineSegment> HorizontalRayObject::buildSegments(const QRectF &r, QPointF anchor) const
{
    return {{anchor, {r.right(), anchor.y()}}};
}

QList<AnchoredLineSegment> VerticalLineObject::buildSegments(const QRectF &r, QPointF anchor) const
{
    return {{{anchor.x(), r.top()}, {anchor.x(), r.bottom()}}};
}

QList<AnchoredLineSegment> CrossLineObject::buildSegments(const QRectF &r, QPointF anchor) const
{
    return {{{r.left(), anchor.y()}, {r.right(), anchor.y()}}, {{anchor.x(), r.top()}, {anchor.x(), r.bottom()}}};
}
