#pragma once

#include <QRectF>

class QPainter;

// The look shared by the two-option and segmented switches: a dark track
// warming toward the accent at the bottom, and the translucent accent thumb.
class AccentTrack {
public:
    static void paintTrack(QPainter &painter, const QRectF &rect, double radius);
    static void paintThumb(QPainter &painter, const QRectF &rect, double radius);
};
