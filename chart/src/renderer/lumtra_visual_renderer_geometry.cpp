// Levels, boxes, free lines and backgrounds of the scene renderer.

#include "chart/src/renderer/lumtra_visual_renderer.h"

#include "chart/src/renderer/chart_text_painter.h"

#include <QPainter>
#include <QPainterPath>

void LumtraVisualRenderer::paintLevelNode(QPainter &painter, const QRectF &rect,
                                          const LumtraVisualLevelNode &node) const
{
    const bool auxiliary = std::any_of(node.levels.begin(), node.levels.end(),
                                       [](const LumtraVisualLevelLine &level) { return !level.affectsBounds; });
    const std::optional<ChartBounds> bounds = resolveEffectiveBounds(node.pane, auxiliary);
    if (!bounds)
        return;
    for (const LumtraVisualLevelLine &level : node.levels) {
        const double y = valueToY(rect, *bounds, level.value);
        double left = rect.left();
        double right = rect.right();
        if (!level.fullWidth) {
            const std::optional<qint64> start = level.start ? resolve(*level.start) : std::nullopt;
            const std::optional<qint64> end = level.end ? resolve(*level.end) : std::nullopt;
            const qint64 s = start.value_or(m_f.visibleStart);
            const qint64 e = end.value_or(m_f.visibleEnd - 1);
            if (!spanVisible(s, e))
                continue;
            left = clampX(rect, spanLeft(std::min(s, e)));
            right = clampX(rect, spanRight(std::max(s, e)));
        }
        drawStrokeLine(painter, {left, y}, {right, y}, level.color, level.strokeStyle, level.lineWidth);
        if (level.label && !level.label->isEmpty()) {
            QColor background = QColor::fromRgba(level.color);
            background.setAlphaF(0.18f);
            paintLabel(painter, {right + 4, y - 6}, rect, background.rgba(), level.color, *level.label);
        }
    }
}

void LumtraVisualRenderer::paintLabel(QPainter &painter, QPointF origin, const QRectF &paneRect, QRgb backgroundColor,
                                      QRgb textColor, const QString &text) const
{
    ChartTextStyle style = m_style.labelTextStyle;
    style.color = textColor;
    const QSizeF size = m_text.measure(text, style);
    const double boxWidth = size.width() + 8;
    // A label that would run past the pane's right edge (every full-width
    // level) is pulled back inside it, so it stays readable.
    double left = origin.x();
    if (left + boxWidth > paneRect.right() - 4)
        left = std::max(paneRect.left(), paneRect.right() - 4 - boxWidth);
    QPainterPath box;
    box.addRoundedRect(QRectF(left, origin.y() - 2, boxWidth, size.height() + 4), 6, 6);
    painter.fillPath(box, QColor::fromRgba(backgroundColor));
    m_text.draw(painter, {left + 4, origin.y()}, text, style);
}

void LumtraVisualRenderer::paintBoxNode(QPainter &painter, const QRectF &rect, const LumtraVisualBoxNode &node) const
{
    const std::optional<ChartBounds> bounds = resolveEffectiveBounds(node.pane, !node.affectsBounds);
    if (!bounds)
        return;
    for (const LumtraVisualBoxItem &item : node.boxes) {
        const std::optional<qint64> a = resolve(item.left);
        const std::optional<qint64> b = resolve(item.right);
        if (!a || !b || !spanVisible(*a, *b))
            continue;
        // Edges far outside the pane are pulled to just outside it.
        const QRectF box =
            QRectF(QPointF(spanLeft(std::min(*a, *b)), valueToY(rect, *bounds, std::max(item.top, item.bottom))),
                   QPointF(spanRight(std::max(*a, *b)), valueToY(rect, *bounds, std::min(item.top, item.bottom))))
                .intersected(outside(rect));
        if (item.fillColor)
            painter.fillRect(box, QColor::fromRgba(*item.fillColor));
        drawStrokeRect(painter, box, item.borderColor, item.strokeStyle, item.borderWidth);
        if (item.text && !item.text->isEmpty()) {
            ChartTextStyle style = m_style.labelTextStyle;
            style.color = item.textColor.value_or(item.borderColor);
            const QSizeF size = m_text.measure(*item.text, style);
            m_text.draw(painter, box.center() - QPointF(size.width() / 2, size.height() / 2), *item.text, style);
        }
    }
}

void LumtraVisualRenderer::paintLineNode(QPainter &painter, const QRectF &rect, const LumtraVisualLineNode &node) const
{
    const std::optional<ChartBounds> bounds = resolveEffectiveBounds(node.pane, !node.affectsBounds);
    if (!bounds)
        return;
    for (const LumtraVisualLineSegment &segment : node.lines) {
        const std::optional<qint64> start = resolve(segment.start);
        const std::optional<qint64> end = resolve(segment.end);
        if (!start || !end || !spanVisible(*start, *end))
            continue;
        drawStrokeLine(painter, {indexCenterX(*start), valueToY(rect, *bounds, segment.startValue)},
                       {indexCenterX(*end), valueToY(rect, *bounds, segment.endValue)}, segment.color,
                       segment.strokeStyle, segment.lineWidth);
    }
}

void LumtraVisualRenderer::paintBackgroundNode(QPainter &painter, const QRectF &rect,
                                               const LumtraVisualBackgroundNode &node) const
{
    for (const LumtraVisualBackgroundSpan &span : node.spans) {
        if (span.fillPane) {
            painter.fillRect(rect, QColor::fromRgba(span.color));
            continue;
        }
        const std::optional<qint64> start = resolve(span.start);
        const std::optional<qint64> end = resolve(span.end);
        if (!start || !end || !spanVisible(*start, *end))
            continue;
        painter.fillRect(QRectF(QPointF(clampX(rect, spanLeft(std::min(*start, *end))), rect.top()),
                                QPointF(clampX(rect, spanRight(std::max(*start, *end))), rect.bottom())),
                         QColor::fromRgba(span.color));
    }
}
