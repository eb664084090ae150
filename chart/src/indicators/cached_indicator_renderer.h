#pragma once

#include "chart/src/indicators/indicator_math.h"
#include "chart/src/indicators/indicator_renderer.h"

// A renderer that computes its series over the whole history and keeps them
// until the candles or its parameters change. It holds a shared copy of the
// candle list (never a reference into its owner's list), and any changed
// candle, not only the last, makes the cache stale.
class CachedIndicatorRenderer : public IndicatorRenderer {
public:
    void updateData(const KLineList &bars) override;
    void markDirty() override { m_dirty = true; }

    // The list last given, empty before the first updateData.
    const KLineList &bars() const { return m_bars; }
    bool hasBars() const { return m_hasBars; }

protected:
    using IndicatorRenderer::IndicatorRenderer;

    // Recomputes when stale; false while no list was given.
    bool ensureCache();
    // Whether draw may read the cached series at bar indices: the held list
    // has exactly the visible candles at start .. start + count - 1. Brings
    // the cache up to date when it does.
    bool cacheCovers(std::span<const KLineEntity> visibleBars, qint64 start);

    // The parameters the series depend on, compared element by element.
    virtual QList<double> cacheKey() const = 0;
    virtual void computeSeries(CandleSpan bars) = 0;

private:
    KLineList m_bars;
    bool m_hasBars = false;
    KLineList m_computedFrom;
    QList<double> m_computedKey;
    bool m_dirty = true;
};
