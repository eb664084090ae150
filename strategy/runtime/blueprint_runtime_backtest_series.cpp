#include "strategy/runtime/blueprint_runtime_backtest_series.h"

#include "strategy/model/blueprint_json.h"
#include "strategy/model/blueprint_runtime_state_names.h"
#include "strategy/runtime/blueprint_runtime_timeframe.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <QCborArray>
#include <QHash>
#include <QStringBuilder>

#include <algorithm>
#include <cmath>

using namespace BlueprintRuntimeValues;

namespace {

// Answers that hold for one value of "backtest.index".
struct PerBarCache {
    qint64 bar = -1;
    QHash<QString, QList<double>> slices;
    QHash<QString, QList<qint64>> timeSlices;
};

const BlueprintRuntimeStateKey perBarCacheKey = QStringLiteral("runtime.backtest.sliceCache.map");

struct Timeframes {
    QString base;
    QString requested;
    qint64 baseMs = 0;
};

Timeframes timeframesOf(const BlueprintRuntimeState &state, const std::optional<QString> &timeframe)
{
    // Asked several times per node and bar with the same interval and timeframe:
    // the last answer of this thread is kept.
    struct Last {
        QCborValue interval;
        std::optional<QString> timeframe;
        Timeframes frames;
    };
    thread_local std::optional<Last> last;
    const QCborValue interval = state.value(BlueprintRuntimeStateNames::backtestInterval);
    const bool text = interval.isString() || interval.isUndefined();
    if (text && last && last->timeframe == timeframe && last->interval == interval)
        return last->frames;
    const QString base = BlueprintRuntimeTimeframe::resolveOhlcvTimeframe(QStringLiteral("1m"), interval);
    const QString requested = timeframe ? BlueprintRuntimeTimeframe::resolveOhlcvTimeframe(base, *timeframe) : base;
    const Timeframes frames{base, requested, BlueprintRuntimeTimeframe::intervalToMilliseconds(base)};
    if (text)
        last = Last{interval, timeframe, frames};
    return frames;
}

qint64 currentBar(const BlueprintRuntimeState &state, qint64 fallback)
{
    return toInt(state.value(BlueprintRuntimeStateNames::backtestIndex), fallback);
}

// This bar's cache, started afresh on a new bar.
PerBarCache &perBarCache(BlueprintRuntimeState &state, qint64 bar)
{
    std::shared_ptr<PerBarCache> cache = state.cache<PerBarCache>(perBarCacheKey);
    if (!cache || cache->bar != bar) {
        cache = std::make_shared<PerBarCache>();
        cache->bar = bar;
        state.setCache(perBarCacheKey, cache);
    }
    return *cache;
}

// The bar times under the key: elements read with toInt, negative and
// unreadable ones left out.
QList<qint64> toTimes(BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key)
{
    // The run driver's times (integers, none negative) read the same as the
    // matching's bar times: one read, kept beside the list, serves both.
    if (const auto read = storedIntegers(state, key); read && read->plain)
        return read->values;
    const QCborValue value = state.value(key);
    if (!value.isArray())
        return {};
    // A const list: iterating the shared one would copy it first.
    const QCborArray list = value.toArray();
    QList<qint64> times;
    times.reserve(list.size());
    for (const QCborValue &element : list) {
        const qint64 time = element.isInteger() ? element.toInteger() : toInt(element, -1);
        if (time >= 0)
            times.append(time);
    }
    return times;
}

template <class T>
QList<T> window(const QList<T> &list, qint64 visible, qint64 limit)
{
    const qint64 first = std::max<qint64>(0, visible - limit + 1);
    if (limit < 1 || first > visible)
        return {};
    return list.mid(first, visible - first + 1);
}

std::shared_ptr<const BlueprintBacktestOhlcvBundle> sharedBundle(BlueprintRuntimeState &state, const QString &symbol,
                                                                 const Timeframes &frames)
{
    // Asked on every bar for the same symbol and timeframe: the last key of
    // this thread is kept.
    struct LastKey {
        QString symbol, requested;
        BlueprintRuntimeStateKey key;
    };
    thread_local LastKey last;
    if (last.key.text().isEmpty() || last.symbol != symbol || last.requested != frames.requested)
        last = {symbol, frames.requested,
                QString(QLatin1StringView("runtime.backtest.ohlcv.bundle.") % symbol % QChar(u'.') % frames.requested)};
    const BlueprintRuntimeStateKey &cacheKey = last.key;
    if (const auto cached = state.cache<BlueprintBacktestOhlcvBundle>(cacheKey))
        return cached;

    const auto series = [&](const char *field) {
        return stateSeries(state, QLatin1String("backtest.") + QLatin1String(field) + u'.' + symbol);
    };
    QList<double> close = series("close");
    QList<double> open = series("open");
    QList<double> high = series("high");
    QList<double> low = series("low");
    QList<double> volume = series("volume");
    QList<qint64> timeline = BlueprintRuntimeBacktestSeries::resolveParsedTimeline(state, symbol);
    if (close.isEmpty() || timeline.isEmpty())
        return nullptr;
    qsizetype count = std::min(close.size(), timeline.size());
    for (const QList<double> *list : {&open, &high, &low, &volume}) {
        if (!list->isEmpty())
            count = std::min(count, list->size());
    }
    for (QList<double> *list : {&open, &high, &low}) {
        if (list->isEmpty())
            *list = close;
    }
    if (volume.isEmpty())
        volume = QList<double>(count, 0.0);
    // Resizing a list still shared with the state's kept one copies it even
    // when nothing is cut.
    for (QList<double> *list : {&open, &high, &low, &close, &volume}) {
        if (list->size() != count)
            list->resize(count);
    }
    if (timeline.size() != count)
        timeline.resize(count);

    const qint64 baseMs = frames.baseMs;
    const qint64 requestedMs = BlueprintRuntimeTimeframe::intervalToMilliseconds(frames.requested);
    auto bundle = std::make_shared<BlueprintBacktestOhlcvBundle>();
    if (frames.base == frames.requested) {
        // The current bar is the visible one: nothing reads the close times.
        *bundle = {open, high, low, close, volume, timeline, {}};
    } else if (baseMs >= requestedMs || requestedMs <= 0) {
        const qint64 *openTimes = timeline.constData();
        *bundle = {open, high, low, close, volume, timeline, madeList<qint64>(count, [openTimes, baseMs](qsizetype i) {
                       return openTimes[i] + baseMs;
                   })};
    } else {
        qint64 previousBucket = -1;
        for (qsizetype i = 0; i < count; ++i) {
            const qint64 bucket = timeline.at(i) / requestedMs;
            if (bucket == previousBucket && !bundle->close.isEmpty()) {
                bundle->high.last() = std::max(bundle->high.last(), high.at(i));
                bundle->low.last() = std::min(bundle->low.last(), low.at(i));
                bundle->close.last() = close.at(i);
                bundle->volume.last() += volume.at(i);
                continue;
            }
            previousBucket = bucket;
            bundle->open.append(open.at(i));
            bundle->high.append(high.at(i));
            bundle->low.append(low.at(i));
            bundle->close.append(close.at(i));
            bundle->volume.append(volume.at(i));
            bundle->openTimes.append(bucket * requestedMs);
            bundle->closeTimes.append(bucket * requestedMs + requestedMs);
        }
    }
    state.setCache(cacheKey, bundle);
    return bundle;
}

// The last bar whose close time (ascending) is at most the target, -1 when
// none. Bars mostly move on one at a time: the answer of this thread's last
// call and the bar after it are tried before a search.
qint64 lastClosedBy(const QList<qint64> &closeTimes, qint64 target)
{
    thread_local qint64 last = -1;
    const qint64 count = closeTimes.size();
    const auto isLastClosed = [&closeTimes, count, target](qint64 index) {
        return index >= -1 && index < count && (index < 0 || closeTimes.at(index) <= target)
               && (index + 1 >= count || closeTimes.at(index + 1) > target);
    };
    for (const qint64 guess : {last, last + 1}) {
        if (isLastClosed(guess))
            return last = guess;
    }
    const auto after = std::upper_bound(closeTimes.cbegin(), closeTimes.cend(), target);
    return last = qint64(after - closeTimes.cbegin()) - 1;
}

std::shared_ptr<const QList<qint64>> sharedTimeline(BlueprintRuntimeState &state, const QString &symbol)
{
    // Asked on every bar for the same symbol.
    thread_local SymbolStateKey timelineKey;
    const BlueprintRuntimeStateKey &key = timelineKey.of(QLatin1StringView("runtime.backtest.timeline."), symbol);
    if (std::shared_ptr<QList<qint64>> cached = state.cache<QList<qint64>>(key))
        return cached;
    thread_local SymbolStateKey timesKey;
    auto timeline = std::make_shared<QList<qint64>>(
        toTimes(state, timesKey.of(QLatin1StringView("backtest.time."), symbol)));
    state.setCache(key, timeline);
    return timeline;
}

// The last bar of the bundle closed by the end of the state's base bar, -1
// when none; `timeline` is the base one, null in the base timeframe. The
// bar index is read by `barOf(fallback)`.
template <class BarOf>
qint64 visibleBarOf(const BlueprintBacktestOhlcvBundle &bundle, const QList<qint64> *timeline, qint64 baseMs,
                    BarOf &&barOf)
{
    if (bundle.openTimes.isEmpty())
        return -1;
    const qint64 length = bundle.openTimes.size();
    const qint64 bar = barOf(length - 1);
    // In the base timeframe the current bar is the visible one.
    if (!timeline)
        return std::clamp<qint64>(bar, 0, length - 1);
    if (timeline->isEmpty())
        return length - 1;
    const qint64 target = timeline->at(std::clamp<qint64>(bar, 0, timeline->size() - 1)) + baseMs;
    return lastClosedBy(bundle.closeTimes, target);
}

qint64 visibleBar(const BlueprintBacktestOhlcvBundle &bundle, const QList<qint64> *timeline, qint64 baseMs,
                  const BlueprintRuntimeState &state)
{
    return visibleBarOf(bundle, timeline, baseMs, [&state](qint64 fallback) { return currentBar(state, fallback); });
}

BlueprintBacktestBundleCursor cursorOf(std::shared_ptr<const BlueprintBacktestOhlcvBundle> bundle,
                                       BlueprintRuntimeState &state, const QString &symbol, const Timeframes &frames)
{
    BlueprintBacktestBundleCursor cursor{std::move(bundle), nullptr, frames.baseMs};
    if (cursor.bundle && !cursor.bundle->openTimes.isEmpty() && frames.requested != frames.base)
        cursor.timeline = sharedTimeline(state, symbol);
    return cursor;
}

qint64 visibleIndex(const BlueprintBacktestOhlcvBundle &bundle, BlueprintRuntimeState &state, const QString &symbol,
                    const Timeframes &frames)
{
    if (bundle.openTimes.isEmpty() || frames.requested == frames.base)
        return visibleBar(bundle, nullptr, frames.baseMs, state);
    return visibleBar(bundle, sharedTimeline(state, symbol).get(), frames.baseMs, state);
}

} // namespace

