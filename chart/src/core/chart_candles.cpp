#include "chart/src/core/chart_candles.h"

#include <algorithm>
#include <cstring>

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

void ChartCandles::follow(const KLineList &bars)
{
    // A list that still shares this storage is unchanged: its owner's edits detach it.
    if (bars.constData() == m_bars.constData() && bars.size() == m_bars.size())
        return;
    const qsizetype kept = m_bars.size() - 1;
    const bool tail = kept >= 0 && (bars.size() == m_bars.size() || bars.size() == m_bars.size() + 1)
                      && std::memcmp(bars.constData(), m_bars.constData(), size_t(kept) * sizeof(KLineEntity)) == 0;
    m_bars = bars;
    ++m_revision;
    if (!tail)
        m_replacedAt = m_revision;
}
