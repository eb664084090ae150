#include "chart/src/renderer/dashed_line.h"

#include <QHash>
#include <QPainter>

#include <cmath>

namespace {

struct DashKey {
    qint64 lengthTenths;
    qint64 dashTenths;
    qint64 gapTenths;
    friend bool operator==(const DashKey &, const DashKey &) = default;
};

size_t qHash(const DashKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.lengthTenths, key.dashTenths, key.gapTenths);
}

qint64 tenths(double value)
{
    return std::llround(value * 10); // halves away from zero
}

QHash<DashKey, QPainterPath> &cache()
{
    static QHash<DashKey, QPainterPath> paths;
    return paths;
}

} // namespace

void DashedLine::draw(QPainter &painter, QPointF from, QPointF to, const QPen &pen, double dashLength, double gapLength)
{
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    if (!std::isfinite(length) || length <= 0)
        return;
    painter.save();
    painter.translate(from);
    painter.rotate(std::atan2(d.y(), d.x()) * 180.0 / M_PI);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Under a clip that leaves out part of the line (a live tick's part of
    // the chart), only the dashes that reach it: each dash is stroked on its
    // own, so those keep their pixels, and the others would draw none.
    const QRectF clip = painter.hasClipping() ? painter.clipBoundingRect() : QRectF();
    const double reach = pen.widthF() + 2;
    if (!clip.isEmpty() && (clip.left() - reach > 0 || clip.right() + reach < length))
        painter.drawPath(buildPath(length, dashLength, gapLength, clip.left() - reach, clip.right() + reach));
    else
        painter.drawPath(pathFor(length, dashLength, gapLength));
    painter.restore();
}

void DashedLine::appendDashes(QList<QLineF> &out, QPointF from, QPointF to, double dashLength, double gapLength)
{
    const QPointF d = to - from;
    const double length = std::hypot(d.x(), d.y());
    if (!std::isfinite(length) || length <= 0 || !(dashLength > 0) || !(gapLength > 0))
        return;
    const QPointF unit = d / length;
    for (double p = 0; p < length; p += std::min(dashLength, length - p) + gapLength)
        out.append(QLineF(from + unit * p, from + unit * (p + std::min(dashLength, length - p))));
}

QPainterPath DashedLine::pathFor(double length, double dash, double gap)
{
    if (!(length > 0))
        return {};
    const DashKey key{tenths(length), tenths(dash), tenths(gap)};
    auto &paths = cache();
    auto it = paths.find(key);
    if (it == paths.end())
        it = paths.insert(key, buildPath(length, dash, gap));
    return *it;
}

QPainterPath DashedLine::buildPath(double length, double dash, double gap, double from, double to)
{
    QPainterPath path;
    // Every caller passes a positive dash and gap; anything else would never end.
    if (!(dash > 0) || !(gap > 0) || !std::isfinite(length))
        return path;
    // The dashes are placed from the start either way: the same sums give the same places.
    for (double p = 0; p < length && p <= to; p += std::min(dash, length - p) + gap) {
        const double segment = std::min(dash, length - p);
        if (p + segment < from)
            continue;
        path.moveTo(p, 0);
        path.lineTo(p + segment, 0);
    }
    return path;
}

qsizetype DashedLine::cacheSize()
{
    return cache().size();
}
