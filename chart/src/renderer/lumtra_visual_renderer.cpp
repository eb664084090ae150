#include "chart/src/renderer/lumtra_visual_renderer.h"

#include "chart/src/core/chart_coordinate_mapper.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/utils/banded_paint.h"
#include "chart/src/visuals/lumtra_visual_controller.h"
#include "chart/src/visuals/scene_json_reader.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

QColor withAlpha(QRgb color, double alpha)
{
    QColor result = QColor::fromRgba(color);
    result.setAlphaF(float(alpha));
    return result;
}

// Keeps only the last showLast records when 0 < showLast < count.
template <class Record>
void applyShowLast(QList<Record> &records, const std::optional<qint64> &showLast)
{
    if (showLast && *showLast > 0 && *showLast < records.size())
        records.remove(0, records.size() - *showLast);
}

} // namespace

std::optional<std::pair<double, double>> LumtraVisualRenderer::clipSegment(QPointF from, QPointF to, const QRectF &rect)
{
    if (!std::isfinite(from.x()) || !std::isfinite(from.y()) || !std::isfinite(to.x()) || !std::isfinite(to.y())
        || !rect.isValid())
        return std::nullopt;
    // Liang-Barsky: narrow [t0, t1] against each of the four edges.
    double t0 = 0;
    double t1 = 1;
    const double dx = to.x() - from.x();
    const double dy = to.y() - from.y();
    const std::pair<double, double> edges[] = {{-dx, from.x() - rect.left()},
                                               {dx, rect.right() - from.x()},
                                               {-dy, from.y() - rect.top()},
                                               {dy, rect.bottom() - from.y()}};
    for (const auto &[p, q] : edges) {
        if (p == 0) {
            if (q < 0)
                return std::nullopt;
            continue;
        }
        const double t = q / p;
        if (p < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return std::nullopt;
    }
    return std::pair{t0, t1};
}

QRectF LumtraVisualRenderer::outside(const QRectF &rect)
{
    // Far enough out that no border or cap of a clamped shape shows.
    constexpr double kOutside = 64;
    return rect.adjusted(-kOutside, -kOutside, kOutside, kOutside);
}

double LumtraVisualRenderer::clampX(const QRectF &rect, double x)
{
    const QRectF bounds = outside(rect);
    return std::isnan(x) ? x : std::clamp(x, bounds.left(), bounds.right());
}

LumtraVisualRenderer::LumtraVisualRenderer(Frame frame, ChartTextPainter &textPainter)
    : m_f(std::move(frame)), m_style(LumtraVisualStyle::standard()), m_text(textPainter)
{
}

void LumtraVisualRenderer::paintLayer(QPainter &painter, LumtraVisualRenderLayer layer) const
{
    for (const LumtraVisualNodePtr &node : m_f.visualController.sortedVisibleNodes(layer)) {
        if (node->kind() != LumtraVisualNodeKind::table)
            paintNode(painter, *node);
    }
}

void LumtraVisualRenderer::paintNode(QPainter &painter, const LumtraVisualNode &node) const
{
    const std::optional<QRectF> paneRect = resolveRect(node.pane);
    // A NaN width or height does not stop the node; only a non-positive one does.
    if (!paneRect || paneRect->width() <= 0 || paneRect->height() <= 0)
        return;
    QRectF rect = *paneRect;
    const bool background = node.kind() == LumtraVisualNodeKind::background;
    if (background && node.pane.kind == LumtraVisualPaneKind::main && rect.top() > 0)
        rect.setTop(0);

    painter.save();
    struct Restore {
        QPainter &painter;
        ~Restore() { painter.restore(); }
    } restore{painter};
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    switch (node.kind()) {
    case LumtraVisualNodeKind::plot:
        paintPlotNode(painter, rect, *visualNodeAs<LumtraVisualPlotNode>(node));
        break;
    case LumtraVisualNodeKind::fill:
        paintFillNode(painter, rect, *visualNodeAs<LumtraVisualFillNode>(node));
        break;
    case LumtraVisualNodeKind::level:
        paintLevelNode(painter, rect, *visualNodeAs<LumtraVisualLevelNode>(node));
        break;
    case LumtraVisualNodeKind::box:
        paintBoxNode(painter, rect, *visualNodeAs<LumtraVisualBoxNode>(node));
        break;
    case LumtraVisualNodeKind::line:
        paintLineNode(painter, rect, *visualNodeAs<LumtraVisualLineNode>(node));
        break;
    case LumtraVisualNodeKind::background:
        paintBackgroundNode(painter, rect, *visualNodeAs<LumtraVisualBackgroundNode>(node));
        break;
    case LumtraVisualNodeKind::textShape:
        paintTextShapeNode(painter, rect, *visualNodeAs<LumtraVisualTextShapeNode>(node));
        break;
    case LumtraVisualNodeKind::barColor:
    case LumtraVisualNodeKind::table:
        break;
    }
}

std::optional<QRectF> LumtraVisualRenderer::resolveRect(const LumtraVisualPaneTarget &pane) const
{
    switch (pane.kind) {
    case LumtraVisualPaneKind::chart:
        return QRectF(0, 0, m_f.mapper.chartContentWidth(), m_f.mapper.chartContentHeight());
    case LumtraVisualPaneKind::main:
        return m_f.mainPaneRect;
    case LumtraVisualPaneKind::volume:
        return m_f.volumePaneRect;
    case LumtraVisualPaneKind::indicator:
        if (pane.indicatorIndex && *pane.indicatorIndex >= 0 && *pane.indicatorIndex < m_f.indicatorPaneRects.size())
            return m_f.indicatorPaneRects.at(*pane.indicatorIndex);
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ChartBounds> LumtraVisualRenderer::resolveBounds(const LumtraVisualPaneTarget &pane) const
{
    switch (pane.kind) {
    case LumtraVisualPaneKind::chart:
        return std::nullopt;
    case LumtraVisualPaneKind::main:
        return m_f.mainPaneBounds;
    case LumtraVisualPaneKind::volume:
        if (m_f.volumePaneMax && !(*m_f.volumePaneMax <= 0))
            return ChartBounds{*m_f.volumePaneMax, 0};
        return std::nullopt;
    case LumtraVisualPaneKind::indicator:
        if (pane.indicatorIndex && *pane.indicatorIndex >= 0 && *pane.indicatorIndex < m_f.indicatorPaneBounds.size()
            && m_f.indicatorPaneBounds.at(*pane.indicatorIndex))
            return m_f.indicatorPaneBounds.at(*pane.indicatorIndex);
        return m_f.visualController.boundsForVisibleRange(m_f.bars, m_f.visibleStart, m_f.visibleEnd, pane);
    }
    return std::nullopt;
}

std::optional<ChartBounds> LumtraVisualRenderer::resolveEffectiveBounds(const LumtraVisualPaneTarget &pane,
                                                                        bool includeAuxiliary) const
{
    const std::optional<ChartBounds> base = resolveBounds(pane);
    if (!includeAuxiliary || pane.kind != LumtraVisualPaneKind::main)
        return base;
    const std::optional<ChartBounds> auxiliary = m_f.visualController.auxiliaryBoundsForPane(m_f.bars, m_f.visibleStart,
                                                                                             m_f.visibleEnd, pane);
    if (!auxiliary)
        return base;
    if (!base)
        return auxiliary;
    const double lo = std::max(base->min, auxiliary->min);
    const double hi = std::min(base->max, auxiliary->max);
    // Overlapping ranges share the candles' scale; a range wholly above or
    // below them gets its own (so does anything not a number).
    return lo <= hi ? base : auxiliary;
}

double LumtraVisualRenderer::valueToY(const QRectF &rect, const ChartBounds &bounds, double value)
{
    double range = bounds.max - bounds.min;
    if (std::abs(range) < 1e-9)
        range = 1e-9;
    return rect.top() + (bounds.max - value) / range * (rect.bottom() - rect.top());
}

double LumtraVisualRenderer::indexCenterX(qint64 index) const
{
    return (double(index) - m_f.chartController.scrollOffset() + 0.5) * m_f.chartController.barWidth();
}

double LumtraVisualRenderer::spanLeft(qint64 lo) const
{
    return (double(lo) - m_f.chartController.scrollOffset()) * m_f.chartController.barWidth();
}

double LumtraVisualRenderer::spanRight(qint64 hi) const
{
    return (double(hi) - m_f.chartController.scrollOffset() + 1) * m_f.chartController.barWidth();
}

bool LumtraVisualRenderer::indexVisible(qint64 index) const
{
    return index >= m_f.visibleStart && index < m_f.visibleEnd;
}

bool LumtraVisualRenderer::spanVisible(qint64 a, qint64 b) const
{
    return !(std::max(a, b) < m_f.visibleStart || std::min(a, b) >= m_f.visibleEnd);
}

std::optional<qint64> LumtraVisualRenderer::resolve(const LumtraVisualAnchor &anchor) const
{
    return anchor.resolveIndex(m_f.bars);
}

double LumtraVisualRenderer::strokeWidth(double width)
{
    return std::isfinite(width) ? std::clamp(width, 0.0, SceneJsonReader::kMaxLineWidth) : 1.0;
}

void LumtraVisualRenderer::drawStrokeLine(QPainter &painter, QPointF from, QPointF to, QRgb color,
                                          LumtraVisualStrokeStyle strokeStyle, double width)
{
    width = strokeWidth(width);
    // Only the part inside the clip (the node's pane) is stroked or dashed,
    // so a line anchored far beyond the data costs what a short one does.
    const double margin = width + 2;
    const QRectF clip = painter.hasClipping() ? painter.clipBoundingRect()
                                              : painter.transform().inverted().mapRect(QRectF(painter.viewport()));
    const QRectF visible = clip.adjusted(-margin, -margin, margin, margin);
    const std::optional<std::pair<double, double>> part = clipSegment(from, to, visible);
    if (!part)
        return;
    const QPointF d = to - from;
    painter.setPen(QPen(QColor::fromRgba(color), width, Qt::SolidLine, Qt::SquareCap));
    if (strokeStyle == LumtraVisualStrokeStyle::solid) {
        painter.drawLine(from + d * part->first, from + d * part->second);
        return;
    }
    const double dash = strokeStyle == LumtraVisualStrokeStyle::dashed ? 5 : 1.5;
    const double gap = strokeStyle == LumtraVisualStrokeStyle::dashed ? 5 : 4;
    const double length = std::hypot(d.x(), d.y());
    if (!(length > 0.001))
        return;
    const QPointF u = d / length;
    // Dashes keep their phase from the line's own start, so they do not crawl
    // while the view scrolls.
    const double end = length * part->second;
    for (double s = std::floor(length * part->first / (dash + gap)) * (dash + gap); s < end; s += dash + gap)
        painter.drawLine(from + u * s, from + u * std::min(s + dash, length));
}

void LumtraVisualRenderer::drawStrokeRect(QPainter &painter, const QRectF &rect, QRgb color,
                                          LumtraVisualStrokeStyle strokeStyle, double width)
{
    width = strokeWidth(width);
    if (strokeStyle == LumtraVisualStrokeStyle::solid) {
        painter.setPen(QPen(QColor::fromRgba(color), width));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect);
        return;
    }
    drawStrokeLine(painter, rect.topLeft(), rect.topRight(), color, strokeStyle, width);
    drawStrokeLine(painter, rect.topRight(), rect.bottomRight(), color, strokeStyle, width);
    drawStrokeLine(painter, rect.bottomRight(), rect.bottomLeft(), color, strokeStyle, width);
    drawStrokeLine(painter, rect.bottomLeft(), rect.topLeft(), color, strokeStyle, width);
}

void LumtraVisualRenderer::paintPlotNode(QPainter &painter, const QRectF &rect, const LumtraVisualPlotNode &node) const
{
    const std::optional<ChartBounds> bounds = resolveBounds(node.pane);
    if (!bounds)
        return;
    QList<PlotRecord> records;
    for (const LumtraVisualValuePoint &point : node.points) {
        const std::optional<qint64> index = resolve(point.anchor);
        if (!index || !indexVisible(*index))
            continue;
        records.append(
            {point.color.value_or(node.color), *index, indexCenterX(*index), valueToY(rect, *bounds, point.value)});
    }
    if (records.isEmpty())
        return;
    applyShowLast(records, node.showLast);

    const double width = strokeWidth(node.lineWidth);
    const double baseY = valueToY(rect, *bounds, node.histBase);
    const double barWidth = m_f.chartController.barWidth();
    const auto bars = [&](double halfWidth) {
        for (const PlotRecord &record : records) {
            painter.fillRect(QRectF(QPointF(record.x - halfWidth * barWidth, std::min(record.y, baseY)),
                                    QPointF(record.x + halfWidth * barWidth, std::max(record.y, baseY))),
                             QColor::fromRgba(record.color));
        }
    };
    switch (node.style) {
    case LumtraVisualPlotStyle::line:
        drawLinePlot(painter, false, records, false, width);
        break;
    case LumtraVisualPlotStyle::lineBreak:
        drawLinePlot(painter, true, records, false, width);
        break;
    case LumtraVisualPlotStyle::stepLine:
        drawLinePlot(painter, false, records, true, width);
        break;
    case LumtraVisualPlotStyle::area:
        if (records.size() >= 2) {
            QPainterPath line;
            line.moveTo(records.first().x, records.first().y);
            for (qsizetype i = 1; i < records.size(); ++i)
                line.lineTo(records.at(i).x, records.at(i).y);
            QPainterPath fill;
            fill.moveTo(records.first().x, baseY);
            for (const PlotRecord &record : records)
                fill.lineTo(record.x, record.y);
            fill.lineTo(records.last().x, baseY);
            fill.closeSubpath();
            painter.fillPath(fill, withAlpha(node.color, 0.18));
            painter.setPen(QPen(QColor::fromRgba(node.color), width, Qt::SolidLine, Qt::FlatCap));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(line);
        }
        break;
    case LumtraVisualPlotStyle::columns:
        bars(0.4);
        break;
    case LumtraVisualPlotStyle::histogram:
        bars(0.29);
        break;
    case LumtraVisualPlotStyle::circles: {
        const double radius = std::max(2.0, width * 1.5);
        painter.setPen(Qt::NoPen);
        for (const PlotRecord &record : records) {
            painter.setBrush(QColor::fromRgba(record.color));
            painter.drawEllipse(QPointF(record.x, record.y), radius, radius);
        }
        break;
    }
    case LumtraVisualPlotStyle::cross: {
        const double d = std::max(2.5, 2 * width);
        for (const PlotRecord &record : records) {
            painter.setPen(QPen(QColor::fromRgba(record.color), std::max(1.0, width), Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(record.x - d, record.y - d), QPointF(record.x + d, record.y + d));
            painter.drawLine(QPointF(record.x - d, record.y + d), QPointF(record.x + d, record.y - d));
        }
        break;
    }
    }
    if (node.trackPrice) {
        const PlotRecord &last = records.last();
        QColor color = withAlpha(last.color, 0.72);
        drawStrokeLine(painter, {rect.left(), last.y}, {rect.right(), last.y}, color.rgba(),
                       LumtraVisualStrokeStyle::dashed, std::max(1.0, width));
    }
}

void LumtraVisualRenderer::drawLinePlot(QPainter &painter, bool breakOnGaps, const QList<PlotRecord> &records,
                                        bool stepped, double width)
{
    if (records.size() == 1) {
        const double radius = std::max(1.8, width * 1.35);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(records.first().color));
        painter.drawEllipse(QPointF(records.first().x, records.first().y), radius, radius);
        return;
    }
    std::optional<QPainterPath> path;
    std::optional<QRgb> color;
    const auto flushPath = [&] {
        if (path && color) {
            painter.setPen(QPen(QColor::fromRgba(*color), width, Qt::SolidLine, Qt::RoundCap));
            painter.setBrush(Qt::NoBrush);
            for (const QPolygonF &run : path->toSubpathPolygons())
                BandedPaint::strokePolyline(painter, run);
        }
        path.reset();
    };
    for (qsizetype i = 1; i < records.size(); ++i) {
        const PlotRecord &prev = records.at(i - 1);
        const PlotRecord &cur = records.at(i);
        if (breakOnGaps && cur.index - prev.index > 1) {
            flushPath();
            continue;
        }
        if (!path || cur.color != *color) {
            flushPath();
            path.emplace();
            path->moveTo(prev.x, prev.y);
            color = cur.color;
        }
        if (stepped)
            path->lineTo(cur.x, prev.y);
        path->lineTo(cur.x, cur.y);
    }
    flushPath();
}

void LumtraVisualRenderer::paintFillNode(QPainter &painter, const QRectF &rect, const LumtraVisualFillNode &node) const
{
    const std::optional<ChartBounds> bounds = resolveEffectiveBounds(node.pane, !node.affectsBounds);
    if (!bounds)
        return;
    QList<FillRecord> records;
    for (const LumtraVisualFillPoint &point : node.points) {
        const std::optional<qint64> index = resolve(point.anchor);
        if (!index || !indexVisible(*index))
            continue;
        records.append(
            {*index, valueToY(rect, *bounds, point.lower), valueToY(rect, *bounds, point.upper), indexCenterX(*index)});
    }
    if (records.isEmpty())
        return;
    const QColor color = QColor::fromRgba(node.color);
    if (node.fullWidth) {
        const FillRecord &last = records.last();
        painter.fillRect(QRectF(QPointF(rect.left(), std::min(last.upperY, last.lowerY)),
                                QPointF(rect.right(), std::max(last.upperY, last.lowerY))),
                         color);
        return;
    }
    applyShowLast(records, node.showLast);
    if (node.fillGaps) {
        drawFillSegment(painter, records, color);
        return;
    }
    QList<FillRecord> run;
    for (const FillRecord &record : records) {
        if (!run.isEmpty() && record.index - run.last().index > 1) {
            drawFillSegment(painter, run, color);
            run.clear();
        }
        run.append(record);
    }
    drawFillSegment(painter, run, color);
}

void LumtraVisualRenderer::drawFillSegment(QPainter &painter, const QList<FillRecord> &records, const QColor &color)
{
    if (records.size() < 2)
        return;
    QPainterPath path;
    path.moveTo(records.first().x, records.first().upperY);
    for (qsizetype i = 1; i < records.size(); ++i)
        path.lineTo(records.at(i).x, records.at(i).upperY);
    for (qsizetype i = records.size() - 1; i >= 0; --i)
        path.lineTo(records.at(i).x, records.at(i).lowerY);
    path.closeSubpath();
    painter.fillPath(path, color);
}
