#include "chart/src/renderer/dashed_line.h"

#include <QHash>
#include <QPainter>

#include <algorithm>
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
    const QList<Span> spans = painter.hasClipping() ? clipSpans(painter, pen.widthF() + 2) : QList<Span>();
    if (!spans.isEmpty() && (spans.first().first > 0 || spans.last().second < length || spans.size() > 1))
        painter.drawPath(buildPath(length, dashLength, gapLength, spans));
    else if (!painter.hasClipping() || !spans.isEmpty())
        painter.drawPath(pathFor(length, dashLength, gapLength));
    painter.restore();
}

QList<DashedLine::Span> DashedLine::clipSpans(const QPainter &painter, double reach)
{
    // Along a level line the clip's own rectangles that reach it (a tick's
    // column and the price's tag beside the plot, not the plot between
    // them); along another, the clip's bounds.
    if (painter.transform().type() > QTransform::TxTranslate) {
        const QRectF clip = painter.clipBoundingRect();
        return clip.isEmpty() ? QList<Span>() : QList<Span>{{clip.left() - reach, clip.right() + reach}};
    }
    QList<Span> spans;
    for (const QRect &part : painter.clipRegion()) {
        if (part.top() - reach <= 0 && part.top() + part.height() + reach >= 0)
            spans.append({part.left() - reach, part.left() + part.width() + reach});
    }
    std::sort(spans.begin(), spans.end());
    QList<Span> joined;
    for (const Span &span : std::as_const(spans)) {
        if (!joined.isEmpty() && span.first <= joined.last().second)
            joined.last().second = std::max(joined.last().second, span.second);
        else
            joined.append(span);
    }
    return joined;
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
    return buildPath(length, dash, gap, QList<Span>{{from, to}});
}

QPainterPath DashedLine::buildPath(double length, double dash, double gap, const QList<Span> &spans)
{
    QPainterPath path;
    // Every caller passes a positive dash and gap; anything else would never end.
    if (!(dash > 0) || !(gap > 0) || !std::isfinite(length) || spans.isEmpty())
        return path;
    // The dashes are placed from the start either way: the same sums give the same places.
    qsizetype span = 0;
    for (double p = 0; p < length && p <= spans.last().second; p += std::min(dash, length - p) + gap) {
        const double segment = std::min(dash, length - p);
        while (span < spans.size() && spans.at(span).second < p)
            ++span;
        if (span == spans.size())
            break;
        if (p + segment < spans.at(span).first)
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
