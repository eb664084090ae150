#pragma once

#include <QLineF>
#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QPointF>

#include <limits>

class QPainter;

// Dashed straight segments drawn from cached paths: a dash path is built
// once per length (to a tenth of a px), dash and gap, and translated and
// rotated into place. The cache is shared by every painter of the process.
class DashedLine {
public:
    static void draw(QPainter &painter, QPointF from, QPointF to, const QPen &pen, double dashLength = 4,
                     double gapLength = 3);
    // The dashes of the line as solid segments in place, for drawing many
    // lines in one drawLines call: the same dashes draw() strokes.
    static void appendDashes(QList<QLineF> &out, QPointF from, QPointF to, double dashLength = 4, double gapLength = 3);
    static QPainterPath pathFor(double length, double dash, double gap);
    // The dashes of a line `length` long, those of them reaching from `from`
    // to `to` along it.
    static QPainterPath buildPath(double length, double dash, double gap,
                                  double from = -std::numeric_limits<double>::infinity(),
                                  double to = std::numeric_limits<double>::infinity());
    static qsizetype cacheSize();
};
