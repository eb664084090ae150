#include "chart/src/utils/banded_paint.h"

#include <QPaintDevice>
#include <QPainter>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <tuple>

namespace {

// Points per piece: short enough to keep the rasterizer fast, long enough
// that the overlap drawn twice stays small.
constexpr qsizetype kPiecePoints = 16;
constexpr qsizetype kClippedPiecePoints = 2;
// Under a live tick's clip (several rectangles, or a strip of the current
// price's few rows), joined pieces stop at fewer points: a line lying along
// the price's rows across the plot is stroked run by run, and the
// rasterizer walks a run's whole outline again for every band of rows whose
// cells overflow its pool, which long runs do. A whole pane's repaint keeps
// the longer runs, which cost it less.
constexpr qsizetype kJoinedRunPointsUnderTickClip = 8;
constexpr int kThinClipRows = 24;
constexpr double kFar = 1e6;

// Whether a painter's clip is a live tick's: several rectangles, or a strip
// of a few rows.
bool isTickClip(const QRegion &clip)
{
    return clip.rectCount() > 1 || (!clip.isEmpty() && clip.boundingRect().height() < kThinClipRows);
}

// Device pixels per logical unit when the painter only scales (as for a
// device pixel ratio); otherwise pixel columns cannot be told apart and
// the series is drawn whole.
std::optional<double> pixelScale(const QPainter &painter)
{
    const QTransform &t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale || t.m11() != t.m22() || !(t.m11() > 0) || t.dx() != std::floor(t.dx()))
        return std::nullopt;
    return t.m11();
}

bool runsLeftToRight(const QPolygonF &points)
{
    for (qsizetype i = 1; i < points.size(); ++i) {
        if (!(points.at(i).x() >= points.at(i - 1).x()) || !std::isfinite(points.at(i).y()))
            return false;
    }
    return std::isfinite(points.first().x()) && std::isfinite(points.first().y()) && std::isfinite(points.last().x());
}

// The top and bottom of points first..last.
std::pair<double, double> spanOf(const QPolygonF &points, qsizetype first, qsizetype last)
{
    double top = points.at(first).y();
    double bottom = top;
    for (qsizetype i = first; i <= last; ++i) {
        top = std::min(top, points.at(i).y());
        bottom = std::max(bottom, points.at(i).y());
    }
    return {top, bottom};
}

// The stretch of points first..last that a stroke needs to paint `area`
// exactly: from the first segment coming within `reach` of it to the last
// one. The segments left out, with their joins and the shorter stroke's
// caps, lie more than a pen's reach outside `area`, so inside it the outline
// winds as before and every pixel is covered as by the whole stretch; the
// rasterizer, which walks the whole outline once per band of rows it
// covers, is spared the rest (a steep run crossing the current price's few
// rows spans many bands).
std::pair<qsizetype, qsizetype> pointsReaching(const QPolygonF &points, qsizetype first, qsizetype last,
                                               const QRect &area, double reach)
{
    const QRectF near = QRectF(area).adjusted(-reach, -reach, reach, reach);
    const auto reaches = [&](qsizetype i) {
        const QPointF a = points.at(i);
        const QPointF b = points.at(i + 1);
        return std::max(a.x(), b.x()) >= near.left() && std::min(a.x(), b.x()) <= near.right()
               && std::max(a.y(), b.y()) >= near.top() && std::min(a.y(), b.y()) <= near.bottom();
    };
    qsizetype from = first;
    while (from < last && !reaches(from))
        ++from;
    qsizetype to = last;
    while (to > from && !reaches(to - 1))
        --to;
    // Nothing reaching paints nothing there either way; a stretch whose ends
    // meet would be stroked as a closed outline.
    if (from >= to || points.at(from) == points.at(to))
        return {first, last};
    return {from, to};
}

