#pragma once

#include "strategy/model/blueprint_runtime_state.h"

#include <QCborMap>
#include <QList>
#include <QString>

#include <algorithm>
#include <memory>
#include <optional>

// One symbol's replay bars in one timeframe, oldest first; all lists have
// the same length but the close times, which only a bundle in a timeframe
// other than the base one holds (in the base one the current bar is the
// visible one, so nothing reads them).
struct BlueprintBacktestOhlcvBundle {
    QList<double> open;
    QList<double> high;
    QList<double> low;
    QList<double> close;
    QList<double> volume;
    QList<qint64> openTimes;
    QList<qint64> closeTimes;

    qsizetype size() const { return close.size(); }
};

// A shared bundle with its last bar closed by the end of the current base
// bar (-1 when none, null bundle when the state has no closes or times).
struct BlueprintBacktestVisibleBundle {
    std::shared_ptr<const BlueprintBacktestOhlcvBundle> bundle;
    qint64 visible = -1;
};

// "backtest.index" as an integer, for a reader asking on every bar: read at
// its place in the state (found once per layout stamp) without a copy, and
// the same as toInt(state.value("backtest.index"), fallback).
struct BlueprintBacktestBarIndex {
    quint64 layout = 0;
    qint32 place = -1;

    // Asked by several nodes every bar: inline while the place stands and
    // holds an integer, as it does on every bar of a run.
    Q_ALWAYS_INLINE qint64 in(const BlueprintRuntimeState &state, qint64 fallback)
    {
        if (state.layoutStamp() == layout && layout != 0) [[likely]] {
            if (const QCborValue *held = state.plainValueAt(place); held && held->isInteger())
                return held->toInteger();
        }
        return found(state, fallback);
    }

private:
    // The place found again where the layout moved, and anything but an
    // integer at it read by the general reader.
    qint64 found(const BlueprintRuntimeState &state, qint64 fallback);
};

// What finds a bundle's visible bar from the bar index alone, for a caller
// asking on every bar; it holds while the state's caches and its
// "backtest.interval" keep their stamps (BlueprintRuntimeState::cachesRevision,
// valueRevision), and the symbol and timeframe are the same.
struct BlueprintBacktestBundleCursor {
    std::shared_ptr<const BlueprintBacktestOhlcvBundle> bundle;
    // The base timeline; null in the base timeframe, where the bar is the visible one.
    std::shared_ptr<const QList<qint64>> timeline;
    qint64 baseMs = 0;

    // The last bundle bar closed by the end of the state's current base bar,
    // -1 when none (as resolveVisibleOhlcvBundle gives it).
    qint64 visibleIn(const BlueprintRuntimeState &state) const;
    // The same, with the bar index read through the reader's `index`; in
    // the base timeframe, where the current bar is the visible one, inline.
    Q_ALWAYS_INLINE qint64 visibleIn(const BlueprintRuntimeState &state, BlueprintBacktestBarIndex &index) const
    {
        if (!bundle || timeline)
            return visibleInTimeline(state, index);
        const qint64 length = bundle->openTimes.size();
        if (length == 0)
            return -1;
        return std::clamp<qint64>(index.in(state, length - 1), 0, length - 1);
    }

private:
    // visibleIn for a bundle of a timeframe other than the base one (or none).
    qint64 visibleInTimeline(const BlueprintRuntimeState &state, BlueprintBacktestBarIndex &index) const;
};

// What a node may see of the replay's bars at the current bar: the run
// driver's base-timeframe series ("backtest.<field>.<SYM>", "backtest.time.<SYM>")
// aggregated to a requested longer timeframe, cut so that no bar closes after
// the current base bar. Bundles, timelines and per-bar slices are cached as
// opaque "runtime.backtest." objects of the state (never serialised).
namespace BlueprintRuntimeBacktestSeries {

// The bundle of the symbol in the requested timeframe (none: the base one);
// empty when the state has no closes or times.
BlueprintBacktestOhlcvBundle resolveOhlcvBundle(BlueprintRuntimeState &state, const QString &symbol,
                                                const std::optional<QString> &timeframe);
// The same bundle as shared by the state's cache (null when the state has no
// closes or times): callers that keep their own derived lists can tell by
// the pointer that the bars are still the same.
std::shared_ptr<const BlueprintBacktestOhlcvBundle> resolveSharedOhlcvBundle(BlueprintRuntimeState &state,
                                                                             const QString &symbol,
                                                                             const std::optional<QString> &timeframe);
// The shared bundle and its visible bar (as below), the timeframe looked up
// once: for a caller asking on every bar.
BlueprintBacktestVisibleBundle resolveVisibleOhlcvBundle(BlueprintRuntimeState &state, const QString &symbol,
                                                         const std::optional<QString> &timeframe);
// The bundle with what finds its visible bar (a null bundle when the state
// has no closes or times).
BlueprintBacktestBundleCursor resolveBundleCursor(BlueprintRuntimeState &state, const QString &symbol,
                                                  const std::optional<QString> &timeframe);
// The last bundle bar that has closed by the end of the current base bar, -1 when none.
qint64 resolveBundleVisibleIndex(const BlueprintBacktestOhlcvBundle &bundle, BlueprintRuntimeState &state,
                                 const QString &symbol, const std::optional<QString> &timeframe);
QList<qint64> resolveParsedTimeline(BlueprintRuntimeState &state, const QString &symbol);
// At most `limit` values of "open", "high", "low", "volume" or (any other
// field) "close", ending at the visible bar.
QList<double> resolveSeriesSlice(const QString &field, qint64 limit, BlueprintRuntimeState &state,
                                 const QString &symbol, const std::optional<QString> &timeframe = std::nullopt);
// The bundle open times of the same window.
QList<qint64> resolveTimelineSlice(qint64 limit, BlueprintRuntimeState &state, const QString &symbol,
                                   const std::optional<QString> &timeframe);
// Bars made up from closes alone: {"open", "high", "low", "close", "volume", "time"},
// the newest bar stamped with the start of the reference time's interval.
QCborMap buildSyntheticOhlcvFromClose(const QList<double> &closes, qint64 referenceMs, const QString &timeframe);

} // namespace BlueprintRuntimeBacktestSeries
