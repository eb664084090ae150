#pragma once

#include "chart/src/drawing/drawing_object.h"

#include <QColor>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QRectF>

class QPainter;

// Pixel geometry and stroke patterns shared by the drawings.
namespace DrawingGeometry {

// The colour with its alpha replaced by 255 × opacity, rounded half away from zero.
QColor withOpacity(QRgb color, double opacity);
double length(QPointF vector);
// Distance from p to the segment a-b (to a when the segment has no length).
double distanceToSegment(QPointF p, QPointF a, QPointF b);
// Distance from p to the line through a along d, for t >= minT; none when p
// projects behind minT.
std::optional<double> distanceToRay(QPointF p, QPointF a, QPointF d, double minT);

// Dashes of the given length every dash + gap px from a, the last one cut at
// b; nothing when the segment is shorter than 0.001 px.
void drawDashes(QPainter &painter, QPointF a, QPointF b, double dash, double gap);
// A segment in the line style (solid, dashed 5/5, dotted 1/4) with the
// painter's pen; nothing at 0.001 px or less.
void drawStyledSegment(QPainter &painter, QPointF a, QPointF b, LineStyle style);

// Parameters t >= minT where origin + t·direction crosses the edge lines of
// the rectangle (left and right when the direction moves in x, top and
// bottom when it moves in y).
QList<double> edgeCrossings(QPointF origin, QPointF direction, const QRectF &rect, bool withLeft = true);

QPen strokePen(QRgb color, double width, Qt::PenCapStyle cap = Qt::RoundCap);

} // namespace DrawingGeometry
