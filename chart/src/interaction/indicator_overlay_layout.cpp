#include "chart/src/interaction/indicator_overlay_layout.h"

#include "chart/src/core/chart_coordinate_mapper.h"
#include "chart/src/indicators/indicator_controller.h"

#include <algorithm>

IndicatorOverlayLayout IndicatorOverlayLayout::compute(const IndicatorController &indicators,
                                                       const ChartCoordinateMapper &mapper, double leftInset,
                                                       double chartWidth, double topInset)
{
    IndicatorOverlayLayout layout;
    const QList<IndicatorInstancePtr> main = indicators.mainIndicators();
    const QList<IndicatorInstancePtr> panes = indicators.paneIndicators();
    const QList<QRectF> &headers = mapper.paneHeaderRects();
    // The mapper may lay out more panes (for a strategy scene) than there
    // are indicators, or fewer.
    const int count = int(std::min(panes.size(), headers.size()));
    for (int i = 0; i < count; ++i) {
        if (panes.at(i)->maximized) {
            layout.maximizedPosition = i;
            break;
        }
    }
    const bool maximized = layout.maximizedPosition.has_value();

    if (!maximized && !main.isEmpty()) {
        layout.showMainBlock = true;
        layout.mainOrigin = QPointF(leftInset + 4, std::max(mapper.mainRect().top(), topInset));
        layout.mainMaxWidth = std::max(0.0, chartWidth - 8);
    }
    for (int i = 0; i < count; ++i) {
        if (maximized && i != *layout.maximizedPosition)
            continue;
        const QRectF &header = headers.at(i);
        double bottom = i + 1 < headers.size() ? headers.at(i + 1).top() : mapper.chartRect().bottom();
        if (!(bottom > header.top()))
            bottom = header.bottom();
        layout.paneHeaders.append(
            {i, panes.at(i), header, QRectF(leftInset, header.top(), chartWidth, bottom - header.top())});
    }
    if (!maximized) {
        QList<double> tops;
        for (int i = 0; i < count; ++i)
            tops.append(headers.at(i).top());
        for (int i = 0; i < count; ++i)
            layout.stripTops.append(stripTop(tops, i));
    }
    return layout;
}

double IndicatorOverlayLayout::stripTop(const QList<double> &tops, int i)
{
    const double lower = i > 0 ? (tops.at(i - 1) + tops.at(i)) / 2 : tops.at(0) - 8;
    const double upper = i + 1 == tops.size() ? tops.at(i) + 8 : (tops.at(i) + tops.at(i + 1)) / 2;
    const double high = std::min(std::max(upper - kStripHeight, lower), upper);
    return std::clamp(tops.at(i) - kStripHeight / 2, lower, std::max(lower, high));
}

int indicatorActiveIndex(int candleCount, std::optional<int> crosshairIndex)
{
    if (candleCount <= 0)
        return -1;
    return std::clamp(crosshairIndex.value_or(candleCount - 1), 0, candleCount - 1);
}

namespace {

bool withinPaneLimits(double height)
{
    return height >= IndicatorOverlayLayout::kMinPaneHeight && height <= IndicatorOverlayLayout::kMaxPaneHeight;
}

} // namespace

bool dragTopPaneStrip(IndicatorController &indicators, const IndicatorInstancePtr &firstPane, double mainHeight,
                      double dy)
{
    if (dy < 0 && mainHeight <= IndicatorOverlayLayout::kMinMainHeight)
        return false;
    if (!withinPaneLimits(firstPane->height - dy))
        return false;
    indicators.adjustPaneHeight(firstPane, -dy);
    return true;
}

bool dragBetweenPanes(IndicatorController &indicators, const IndicatorInstancePtr &upper,
                      const IndicatorInstancePtr &lower, double dy)
{
    if (!withinPaneLimits(upper->height + dy) || !withinPaneLimits(lower->height - dy))
        return false;
    indicators.adjustPaneHeight(upper, dy);
    indicators.adjustPaneHeight(lower, -dy);
    return true;
}
