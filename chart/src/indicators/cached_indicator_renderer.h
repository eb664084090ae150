#pragma once

#include "chart/src/core/chart_candles.h"
#include "chart/src/indicators/indicator_math.h"
#include "chart/src/indicators/indicator_renderer.h"

// A renderer that computes its series over the whole history and keeps them
// until the candles or its parameters change. Given the chart's shared
// candle list it neither copies nor compares it: the list's owner tells
// which bars changed, and only the series' tail from there is recomputed.
// Given a plain list it keeps a shared copy (never a reference into its
// owner's list), and any changed candle, not only the last, makes the cache
// stale.
class CachedIndicatorRenderer : public IndicatorRenderer {
public:
    void updateData(const KLineList &bars) override;
    void updateCandles(const ChartCandlesPtr &candles) override;
    void markDirty() override { m_dirty = true; }
    // The series continue from the first changed bar (see ensureCache).
    bool drawsEachBarFromItsPast() const override { return true; }

    // The list last given, empty before the first updateData.
    const KLineList &bars() const;
    bool hasBars() const { return m_candles != nullptr; }
    // How often the series were computed over the whole history (a live
    // tick on a long history must not).
    quint64 wholeComputations() const { return m_wholeComputations; }

protected:
    using IndicatorRenderer::IndicatorRenderer;

    // Weight of a smoothed value's start after this many periods: below
    // e^-40, far under a double's rounding, so a tail recomputed from that
    // far back equals the one computed over the whole history.
    static constexpr qsizetype kSmoothingWarmup = 40;

    // Recomputes when stale; false while no list was given.
    bool ensureCache();
    // Whether draw may read the cached series at bar indices: the held list
    // has exactly the visible candles at start .. start + count - 1. Brings
    // the cache up to date when it does.
    bool cacheCovers(std::span<const KLineEntity> visibleBars, qint64 start);

    // The parameters the series depend on, compared element by element.
    virtual QList<double> cacheKey() const = 0;
    virtual void computeSeries(CandleSpan bars) = 0;
    // How many earlier bars a bar's values depend on (so a tail from a bar
    // on can be recomputed from that many bars before it), and the series
    // to splice; a negative count (the default) means the whole history.
    virtual qsizetype tailLookback() const { return -1; }
    virtual QList<IndicatorSeries *> cachedSeries() { return {}; }
    // Sequential series (a running total, a trailing stop) depend on the
    // whole history; they continue from bar `first` on from the state kept
    // after bar first - 1. False when no such state is kept.
    virtual bool continueSeries(CandleSpan bars, qsizetype first)
    {
        (void)bars, (void)first;
        return false;
    }
    // The range of the series' values at bars first..last; none without one.
    static std::optional<ChartBounds> spanOf(const QList<const IndicatorSeries *> &series, qint64 first, qint64 last);
    // The series of a list, for cachedSeries.
    static QList<IndicatorSeries *> pointersTo(QList<IndicatorSeries> &series);
    // The longest of the periods, at least 1.
    static qsizetype longestPeriod(const QList<int> &periods);

private:
    void recomputeFrom(qsizetype first);

    ChartCandlesPtr m_candles;
    std::shared_ptr<ChartCandles> m_own; // the copy behind plain lists
    ChartCandlesPtr m_computedFrom;
    quint64 m_computedRevision = 0;
    qsizetype m_computedCount = 0;
    QList<double> m_computedKey;
    bool m_dirty = true;
    quint64 m_wholeComputations = 0;
};
