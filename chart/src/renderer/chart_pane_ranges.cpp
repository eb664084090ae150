#include "chart/src/renderer/chart_pane_ranges.h"

#include <algorithm>

bool ChartPaneRanges::sameButTheNewest(const Frame &frame) const
{
    if (!m_kept || !frame.candles || m_candles.lock() != frame.candles)
        return false;
    const qsizetype count = frame.candles->bars().size();
    return count == m_barCount && count > 0 && frame.candles->firstChangeSince(m_revision, m_barCount) >= count - 1
           && frame.start == m_start && frame.end == m_end && frame.panes == m_panes;
}

QList<std::optional<ChartBounds>> ChartPaneRanges::held(const Frame &frame,
                                                        const QList<std::optional<ChartBounds>> &exact) const
{
    if (!sameButTheNewest(frame))
        return exact;
    QList<std::optional<ChartBounds>> result = exact;
    for (qsizetype i = 0; i < result.size() && i < m_ranges.size(); ++i) {
        const std::optional<ChartBounds> &kept = m_ranges.at(i);
        std::optional<ChartBounds> &range = result[i];
        if (kept && range)
            range = ChartBounds{std::max(range->max, kept->max), std::min(range->min, kept->min)};
    }
    return result;
}

void ChartPaneRanges::keep(const Frame &frame, const QList<std::optional<ChartBounds>> &drawn)
{
    m_kept = bool(frame.candles);
    m_candles = frame.candles;
    m_revision = frame.candles ? frame.candles->revision() : 0;
    m_barCount = frame.candles ? frame.candles->bars().size() : 0;
    m_start = frame.start;
    m_end = frame.end;
    m_panes = frame.panes;
    m_ranges = drawn;
}

void ChartPaneRanges::forget()
{
    m_kept = false;
    m_ranges.clear();
}
