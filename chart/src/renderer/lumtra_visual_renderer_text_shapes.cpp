// Text shapes of the scene renderer: markers, icon glyphs and their texts.

#include "chart/src/renderer/lumtra_visual_renderer.h"

#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/renderer/chart_icon_registry.h"
#include "chart/src/renderer/chart_text_painter.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

enum class Placement { none, above, below, left, right };

Placement placementOf(const std::optional<QString> &text)
{
    if (!text)
        return Placement::none;
    const QString value = text->trimmed().toLower();
    if (value == u"above")
        return Placement::above;
    if (value == u"below")
        return Placement::below;
    if (value == u"left")
        return Placement::left;
    if (value == u"right")
        return Placement::right;
    return Placement::none;
}

Placement vertical(const std::optional<QString> &text)
{
    const Placement p = placementOf(text);
    return p == Placement::above || p == Placement::below ? p : Placement::none;
}

double halfExtent(LumtraVisualTextShape shape, double s)
{
    const double g = std::max(4.0, s);
    switch (shape) {
    case LumtraVisualTextShape::icon:
        return std::max(8.0, 1.8 * s) * 0.5;
    case LumtraVisualTextShape::circle:
    case LumtraVisualTextShape::square:
        return 0.6 * g;
    case LumtraVisualTextShape::diamond:
        return 0.8 * g;
    case LumtraVisualTextShape::text:
        return std::max(4.0, 0.5 * s);
    default:
        return g;
    }
}

QPolygonF polygon(std::initializer_list<std::pair<double, double>> unitPoints, QPointF c, double g)
{
    QPolygonF result;
    for (const auto &[ux, uy] : unitPoints)
        result << QPointF(c.x() + ux * g, c.y() + uy * g);
    return result;
}

} // namespace

void LumtraVisualRenderer::paintTextShapeNode(QPainter &painter, const QRectF &rect,
                                              const LumtraVisualTextShapeNode &node) const
{
    const std::optional<ChartBounds> bounds = resolveEffectiveBounds(node.pane, !node.affectsBounds);
    if (!bounds)
        return;
    const double barWidth = m_f.chartController.barWidth();
    for (const LumtraVisualTextShapeItem &item : node.items) {
        const std::optional<qint64> index = resolve(item.anchor);
        if (!index || !indexVisible(*index))
            continue;
        double s = item.size;
        if (item.scaleWithBar && item.shape != LumtraVisualTextShape::text) {
            const double k = std::clamp(std::sqrt(std::max(1.0, std::max(1.0, barWidth) / 8)), 1.0, 2.5);
            s = std::max(1.0, item.size) * k;
        }
        const double ratio = item.scaleWithBar && item.size > 0 ? s / item.size : 1;
        const double valueY = valueToY(rect, *bounds, item.value);
        const QPointF centre(resolveTextShapeCenterX(*index, item, s),
                             resolveTextShapeCenterY(*bounds, *index, item, rect, ratio, valueY, s));
        paintShape(painter, item, centre, s, resolveInlineTextDirection(item));
    }
}

double LumtraVisualRenderer::resolveTextShapeCenterX(qint64 index, const LumtraVisualTextShapeItem &item,
                                                     double s) const
{
    const double centre = indexCenterX(index);
    const Placement placement = placementOf(item.barBodyHorizontalPlacement);
    if (placement != Placement::left && placement != Placement::right)
        return centre;
    const double c = std::max(0.5, 0.3 * m_f.chartController.barWidth());
    const double f = std::clamp(item.barBodyOutsideFraction, 0.0, 1.0);
    return placement == Placement::left ? centre - c + s * (0.5 - f) : centre + c - s * (0.5 - f);
}

double LumtraVisualRenderer::resolveTextShapeCenterY(const ChartBounds &bounds, qint64 index,
                                                     const LumtraVisualTextShapeItem &item, const QRectF &rect,
                                                     double ratio, double valueY, double s) const
{
    const bool inList = index >= 0 && index < m_f.bars.size();
    const Placement extrema = vertical(item.barExtremaPlacement);
    if (extrema != Placement::none && inList) {
        const KLineEntity &bar = m_f.bars.at(index);
        const double y = valueToY(rect, bounds, extrema == Placement::above ? bar.high : bar.low);
        return y + item.yOffsetPx * ratio;
    }
    const Placement body = vertical(item.barBodyPlacement);
    if (body == Placement::none || !inList)
        return valueY + item.yOffsetPx * ratio;
    const KLineEntity &bar = m_f.bars.at(index);
    const double yOpen = valueToY(rect, bounds, bar.open);
    const double yClose = valueToY(rect, bounds, bar.close);
    const double bodyTop = std::min(yOpen, yClose);
    const double bodyBottom = std::max(yOpen, yClose);
    if (item.shape == LumtraVisualTextShape::text) {
        const double gap = std::max(4.0, std::abs(item.yOffsetPx));
        const double half = std::max(4.0, 0.5 * s);
        return body == Placement::above ? bodyTop - half - gap : bodyBottom + half + gap;
    }
    const double m = halfExtent(item.shape, s);
    const double f = std::clamp(item.barBodyOutsideFraction, 0.0, 1.0);
    double y = body == Placement::above ? bodyTop + m * (1 - 2 * f) : bodyBottom - m * (1 - 2 * f);
    y += item.yOffsetPx * ratio;
    return body == Placement::above ? std::min(valueY, y) : std::max(valueY, y);
}

