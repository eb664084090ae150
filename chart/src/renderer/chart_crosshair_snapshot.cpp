#include "chart/src/renderer/chart_crosshair_snapshot.h"

#include <cmath>

namespace {

bool closeRect(const QRectF &a, const QRectF &b)
{
    return std::abs(a.top() - b.top()) <= 0.5 && std::abs(a.height() - b.height()) <= 0.5;
}

} // namespace

bool ChartCrosshairSnapshot::matches(size_t data, const QRectF &main, const QList<QRectF> &panes, size_t tradeLines,
                                     double width, double scroll) const
{
    if (data != dataSignature || tradeLines != tradeLineSignature)
        return false;
    if (!(std::abs(scroll - scrollOffset) <= 1e-6) || !(std::abs(width - barWidth) <= 1e-6))
        return false;
    if (!closeRect(main, mainRect) || panes.size() != paneRects.size())
        return false;
    for (qsizetype i = 0; i < panes.size(); ++i) {
        if (!closeRect(panes.at(i), paneRects.at(i)))
            return false;
    }
    return true;
}
