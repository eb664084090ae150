#include "chart/src/renderer/candle_renderers.h"

#include <QPainter>

namespace {

void strokeLine(QPainter &painter, QPen &pen, QRgb color, double width, QPointF from, QPointF to)
{
    pen.setColor(QColor::fromRgba(color));
    pen.setWidthF(width);
    pen.setStyle(Qt::SolidLine);
    painter.setPen(pen);
    painter.drawLine(from, to);
}

} // namespace

void BarsRenderer::drawKLine(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                             const ChartBounds &bounds, qint64 startIndex)
{
    if (bounds.max - bounds.min == 0)
        return;
    const double tick = 0.6 * barWidth() / 2;
    m_paint.setCapStyle(Qt::FlatCap);
    painter.setBrush(Qt::NoBrush);
    forEachBarInView(painter, rect, bounds, visibleBars, startIndex,
                     [&](const KLineEntity &bar, const BarColors &colors, double, double cx) {
                         const double yOpen = directY(rect, bounds, bar.open);
                         const double yClose = directY(rect, bounds, bar.close);
                         strokeLine(painter, m_paint, colors.body, 1, {cx, directY(rect, bounds, bar.high)},
                                    {cx, directY(rect, bounds, bar.low)});
                         painter.drawLine(QPointF(cx, yOpen), QPointF(cx - tick, yOpen));
                         painter.drawLine(QPointF(cx, yClose), QPointF(cx + tick, yClose));
                     });
}

void CandleRenderer::drawKLine(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                               const ChartBounds &bounds, qint64 startIndex)
{
    if (bounds.max - bounds.min == 0)
        return;
    m_paint.setCapStyle(Qt::FlatCap);
    const double bodyWidth = 0.6 * barWidth();
    forEachBarInView(painter, rect, bounds, visibleBars, startIndex,
                     [&](const KLineEntity &bar, const BarColors &colors, double x, double cx) {
                         strokeLine(painter, m_paint, colors.wick, 1, {cx, directY(rect, bounds, bar.high)},
                                    {cx, directY(rect, bounds, bar.low)});
                         const double yOpen = directY(rect, bounds, bar.open);
                         const double yClose = directY(rect, bounds, bar.close);
                         const double top = std::min(yOpen, yClose);
                         const double bottom = std::max(yOpen, yClose);
                         if (bottom > top)
                             strokeLine(painter, m_paint, colors.body, bodyWidth, {x, top}, {x, bottom});
                     });
}

void HollowCandleRenderer::drawKLine(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                                     const ChartBounds &bounds, qint64 startIndex)
{
    if (bounds.max - bounds.min == 0)
        return;
    m_paint.setCapStyle(Qt::FlatCap);
    const double half = 0.3 * barWidth();
    forEachBarInView(painter, rect, bounds, visibleBars, startIndex,
                     [&](const KLineEntity &bar, const BarColors &colors, double x, double cx) {
                         const double yOpen = directY(rect, bounds, bar.open);
                         const double yClose = directY(rect, bounds, bar.close);
                         const double top = std::min(yOpen, yClose);
                         const double bottom = std::max(yOpen, yClose);
                         strokeLine(painter, m_paint, colors.wick, 1, {cx, directY(rect, bounds, bar.high)}, {cx, top});
                         painter.drawLine(QPointF(cx, bottom), QPointF(cx, directY(rect, bounds, bar.low)));
                         const QRectF body(QPointF(x - half, top), QPointF(x + half, bottom));
                         if (isUp(bar)) {
                             m_paint.setColor(QColor::fromRgba(colors.border));
                             m_paint.setWidthF(1);
                             painter.setPen(m_paint);
                             painter.setBrush(Qt::NoBrush);
                             painter.drawRect(body);
                             return;
                         }
                         painter.fillRect(body, QColor::fromRgba(colors.body));
                         if (colors.hasOverrideBorder) {
                             QPen border(QColor::fromRgba(colors.border), 1);
                             painter.setPen(border);
                             painter.setBrush(Qt::NoBrush);
                             painter.drawRect(body);
                         }
                     });
    m_paint.setStyle(Qt::SolidLine);
}

void VolumeCandleRenderer::drawKLine(QPainter &painter, const QRectF &rect, std::span<const KLineEntity> visibleBars,
                                     const ChartBounds &bounds, qint64 startIndex)
{
    if (bounds.max - bounds.min == 0)
        return;
    double maxVolume = 0;
    for (const KLineEntity &bar : visibleBars)
        maxVolume = std::max(maxVolume, bar.volume);
    if (maxVolume == 0)
        return;
    const double width = barWidth();
    m_paint.setCapStyle(Qt::FlatCap);
    forEachBarInView(painter, rect, bounds, visibleBars, startIndex,
                     [&](const KLineEntity &bar, const BarColors &colors, double x, double cx) {
                         strokeLine(painter, m_paint, colors.wick, 1, {cx, directY(rect, bounds, bar.high)},
                                    {cx, directY(rect, bounds, bar.low)});
                         const double bodyWidth = bar.volume / maxVolume * (0.9 * width - 1) + 1;
                         const double yOpen = directY(rect, bounds, bar.open);
                         const double yClose = directY(rect, bounds, bar.close);
                         const QRectF body(QPointF(x - bodyWidth / 2, std::min(yOpen, yClose)),
                                           QPointF(x + bodyWidth / 2, std::max(yOpen, yClose)));
                         painter.fillRect(body, QColor::fromRgba(colors.body));
                     });
}