int LumtraVisualRenderer::resolveInlineTextDirection(const LumtraVisualTextShapeItem &item)
{
    if (item.shape == LumtraVisualTextShape::text)
        return 0;
    for (const auto &placement : {item.barExtremaPlacement, item.barBodyPlacement}) {
        const Placement p = vertical(placement);
        if (p != Placement::none)
            return p == Placement::above ? -1 : 1;
    }
    if (item.yOffsetPx < 0)
        return -1;
    if (item.yOffsetPx > 0)
        return 1;
    if (item.shape == LumtraVisualTextShape::labelUp)
        return -1;
    if (item.shape == LumtraVisualTextShape::labelDown)
        return 1;
    return 0;
}

void LumtraVisualRenderer::paintShape(QPainter &painter, const LumtraVisualTextShapeItem &item, QPointF c, double s,
                                      int direction) const
{
    const QColor fill = QColor::fromRgba(item.color);
    const bool outlined = item.borderColor && item.borderWidth > 0;
    const QPen outline = outlined ? QPen(QColor::fromRgba(*item.borderColor), strokeWidth(item.borderWidth))
                                  : QPen(Qt::NoPen);
    const double g = std::max(4.0, s);
    const auto drawBoth = [&](const auto &drawWith) {
        if (outlined) {
            painter.setPen(outline);
            painter.setBrush(Qt::NoBrush);
            drawWith();
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        drawWith();
    };
    const auto drawPolygon = [&](const QPolygonF &points) { drawBoth([&] { painter.drawPolygon(points); }); };

    switch (item.shape) {
    case LumtraVisualTextShape::circle:
        drawBoth([&] { painter.drawEllipse(c, 0.6 * g, 0.6 * g); });
        break;
    case LumtraVisualTextShape::square:
        drawBoth([&] { painter.drawRect(QRectF(c.x() - 0.6 * g, c.y() - 0.6 * g, 1.2 * g, 1.2 * g)); });
        break;
    case LumtraVisualTextShape::diamond:
        drawPolygon(polygon({{0, -0.8}, {0.8, 0}, {0, 0.8}, {-0.8, 0}}, c, g));
        break;
    case LumtraVisualTextShape::triangleUp:
        drawPolygon(polygon({{0, -1}, {0.9, 0.7}, {-0.9, 0.7}}, c, g));
        break;
    case LumtraVisualTextShape::triangleDown:
        drawPolygon(polygon({{0, 1}, {0.9, -0.7}, {-0.9, -0.7}}, c, g));
        break;
    case LumtraVisualTextShape::arrowUp:
    case LumtraVisualTextShape::labelUp:
        drawPolygon(
            polygon({{0, -1}, {0.85, 0.15}, {0.32, 0.15}, {0.32, 1}, {-0.32, 1}, {-0.32, 0.15}, {-0.85, 0.15}}, c, g));
        break;
    case LumtraVisualTextShape::arrowDown:
    case LumtraVisualTextShape::labelDown:
        drawPolygon(
            polygon({{0, 1}, {0.85, -0.15}, {0.32, -0.15}, {0.32, -1}, {-0.32, -1}, {-0.32, -0.15}, {-0.85, -0.15}}, c,
                    g));
        break;
    case LumtraVisualTextShape::flag: {
        const QRectF pole(QPointF(c.x() - 0.4 * g, c.y() - g), QPointF(c.x() - 0.25 * g, c.y() + g));
        const QPolygonF pennant = polygon({{-0.25, -0.9}, {0.9, -0.55}, {-0.25, -0.2}}, c, g);
        drawBoth([&] {
            painter.drawRect(pole);
            painter.drawPolygon(pennant);
        });
        break;
    }
    case LumtraVisualTextShape::icon:
        if (const std::optional<QString> glyph = item.iconName ? ChartIconRegistry::glyph(*item.iconName)
                                                               : std::nullopt) {
            ChartTextStyle style{item.color, std::max(8.0, 1.8 * s), 400, ChartIconRegistry::fontFamily()};
            const QSizeF size = m_text.measure(*glyph, style);
            const bool rotated = item.rotationRadians != 0 || std::isnan(item.rotationRadians);
            painter.save();
            QPointF topLeft = c - QPointF(size.width() / 2, size.height() / 2);
            if (rotated) {
                painter.translate(c);
                painter.rotate(item.rotationRadians * 180.0 / M_PI);
                topLeft = QPointF(-size.width() / 2, -size.height() / 2);
            }
            if (outlined) {
                ChartTextStyle stroke = style;
                stroke.outline = ChartTextStyle::Outline{*item.borderColor, strokeWidth(item.borderWidth)};
                m_text.draw(painter, topLeft, *glyph, stroke);
            }
            m_text.draw(painter, topLeft, *glyph, style);
            painter.restore();
        }
        break;
    case LumtraVisualTextShape::text:
        break;
    }

    if (!item.text || item.text->isEmpty())
        return;
    ChartTextStyle style = m_style.labelTextStyle;
    style.color = item.textColor.value_or(0xFFFFFFFF);
    style.fontSize = std::max(8.0, s);
    const QSizeF size = m_text.measure(*item.text, style);
    double centreY = c.y();
    if (direction != 0)
        centreY += direction * (halfExtent(item.shape, s) + 5 + size.height() / 2);
    m_text.draw(painter, {c.x() - size.width() / 2, centreY - size.height() / 2}, *item.text, style);
}
