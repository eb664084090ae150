#include "ui/kit/box_decoration.h"

#include <QGraphicsDropShadowEffect>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

QPainterPath BoxDecoration::roundedPath(const QRectF &rect, const CornerRadii &radii)
{
    QPainterPath path;
    const double maxR = std::min(rect.width(), rect.height()) / 2.0;
    const double tl = std::min(radii.topLeft, maxR), tr = std::min(radii.topRight, maxR);
    const double br = std::min(radii.bottomRight, maxR), bl = std::min(radii.bottomLeft, maxR);
    path.moveTo(rect.left() + tl, rect.top());
    path.lineTo(rect.right() - tr, rect.top());
    if (tr > 0)
        path.arcTo(QRectF(rect.right() - 2 * tr, rect.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(rect.right(), rect.bottom() - br);
    if (br > 0)
        path.arcTo(QRectF(rect.right() - 2 * br, rect.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(rect.left() + bl, rect.bottom());
    if (bl > 0)
        path.arcTo(QRectF(rect.left(), rect.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(rect.left(), rect.top() + tl);
    if (tl > 0)
        path.arcTo(QRectF(rect.left(), rect.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

QGradientStops BoxDecoration::twoStops(QRgb first, QRgb second)
{
    return {{0.0, QColor::fromRgba(first)}, {1.0, QColor::fromRgba(second)}};
}

void BoxDecoration::paint(QPainter &painter, const QRectF &rect) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = roundedPath(rect, radii);
    if (!gradient.isEmpty()) {
        QLinearGradient linear = gradientDirection == Qt::Vertical ? QLinearGradient(rect.topLeft(), rect.bottomLeft())
                                                                   : QLinearGradient(rect.topLeft(), rect.topRight());
        linear.setStops(gradient);
        painter.fillPath(shape, linear);
    } else if (fill && fill->alpha() > 0) {
        painter.fillPath(shape, *fill);
    }
    if (!insetShadows.isEmpty()) {
        painter.setClipPath(shape, Qt::IntersectClip);
        for (const BoxShadow &shadow : insetShadows) {
            const QRectF inner =
                rect.adjusted(shadow.spread, shadow.spread, -shadow.spread, -shadow.spread).translated(shadow.offset);
            painter.fillPath(shape.subtracted(roundedPath(inner, radii)), shadow.color);
        }
        painter.setClipping(false);
    }
    if (border && border->alpha() > 0 && borderWidth > 0) {
        const double half = borderWidth / 2.0;
        painter.setPen(QPen(*border, borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(roundedPath(rect.adjusted(half, half, -half, -half), radii));
    }
    painter.restore();
}

void applyDropShadow(QWidget *widget, const QList<BoxShadow> &shadows)
{
    if (!widget || shadows.isEmpty())
        return;
    const BoxShadow *strongest = &shadows.first();
    for (const BoxShadow &shadow : shadows)
        if (shadow.color.alpha() * (shadow.blur + 1) > strongest->color.alpha() * (strongest->blur + 1))
            strongest = &shadow;
    auto *effect = new QGraphicsDropShadowEffect(widget);
    effect->setColor(strongest->color);
    effect->setOffset(strongest->offset);
    effect->setBlurRadius(strongest->blur + strongest->spread);
    widget->setGraphicsEffect(effect);
}
