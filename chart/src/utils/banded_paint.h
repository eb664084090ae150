#pragma once

#include <QPolygonF>

class QPainter;

// Long anti-aliased lines drawn in vertical bands. Qt's anti-aliasing
// rasterizer slows down far more than linearly with the length of one
// outline (a 190-point 1.2 px line costs about ten times what ten 19-point
// pieces cost), so a series running left to right is drawn piece by piece,
// each piece clipped to whole device-pixel columns and reaching far enough
// past them that every pixel inside is covered exactly as by the whole
// line: the result is the same picture.
class BandedPaint {
public:
    // Strokes the polyline with the painter's pen.
    static void strokePolyline(QPainter &painter, const QPolygonF &points);
    // Fills the band between two lines over the same x positions (left to
    // right) with the painter's brush, as one polygon running along the upper
    // line and back along the lower one. Under a clip that covers a small
    // part of the band (a live tick's column and rows) only the pieces
    // reaching the clip are filled, each clipped to its own pixel columns.
    static void fillBand(QPainter &painter, const QPolygonF &upper, const QPolygonF &lower);
    // Whether the painter maps logical pixels one to one onto device pixels
    // at whole offsets: only then is its clip, read back as a region, exact,
    // and a drawing may be clipped to a part of it instead (one rectangle
    // mostly, which the rasterizer clips to far faster than to many).
    static bool onWholePixels(const QPainter &painter);
};
