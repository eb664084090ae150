#include "chart/src/indicators/price_profile_pane.h"

#include "chart/src/indicators/price_profile_grid.h"

#include <QPainter>

#include <algorithm>

PriceProfilePane::PriceProfilePane(const QRectF &rect, double width, bool alignRight, double boundsMax,
                                   double boundsMin)
    : m_rect(rect),
      m_width(width),
      m_alignRight(alignRight),
      m_anchorX(alignRight ? rect.right() - 4 : rect.left() + 4),
      m_boundsMax(boundsMax),
      m_boundsMin(boundsMin)
{
}

double PriceProfilePane::yForPrice(double price) const
{
    return PriceProfileGrid::yForPrice(m_rect, m_boundsMax, m_boundsMin, price);
}

void PriceProfilePane::fillValueArea(QPainter &painter, double highPrice, double lowPrice, QRgb color) const
{
    const double top = std::clamp(yForPrice(highPrice), m_rect.top(), m_rect.bottom());
    const double bottom = std::clamp(yForPrice(lowPrice), m_rect.top(), m_rect.bottom());
    const double left = m_alignRight ? m_anchorX - m_width : m_anchorX;
    painter.fillRect(QRectF(QPointF(left, top), QPointF(left + m_width, bottom)), QColor::fromRgba(color));
}

std::optional<std::pair<double, double>> PriceProfilePane::rowSpan(const QRectF &rect, double yA, double yB)
{
    const double rowTop = std::clamp(std::min(yA, yB), rect.top(), rect.bottom());
    const double rowBottom = std::clamp(std::max(yA, yB), rect.top(), rect.bottom());
    if (rowBottom <= rect.top() || rowTop >= rect.bottom())
        return std::nullopt;
    return std::pair{rowTop, rowBottom};
}
