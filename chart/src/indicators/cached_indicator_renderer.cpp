#include "chart/src/indicators/cached_indicator_renderer.h"

#include <cmath>
#include <cstring>

namespace {

static_assert(sizeof(KLineEntity) == 6 * 8, "candles are compared bytewise");

bool sameCandles(const KLineEntity *a, const KLineEntity *b, size_t count)
{
    return a == b || count == 0 || std::memcmp(a, b, count * sizeof(KLineEntity)) == 0;
}

} // namespace

const KLineList &CachedIndicatorRenderer::bars() const
{
    static const KLineList none;
    return m_candles ? m_candles->bars() : none;
}

void CachedIndicatorRenderer::updateData(const KLineList &bars)
{
    // The shared list's own storage (a badge builder handing the chart's
    // list on) is no change.
    if (m_candles && m_candles != m_own && m_candles->bars().constData() == bars.constData()
        && m_candles->bars().size() == bars.size()) {
        ensureCache();
        return;
    }
    if (!m_own)
        m_own = std::make_shared<ChartCandles>();
    const KLineList &held = m_own->bars();
    if (m_candles == m_own && held.size() == bars.size()
        && sameCandles(held.constData(), bars.constData(), size_t(bars.size())))
        m_own->adoptEqual(bars); // share again, so the next check is a pointer comparison
    else
        m_own->replaceAll(bars);
    m_candles = m_own;
    ensureCache();
}

void CachedIndicatorRenderer::updateCandles(const ChartCandlesPtr &candles)
{
    if (!candles)
        return;
    m_candles = candles;
    ensureCache();
}

bool CachedIndicatorRenderer::ensureCache()
{
    if (!m_candles)
        return false;
    const QList<double> key = cacheKey();
    const qsizetype count = m_candles->bars().size();
    const bool sameSource = !m_dirty && key == m_computedKey && m_computedFrom == m_candles;
    const qsizetype first = sameSource ? m_candles->firstChangeSince(m_computedRevision, m_computedCount) : 0;
    if (!sameSource || first < count || count != m_computedCount) {
        recomputeFrom(first);
        m_computedFrom = m_candles;
        m_computedKey = key;
        m_dirty = false;
    }
    m_computedRevision = m_candles->revision();
    m_computedCount = count;
    return true;
}

void CachedIndicatorRenderer::recomputeFrom(qsizetype first)
{
    const KLineList &list = m_candles->bars();
    const qsizetype n = list.size();
    const qsizetype lookback = tailLookback();
    const qsizetype from = first - lookback;
    if (first > 0 && first < n && continueSeries(candleSpan(list), first))
        return;
    if (first <= 0 || lookback < 0 || from <= 0) {
        ++m_wholeComputations;
        computeSeries(candleSpan(list));
        return;
    }
    // Compute over the tail with its lookback, then put the values from the
    // first changed bar on after the kept ones.
    QList<IndicatorSeries> kept;
    for (IndicatorSeries *series : cachedSeries())
        kept.append(std::move(*series));
    computeSeries(CandleSpan(list.constData() + from, size_t(n - from)));
    const QList<IndicatorSeries *> targets = cachedSeries();
    for (qsizetype s = 0; s < targets.size(); ++s) {
        const IndicatorSeries &tail = *targets.at(s);
        // A line that was and is left empty (one switched off) stays empty,
        // as a whole computation leaves it: not a history's length of gaps.
        if (tail.isEmpty() && (s >= kept.size() || kept.at(s).isEmpty()))
            continue;
        IndicatorSeries whole = s < kept.size() ? std::move(kept[s]) : IndicatorSeries();
        whole.resize(n);
        for (qsizetype i = first; i < n; ++i)
            whole[i] = tail.value(i - from);
        *targets.at(s) = std::move(whole);
    }
}

std::optional<ChartBounds> CachedIndicatorRenderer::spanOf(const QList<const IndicatorSeries *> &series, qint64 first,
                                                           qint64 last)
{
    std::optional<ChartBounds> span;
    for (const IndicatorSeries *line : series) {
        for (qint64 i = std::max<qint64>(first, 0); i <= last && i < line->size(); ++i) {
            const std::optional<double> &value = line->at(i);
            if (!value || !std::isfinite(*value))
                continue;
            span = span ? ChartBounds{std::max(span->max, *value), std::min(span->min, *value)}
                        : ChartBounds{*value, *value};
        }
    }
    return span;
}

QList<IndicatorSeries *> CachedIndicatorRenderer::pointersTo(QList<IndicatorSeries> &series)
{
    QList<IndicatorSeries *> result;
    for (IndicatorSeries &one : series)
        result.append(&one);
    return result;
}

qsizetype CachedIndicatorRenderer::longestPeriod(const QList<int> &periods)
{
    qsizetype longest = 1;
    for (int period : periods)
        longest = std::max<qsizetype>(longest, period);
    return longest;
}

bool CachedIndicatorRenderer::cacheCovers(std::span<const KLineEntity> visibleBars, qint64 start)
{
    const KLineList &held = bars();
    if (held.isEmpty() || start < 0 || start + qint64(visibleBars.size()) > held.size())
        return false;
    if (!sameCandles(held.constData() + start, visibleBars.data(), visibleBars.size()))
        return false;
    return ensureCache();
}
