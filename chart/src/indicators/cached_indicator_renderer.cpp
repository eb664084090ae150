#include "chart/src/indicators/cached_indicator_renderer.h"

#include <cstring>

namespace {

static_assert(sizeof(KLineEntity) == 6 * 8, "candles are compared bytewise");

bool sameCandles(const KLineEntity *a, const KLineEntity *b, size_t count)
{
    return a == b || count == 0 || std::memcmp(a, b, count * sizeof(KLineEntity)) == 0;
}

} // namespace

void CachedIndicatorRenderer::updateData(const KLineList &bars)
{
    m_bars = bars;
    m_hasBars = true;
    ensureCache();
}

bool CachedIndicatorRenderer::ensureCache()
{
    if (!m_hasBars)
        return false;
    const QList<double> key = cacheKey();
    const bool sameList = m_computedFrom.size() == m_bars.size()
        && sameCandles(m_computedFrom.constData(), m_bars.constData(), size_t(m_bars.size()));
    if (!m_dirty && sameList && key == m_computedKey) {
        m_computedFrom = m_bars; // share again, so the next check is a pointer comparison
        return true;
    }
    computeSeries(candleSpan(m_bars));
    m_computedFrom = m_bars;
    m_computedKey = key;
    m_dirty = false;
    return true;
}

bool CachedIndicatorRenderer::cacheCovers(std::span<const KLineEntity> visibleBars, qint64 start)
{
    if (!m_hasBars || m_bars.isEmpty() || start < 0 || start + qint64(visibleBars.size()) > m_bars.size())
        return false;
    if (!sameCandles(m_bars.constData() + start, visibleBars.data(), visibleBars.size()))
        return false;
    return ensureCache();
}