qint64 BlueprintBacktestBundleCursor::visibleIn(const BlueprintRuntimeState &state) const
{
    return bundle ? visibleBar(*bundle, timeline.get(), baseMs, state) : -1;
}

qint64 BlueprintBacktestBundleCursor::visibleInTimeline(const BlueprintRuntimeState &state,
                                                        BlueprintBacktestBarIndex &index) const
{
    return bundle ? visibleBarOf(*bundle, timeline.get(), baseMs,
                                 [&state, &index](qint64 fallback) { return index.in(state, fallback); })
                  : -1;
}

qint64 BlueprintBacktestBarIndex::found(const BlueprintRuntimeState &state, qint64 fallback)
{
    using BlueprintRuntimeStateNames::backtestIndex;
    if (state.layoutStamp() != layout || layout == 0) {
        layout = state.layoutStamp();
        place = state.placeOf(backtestIndex);
    }
    // The index is an integer on every bar of a run; anything else (or a
    // value made on first read) takes the general reader.
    if (const QCborValue *held = state.plainValueAt(place); held && held->isInteger())
        return held->toInteger();
    return toInt(state.value(backtestIndex), fallback);
}

namespace BlueprintRuntimeBacktestSeries {

QList<qint64> resolveParsedTimeline(BlueprintRuntimeState &state, const QString &symbol)
{
    return *sharedTimeline(state, symbol);
}

BlueprintBacktestOhlcvBundle resolveOhlcvBundle(BlueprintRuntimeState &state, const QString &symbol,
                                                const std::optional<QString> &timeframe)
{
    const std::shared_ptr<const BlueprintBacktestOhlcvBundle> bundle = resolveSharedOhlcvBundle(state, symbol,
                                                                                                timeframe);
    return bundle ? *bundle : BlueprintBacktestOhlcvBundle{};
}

std::shared_ptr<const BlueprintBacktestOhlcvBundle> resolveSharedOhlcvBundle(BlueprintRuntimeState &state,
                                                                             const QString &symbol,
                                                                             const std::optional<QString> &timeframe)
{
    return sharedBundle(state, symbol, timeframesOf(state, timeframe));
}

BlueprintBacktestVisibleBundle resolveVisibleOhlcvBundle(BlueprintRuntimeState &state, const QString &symbol,
                                                         const std::optional<QString> &timeframe)
{
    const BlueprintBacktestBundleCursor cursor = resolveBundleCursor(state, symbol, timeframe);
    return {cursor.bundle, cursor.bundle ? cursor.visibleIn(state) : -1};
}

BlueprintBacktestBundleCursor resolveBundleCursor(BlueprintRuntimeState &state, const QString &symbol,
                                                  const std::optional<QString> &timeframe)
{
    const Timeframes frames = timeframesOf(state, timeframe);
    return cursorOf(sharedBundle(state, symbol, frames), state, symbol, frames);
}

qint64 resolveBundleVisibleIndex(const BlueprintBacktestOhlcvBundle &bundle, BlueprintRuntimeState &state,
                                 const QString &symbol, const std::optional<QString> &timeframe)
{
    return visibleIndex(bundle, state, symbol, timeframesOf(state, timeframe));
}

QList<double> resolveSeriesSlice(const QString &field, qint64 limit, BlueprintRuntimeState &state,
                                 const QString &symbol, const std::optional<QString> &timeframe)
{
    const BlueprintBacktestOhlcvBundle bundle = resolveOhlcvBundle(state, symbol, timeframe);
    const bool priceField = field == u"open" || field == u"high" || field == u"low";
    const QList<double> &list = field == u"open"     ? bundle.open
                                : field == u"high"   ? bundle.high
                                : field == u"low"    ? bundle.low
                                : field == u"volume" ? bundle.volume
                                                     : bundle.close;
    if (list.isEmpty())
        return priceField ? resolveSeriesSlice(QStringLiteral("close"), limit, state, symbol, timeframe)
                          : QList<double>{};
    const qint64 visible = resolveBundleVisibleIndex(bundle, state, symbol, timeframe);
    if (visible < 0)
        return {};
    PerBarCache &cache = perBarCache(state, currentBar(state, -1));
    const QString key =
        QStringList{symbol, field, timeframesOf(state, timeframe).requested, QString::number(limit)}.join(u'|');
    if (const auto it = cache.slices.constFind(key); it != cache.slices.cend())
        return *it;
    const QList<double> slice = window(list, visible, limit);
    cache.slices.insert(key, slice);
    return slice;
}

QList<qint64> resolveTimelineSlice(qint64 limit, BlueprintRuntimeState &state, const QString &symbol,
                                   const std::optional<QString> &timeframe)
{
    const BlueprintBacktestOhlcvBundle bundle = resolveOhlcvBundle(state, symbol, timeframe);
    if (bundle.openTimes.isEmpty())
        return {};
    const qint64 visible = resolveBundleVisibleIndex(bundle, state, symbol, timeframe);
    if (visible < 0)
        return {};
    PerBarCache &cache = perBarCache(state, currentBar(state, -1));
    const QString key = QStringList{symbol, QStringLiteral("time"), timeframesOf(state, timeframe).requested,
                                    QString::number(limit)}
                            .join(u'|');
    if (const auto it = cache.timeSlices.constFind(key); it != cache.timeSlices.cend())
        return *it;
    const QList<qint64> slice = window(bundle.openTimes, visible, limit);
    cache.timeSlices.insert(key, slice);
    return slice;
}

QCborMap buildSyntheticOhlcvFromClose(const QList<double> &closes, qint64 referenceMs, const QString &timeframe)
{
    QCborArray open, high, low, close, volume, time;
    if (!closes.isEmpty()) {
        qint64 intervalMs = BlueprintRuntimeTimeframe::intervalToMilliseconds(timeframe);
        if (intervalMs < 1)
            intervalMs = 60'000;
        const qint64 lastBucket = referenceMs / intervalMs;
        const qsizetype n = closes.size();
        for (qsizetype i = 0; i < n; ++i) {
            const double c = closes.at(i);
            const double p = i == 0 ? c : closes.at(i - 1);
            const double spread = std::max({std::fabs(c - p) * 0.5, c * 0.0006, 0.0001});
            open.append(p);
            high.append(std::max(p, c) + spread);
            low.append(std::max(std::min(p, c) - spread, 0.0001));
            close.append(c);
            volume.append(spread * 1000);
            time.append(intervalMs * (lastBucket + i - n + 1));
        }
    }
    return {{QStringLiteral("open"), open},   {QStringLiteral("high"), high},     {QStringLiteral("low"), low},
            {QStringLiteral("close"), close}, {QStringLiteral("volume"), volume}, {QStringLiteral("time"), time}};
}

} // namespace BlueprintRuntimeBacktestSeries
