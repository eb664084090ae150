#pragma once

#include <QRectF>
#include <QRgb>

#include <optional>
#include <utility>

class QPainter;

// Where a price profile (volume or market) sits in its pane: the side it
// grows from, its width and the price scale it maps with.
class PriceProfilePane {
public:
    // The anchor lies 4 px inside the pane's right or left edge.
    PriceProfilePane(const QRectF &rect, double width, bool alignRight, double boundsMax, double boundsMin);

    double width() const { return m_width; }
    double anchorX() const { return m_anchorX; }
    double yForPrice(double price) const;

    // Fills the value area between two prices across the profile's width.
    void fillValueArea(QPainter &painter, double highPrice, double lowPrice, QRgb color) const;

    // The pane's y span (top, bottom) of a price row whose edges map to yA
    // and yB, clamped into rect; none when the row lies wholly outside it.
    static std::optional<std::pair<double, double>> rowSpan(const QRectF &rect, double yA, double yB);

private:
    QRectF m_rect;
    double m_width;
    bool m_alignRight;
    double m_anchorX;
    double m_boundsMax;
    double m_boundsMin;
};
