#pragma once

#include "chart/src/core/kline_entity.h"

#include <memory>

// A chart's candle list as its owner (the data feed) keeps it, shared with
// the renderers that compute series from it. The owner changes it only
// through the three edits below, each of which counts a revision, so a
// reader that last saw the list at some revision learns which bars it must
// recompute without copying or comparing the list: a live tick on a long
// history costs what it costs on a short one.
class ChartCandles {
public:
    ChartCandles() = default;
    explicit ChartCandles(KLineList bars) : m_bars(std::move(bars)) {}

    const KLineList &bars() const { return m_bars; }
    quint64 revision() const { return m_revision; }

    // A new history (another symbol or interval, a reload).
    void replaceAll(KLineList bars);
    // A new bar after the last one.
    void append(const KLineEntity &bar);
    // A new value for the last bar (a live tick); appends to an empty list.
    void replaceLast(const KLineEntity &bar);
    // Takes an owner's current list (sharing its storage) as an append or
    // a new last bar when every bar before the last one held is unchanged,
    // else as a new history: for owners that keep a plain list.
    void follow(const KLineList &bars);
    // Takes the storage of a list with the same candles without counting a
    // change (a caller handing an equal copy).
    void adoptEqual(KLineList bars) { m_bars = std::move(bars); }

    // The first bar that may differ from the list a reader saw at that
    // revision with that many bars: 0 when the whole list was replaced
    // since, the list's size when nothing changed.
    qsizetype firstChangeSince(quint64 revision, qsizetype seenCount) const;

private:
    KLineList m_bars;
    quint64 m_revision = 0;
    quint64 m_replacedAt = 0; // revision of the last whole replacement
};

using ChartCandlesPtr = std::shared_ptr<const ChartCandles>;
