#pragma once

#include <QLineF>
#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QPointF>

#include <limits>
#include <utility>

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
    // Stretches along a line, in order and apart.
    using Span = std::pair<double, double>;
    // Those of its dashes reaching any of `spans`.
    static QPainterPath buildPath(double length, double dash, double gap, const QList<Span> &spans);
    // Where along a line drawn from the painter's origin to the right a clip
    // lets a pen reach `reach` either side of it show.
    static QList<Span> clipSpans(const QPainter &painter, double reach);
    static qsizetype cacheSize();
};
