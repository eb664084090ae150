#pragma once

#include "chart/src/core/chart_bounds.h"

#include <QRectF>
#include <QRgb>

#include <functional>
#include <optional>
#include <utility>

class QPainter;

// Which prices a profile's height spans: its own rows, or the pane's scale.
enum class PriceProfileHeightMode { fullChart, priceScale };

struct PriceProfileColors {
    QRgb upColor = 0xFF34CE81;
    QRgb downColor = 0xFFE02D2D;
};

// Where a price profile (volume or market) sits in its pane: the side it
// grows from, its width and the price scale it maps with.
class PriceProfilePane {
public:
    // The anchor lies 4 px inside the pane's right or left edge.
    PriceProfilePane(const QRectF &rect, double width, bool alignRight, double boundsMax, double boundsMin);

    using PriceToY = std::function<double(double)>;

    // Scaled to the snapshot's own rows (ascending bins) on a full-chart
    // profile, else to the pane's bounds.
    template <typename Snapshot>
    static PriceProfilePane forSnapshot(const Snapshot &snapshot, const QRectF &rect, double width, bool alignRight,
                                        PriceProfileHeightMode heightMode, const ChartBounds &bounds)
    {
        const bool full = heightMode == PriceProfileHeightMode::fullChart;
        return PriceProfilePane(rect, width, alignRight, full ? snapshot.bins.last().high : bounds.max,
                                full ? snapshot.bins.first().low : bounds.min);
    }

    double width() const { return m_width; }
    double anchorX() const { return m_anchorX; }
    double yForPrice(double price) const;

    // Fills the value area between two prices across the profile's width.
    void fillValueArea(QPainter &painter, double highPrice, double lowPrice, QRgb color) const;
    template <typename Snapshot>
    void fillValueArea(QPainter &painter, const Snapshot &snapshot, QRgb color) const
    {
        fillValueArea(painter, snapshot.bins.at(snapshot.valueAreaHighIndex).high,
                      snapshot.bins.at(snapshot.valueAreaLowIndex).low, color);
    }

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