// Points first..last of one of a band's lines, appended in order or reversed,
// for a piece filled within `rows` alone (when given): a line wholly above
// or below them has no edge in them, so it is appended as a flat edge just
// outside them instead. The piece's edges within those rows stay as they
// were, its sides included, and so do their pixels; the rasterizer sweeps
// only the rows between, not the band's whole height.
void appendBandEdge(QPolygonF &into, const QPolygonF &line, qsizetype first, qsizetype last, bool reversed,
                    const QRect *rows)
{
    if (rows) {
        const auto [top, bottom] = spanOf(line, first, last);
        const double above = rows->top() - 1;
        const double below = rows->top() + rows->height() + 1;
        if (bottom <= above || top >= below) {
            const double flat = bottom <= above ? above : below;
            into << QPointF(line.at(reversed ? last : first).x(), flat)
                 << QPointF(line.at(reversed ? first : last).x(), flat);
            return;
        }
    }
    if (reversed) {
        for (qsizetype i = last; i >= first; --i)
            into.append(line.at(i));
    } else {
        for (qsizetype i = first; i <= last; ++i)
            into.append(line.at(i));
    }
}

// Calls draw(first, last, part) for each piece with the painter clipped to the
// piece's pixel columns: first..last are the points reaching `reach` past
// them on both sides.
// `extent` gives the top and bottom of what points first..last draw (before `reach`).
// Under a live tick's clip on whole pixels, draw is also handed the bounds of
// the run's part of the clip, which it may draw for alone; else nullptr.
void forEachBand(QPainter &painter, const QPolygonF &points, double reach,
                 const std::function<void(qsizetype, qsizetype, const QRect *)> &draw,
                 const std::function<std::pair<double, double>(qsizetype, qsizetype)> &extent)
{
    const qsizetype n = points.size();
    const double scale = *pixelScale(painter);
    const double dx = painter.deviceTransform().dx();
    // A column edge in logical units at the device pixel edge left of x.
    const auto columnEdge = [&](double x) { return (std::floor(x * scale + dx) - dx) / scale; };
    // Pieces wholly outside the painter's clip (a live tick repaints one
    // column) are skipped: they would paint nothing.
    // Under a clip the pieces are shorter, so that fewer of them reach it.
    const QRegion clip = painter.hasClipping() ? painter.clipRegion() : QRegion();
    const bool clipped = painter.hasClipping();
    const qsizetype piece = clipped ? kClippedPiecePoints : kPiecePoints;
    // Neighbouring pieces that reach the clip are drawn as one, up to a
    // whole piece's length: each draw costs the rasterizer's set-up, and
    // the joined piece covers its columns exactly as its parts do.
    const bool tickClip = clipped && isTickClip(clip);
    const qsizetype joinedPoints = tickClip ? kJoinedRunPointsUnderTickClip : kPiecePoints;
    struct Run {
        double left;
        double right;
        qsizetype first;
        qsizetype last;
    };
    std::optional<Run> run;
    // On whole pixels a run is clipped to what the clip leaves of its
    // columns and of the rows its points reach: most often one rectangle,
    // which the rasterizer clips to far faster than to the whole clip's
    // spans, and the same pixels.
    const bool wholePixels = clipped && BandedPaint::onWholePixels(painter);
    const auto drawRun = [&] {
        if (!run)
            return;
        painter.save();
        std::optional<QRect> partBounds;
        if (wholePixels) {
            const auto [top, bottom] = extent(run->first, run->last);
            const QRegion part = clip.intersected(
                QRect(QPoint(int(std::max(run->left, -kFar / 2)), int(std::floor(top - reach)) - 1),
                      QPoint(int(std::min(run->right, kFar / 2)) - 1, int(std::ceil(bottom + reach)) + 1)));
            if (part.rectCount() == 1)
                painter.setClipRect(part.boundingRect(), Qt::ReplaceClip);
            else
                painter.setClipRegion(part, Qt::ReplaceClip);
            if (tickClip)
                partBounds = part.boundingRect();
        } else {
            painter.setClipRect(QRectF(run->left, -kFar, run->right - run->left, 2 * kFar), Qt::IntersectClip);
        }
        draw(run->first, run->last, partBounds ? &*partBounds : nullptr);
        painter.restore();
        run.reset();
    };
    qsizetype first = 0;
    for (qsizetype start = 0; start < n - 1; start += piece) {
        const qsizetype end = std::min(start + piece, n - 1);
        const double left = start == 0 ? -kFar : columnEdge(points.at(start).x());
        const double right = end == n - 1 ? kFar : columnEdge(points.at(end).x());
        if (!(right > left))
            continue;
        while (first > 0 && points.at(first).x() > left - reach)
            --first;
        while (first + 1 < n && points.at(first + 1).x() <= left - reach)
            ++first;
        qsizetype last = end;
        while (last + 1 < n && points.at(last).x() < right + reach)
            ++last;
        if (clipped) {
            const auto [top, bottom] = extent(first, last);
            const QRectF reached(QPointF(std::max(left, -kFar / 2), top - reach),
                                 QPointF(std::min(right, kFar / 2), bottom + reach));
            if (!clip.intersects(reached.toAlignedRect())) {
                drawRun();
                continue;
            }
        }
        if (run && run->right == left && last - run->first <= joinedPoints) {
            run->right = right;
            run->last = last;
            continue;
        }
        drawRun();
        run = Run{left, right, first, last};
    }
    drawRun();
}

} // namespace

