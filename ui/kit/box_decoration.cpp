#include "ui/kit/box_decoration.h"

#include <QGraphicsDropShadowEffect>
#include <QHashFunctions>
#include <QLinearGradient>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <array>
#include <unordered_map>

namespace {

// What an inset shadow's ring depends on: the box, its corners and the
// shadow's offset and spread, compared exactly (QRectF compares fuzzily).
using RingKey = std::array<double, 11>;

struct RingKeyHash {
    size_t operator()(const RingKey &key) const noexcept { return qHashRange(key.begin(), key.end()); }
};

// A path of the same elements sharing no data with `path`: a painted path
// keeps what it worked out for the paint engine in its data, so two threads
// never paint one path's data.
QPainterPath unsharedCopy(const QPainterPath &path)
{
    QPainterPath copy;
    copy.addPath(path);
    copy.setFillRule(path.fillRule());
    return copy;
}

// The box less the box shrunk by the shadow's spread and moved by its offset:
// a path subtraction, which costs far more than its fill. Kept for every
// thread, as the first frame's market switch is painted ahead on another one;
// bounded, as boxes come and go.
QPainterPath insetRing(const QPainterPath &shape, const QRectF &rect, const CornerRadii &radii, const BoxShadow &shadow)
{
    static QMutex lock;
    static std::unordered_map<RingKey, QPainterPath, RingKeyHash> rings;
    const RingKey key{rect.x(),          rect.y(),          rect.width(),      rect.height(),
                      radii.topLeft,     radii.topRight,    radii.bottomRight, radii.bottomLeft,
                      shadow.offset.x(), shadow.offset.y(), shadow.spread};
    {
        const QMutexLocker locked(&lock);
        if (const auto found = rings.find(key); found != rings.end())
            return unsharedCopy(found->second);
    }
    const QRectF inner =
        rect.adjusted(shadow.spread, shadow.spread, -shadow.spread, -shadow.spread).translated(shadow.offset);
    QPainterPath ring = shape.subtracted(BoxDecoration::roundedPath(inner, radii));
    const QMutexLocker locked(&lock);
    if (rings.size() >= 256)
        rings.clear();
    rings.emplace(key, unsharedCopy(ring));
    return ring;
}

} // namespace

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
        for (const BoxShadow &shadow : insetShadows)
            painter.fillPath(insetRing(shape, rect, radii, shadow), shadow.color);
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
