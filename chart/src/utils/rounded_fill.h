#pragma once

#include <QColor>
#include <QRect>
#include <QRegion>

class QPainter;

// Fills `box` with rounded corners as QPainter::drawRoundedRect does with no
// pen and antialiasing on. Where the part of it being painted (`painted`, in
// the painter's coordinates) keeps clear of the rounded corners, it fills a
// plain rectangle instead: on whole pixels an antialiased fill covers every
// pixel between its straight edges wholly, so the pixels are the same, and no
// outline is built and filled (a header's new value repaints a row inside it
// on every live tick).
void fillRoundedRect(QPainter &painter, const QRect &box, double radius, const QColor &color, const QRegion &painted);