bool BandedPaint::onWholePixels(const QPainter &painter)
{
    const QTransform &t = painter.deviceTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
}

void BandedPaint::strokePolyline(QPainter &painter, const QPolygonF &points)
{
    if (points.size() <= 2 * kPiecePoints || !pixelScale(painter) || !runsLeftToRight(points)) {
        painter.drawPolyline(points);
        return;
    }
    // A miter reaches at most miterLimit half-widths past its point; caps
    // and round joins less.
    const QPen pen = painter.pen();
    const double reach = std::max(1.0, pen.widthF()) * std::max(1.0, pen.miterLimit()) + 2;
    forEachBand(
        painter, points, reach,
        [&](qsizetype first, qsizetype last, const QRect *part) {
            if (part)
                std::tie(first, last) = pointsReaching(points, first, last, *part, reach);
            painter.drawPolyline(points.constData() + first, int(last - first + 1));
        },
        [&](qsizetype first, qsizetype last) { return spanOf(points, first, last); });
}

void BandedPaint::fillBand(QPainter &painter, const QPolygonF &upper, const QPolygonF &lower)
{
    const qsizetype n = upper.size();
    const auto whole = [&] {
        QPolygonF polygon(upper);
        for (auto it = lower.crbegin(); it != lower.crend(); ++it)
            polygon.append(*it);
        painter.drawPolygon(polygon);
    };
    // Pieces pay only under a clip that leaves most of the band out (a live
    // tick's, or one narrower than half the band); the band's two lines must
    // share their x positions, left to right.
    const bool small = painter.hasClipping() && [&] {
        const QRegion clip = painter.clipRegion();
        return isTickClip(clip) || clip.boundingRect().width() * 2 < upper.boundingRect().width();
    }();
    if (n <= 2 * kClippedPiecePoints || lower.size() != n || !small || !pixelScale(painter) || !runsLeftToRight(upper)
        || !runsLeftToRight(lower)
        || !std::equal(upper.cbegin(), upper.cend(), lower.cbegin(),
                       [](QPointF a, QPointF b) { return a.x() == b.x(); })) {
        whole();
        return;
    }
    // Anti-aliased edges reach one pixel past their points; a piece's
    // closing sides lie further out than that, beyond its columns.
    constexpr double reach = 2;
    QPolygonF piece;
    forEachBand(
        painter, upper, reach,
        [&](qsizetype first, qsizetype last, const QRect *part) {
            piece.clear();
            appendBandEdge(piece, upper, first, last, false, part);
            appendBandEdge(piece, lower, first, last, true, part);
            painter.drawPolygon(piece);
        },
        [&](qsizetype first, qsizetype last) {
            const auto [upperTop, upperBottom] = spanOf(upper, first, last);
            const auto [lowerTop, lowerBottom] = spanOf(lower, first, last);
            return std::pair{std::min(upperTop, lowerTop), std::max(upperBottom, lowerBottom)};
        });
}
