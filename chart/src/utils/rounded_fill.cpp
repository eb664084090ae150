#include "chart/src/utils/rounded_fill.h"

#include "chart/src/utils/banded_paint.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

void fillRoundedRect(QPainter &painter, const QRect &box, double radius, const QColor &color, const QRegion &painted)
{
    // Each corner's curve lies in the square of the radius's side at that corner.
    const int side = std::min({int(std::ceil(radius)), box.width(), box.height()});
    const QSize corner(side, side);
    const QRect corners[] = {
        QRect(box.topLeft(), corner),
        QRect(QPoint(box.right() - side + 1, box.top()), corner),
        QRect(QPoint(box.left(), box.bottom() - side + 1), corner),
        QRect(QPoint(box.right() - side + 1, box.bottom() - side + 1), corner),
    };
    // Off whole pixels (a fractional device pixel ratio) the straight edges
    // cover their rows in part, which a plain fill does not.
    const bool clearOfCorners = BandedPaint::onWholePixels(painter)
                                && std::none_of(std::begin(corners), std::end(corners),
                                                [&](const QRect &square) { return painted.intersects(square); });
    if (clearOfCorners) {
        for (const QRect &part : painted)
            painter.fillRect(part & box, color);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(box), radius, radius);
    painter.restore();
}
