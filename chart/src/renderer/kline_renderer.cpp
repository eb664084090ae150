#include "chart/src/renderer/kline_renderer.h"

#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/kline_style/lumtra_chart_style.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

KLineRenderer::KLineRenderer(QPen &paint, const LumtraChartStyle &style, const LumtraChartController &controller,
                             double chartWidth, BarStyleResolver barStyleResolver)
    : m_paint(paint),
      m_style(style),
      m_controller(controller),
      m_chartWidth(chartWidth),
      m_barStyleResolver(std::move(barStyleResolver))
{
}

double KLineRenderer::barWidth() const
{
    return m_controller.barWidth();
}

double KLineRenderer::barCenterX(qint64 startIndex, qsizetype i) const
{
    return (double(startIndex + i) - m_controller.scrollOffset() + 0.5) * m_controller.barWidth();
}

double KLineRenderer::directY(const QRectF &rect, const ChartBounds &bounds, double price)
{
    const double range = bounds.max - bounds.min;
    return rect.top() + rect.height() * (1 - (price - bounds.min) / range);
}

double KLineRenderer::priceToY(const QRectF &rect, const ChartBounds &bounds, double price)
{
    const double y = directY(rect, bounds, price);
    if (!std::isfinite(y))
        return rect.center().y();
    return std::clamp(y, rect.top(), rect.bottom());
}

BarColors KLineRenderer::resolveColors(qint64 index, const KLineEntity &bar) const
{
    const bool up = isUp(bar);
    const QRgb theme = up ? m_style.upColor() : m_style.downColor();
    std::optional<LumtraVisualBarStyle> override;
    if (m_barStyleResolver)
        override = m_barStyleResolver(index, bar);
    if (!override)
        return {theme, theme, theme, false};
    switch (override->colorMode) {
    case LumtraVisualBarColorMode::theme:
        return {theme, theme, theme, false};
    case LumtraVisualBarColorMode::trend: {
        const QRgb body = up ? override->upColor.value_or(m_style.upColor())
                             : override->downColor.value_or(m_style.downColor());
        return {body, body, body, false};
    }
    case LumtraVisualBarColorMode::single:
        break;
    }
    const QRgb body = override->bodyColor.value_or(theme);
    return {body, override->wickColor.value_or(body), override->borderColor.value_or(body),
            override->borderColor.has_value()};
}

double KLineRenderer::crispX(const QPainter &painter, double x)
{
    const QPaintDevice *device = painter.device();
    const double ratio = device ? device->devicePixelRatioF() : 1.0;
    if (!painter.transform().isIdentity() || !std::isfinite(x))
        return x;
    return (std::floor(x * ratio) + 0.5) / ratio;
}

std::optional<QRegion> KLineRenderer::clipOf(const QPainter &painter)
{
    if (!painter.hasClipping())
        return std::nullopt;
    return painter.clipRegion();
}

bool KLineRenderer::missesClip(const QRegion &clip, const QRectF &rect, const ChartBounds &bounds,
                               const KLineEntity &bar, double x) const
{
    const double top = directY(rect, bounds, std::max({bar.high, bar.low, bar.open, bar.close}));
    const double bottom = directY(rect, bounds, std::min({bar.high, bar.low, bar.open, bar.close}));
    if (!std::isfinite(top) || !std::isfinite(bottom))
        return false;
    // Pens of a pixel and whole-pixel placing reach a little further.
    constexpr double kReach = 2;
    const double half = barWidth() / 2 + kReach;
    return !clip.intersects(
        QRectF(QPointF(x - half, top - kReach), QPointF(x + half, bottom + kReach)).toAlignedRect());
}
