#include "chart/src/core/chart_candles.h"

#include <algorithm>

void ChartCandles::replaceAll(KLineList bars)
{
    m_bars = std::move(bars);
    m_replacedAt = ++m_revision;
}

void ChartCandles::append(const KLineEntity &bar)
{
    m_bars.append(bar);
    ++m_revision;
}

void ChartCandles::replaceLast(const KLineEntity &bar)
{
    if (m_bars.isEmpty())
        m_bars.append(bar);
    else
        m_bars.last() = bar;
    ++m_revision;
}

qsizetype ChartCandles::firstChangeSince(quint64 revision, qsizetype seenCount) const
{
    if (revision == m_revision && seenCount == m_bars.size())
        return m_bars.size();
    if (revision < m_replacedAt || revision > m_revision || seenCount > m_bars.size())
        return 0;
    // Since then bars were only appended or the last one replaced: nothing
    // before the last bar the reader saw has changed.
    return std::max<qsizetype>(0, seenCount - 1);
}
