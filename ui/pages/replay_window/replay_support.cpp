#include "ui/pages/replay_window/replay_support.h"

#include "chart/src/visuals/scene_json_reader.h"
#include "strategy/model/blueprint_json.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace ReplayValues {

qint64 toInt(const QCborValue &value, qint64 fallback)
{
    if (value.isInteger())
        return value.toInteger();
    if (value.isDouble()) {
        const double number = value.toDouble();
        return std::isfinite(number) ? static_cast<qint64>(number) : fallback;
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        return ok ? parsed : fallback;
    }
    return fallback;
}

double toDouble(const QCborValue &value)
{
    if (value.isInteger() || value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double parsed = value.toString().trimmed().toDouble(&ok);
        return ok ? parsed : std::numeric_limits<double>::quiet_NaN();
    }
    return std::numeric_limits<double>::quiet_NaN();
}

QList<qint64> toIntList(const QCborValue &value)
{
    QList<qint64> list;
    if (!value.isArray())
        return list;
    const QCborArray array = value.toArray();
    list.reserve(array.size());
    for (const QCborValue &element : array)
        if (const qint64 number = toInt(element, -1); number >= 0)
            list.append(number);
    return list;
}

QList<double> toDoubleList(const QCborValue &value)
{
    QList<double> list;
    if (!value.isArray())
        return list;
    const QCborArray array = value.toArray();
    list.reserve(array.size());
    for (const QCborValue &element : array)
        if (const double number = toDouble(element); std::isfinite(number))
            list.append(number);
    return list;
}

bool toBool(const QCborValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isInteger() || value.isDouble())
        return value.toDouble() != 0.0;
    if (value.isString()) {
        const QString text = value.toString().trimmed().toLower();
        return text == u"true" || text == u"1";
    }
    return false;
}

QString normalizeMarketType(const QString &marketType)
{
    const QString value = marketType.trimmed().toLower();
    if (value.isEmpty() || value == u"futures" || value == u"future" || value == u"contract")
        return QStringLiteral("futures");
    return QStringLiteral("spot");
}

} // namespace ReplayValues

namespace ReplayShownRun {

QString symbol(const BlueprintRuntimeState &state, const QString &windowSymbol)
{
    const QString symbol = BlueprintJson::text(state.value(QStringLiteral("backtest.primarySymbol"))).trimmed();
    return (symbol.isEmpty() ? windowSymbol.trimmed() : symbol).toUpper();
}

QString interval(const BlueprintRuntimeState &state, const QString &windowInterval)
{
    const QString interval = BlueprintJson::text(state.value(QStringLiteral("backtest.interval"))).trimmed();
    return interval.isEmpty() ? windowInterval : interval;
}

} // namespace ReplayShownRun

using namespace ReplayValues;

// ---- series and candle cache ------------------------------------------------------

ReplaySeries ReplaySeries::read(const BlueprintRuntimeState &state, const QString &symbol)
{
    ReplaySeries series;
    if (symbol.isEmpty())
        return series;
    series.times = toIntList(state.value(QStringLiteral("backtest.time.") + symbol));
    const QString closeKey = QStringLiteral("backtest.close.") + symbol;
    series.closes = toDoubleList(state.contains(closeKey) ? state.value(closeKey)
                                                          : state.value(QStringLiteral("backtest.series.") + symbol));
    series.opens = toDoubleList(state.value(QStringLiteral("backtest.open.") + symbol));
    series.highs = toDoubleList(state.value(QStringLiteral("backtest.high.") + symbol));
    series.lows = toDoubleList(state.value(QStringLiteral("backtest.low.") + symbol));
    if (series.times.isEmpty() || series.closes.isEmpty())
        return series;
    qsizetype n = std::min(series.times.size(), series.closes.size());
    for (const QList<double> *list : {&series.opens, &series.highs, &series.lows})
        if (!list->isEmpty())
            n = std::min(n, list->size());
    series.length = n;
    return series;
}

KLineEntity ReplaySeries::candleAt(qsizetype i) const
{
    const double close = closes.at(i);
    const double open = opens.isEmpty() ? close : opens.at(i);
    const double high = highs.isEmpty() ? std::max(open, close) : highs.at(i);
    const double low = lows.isEmpty() ? std::min(open, close) : lows.at(i);
    return KLineEntity{open, high, low, close, 0.0, times.at(i)};
}

const ReplaySeries &ReplayCandleCache::seriesFor(const BlueprintRuntimeState &state, const QString &symbol)
{
    // The seeded series stay the same for a whole run: parse them once, so a
    // playback step costs only the bars it adds.
    // The keys are built once per symbol, not on every frame.
    if (symbol != m_keysSymbol) {
        m_keysSymbol = symbol;
        m_timeKey = QStringLiteral("backtest.time.") + symbol;
        m_closeKey = QStringLiteral("backtest.close.") + symbol;
    }
    const QCborArray times = state.value(m_timeKey).toArray();
    const QCborArray closes = state.value(m_closeKey).toArray();
    // The very lists parsed last time (shared data cannot have changed).
    static_assert(sizeof(QCborArray) == sizeof(void *), "QCborArray is one shared data pointer");
    if (!m_seriesKey.isEmpty() && symbol == m_symbolParsed
        && std::memcmp(static_cast<const void *>(&times), static_cast<const void *>(&m_parsedTimes), sizeof times) == 0
        && std::memcmp(static_cast<const void *>(&closes), static_cast<const void *>(&m_parsedCloses), sizeof closes)
               == 0)
        return m_series;
    const QString key = symbol + QLatin1Char('|') + QString::number(times.size()) + QLatin1Char('|')
                        + (times.isEmpty() ? QString() : QString::number(times.first().toInteger())) + QLatin1Char('|')
                        + (times.isEmpty() ? QString() : QString::number(times.last().toInteger())) + QLatin1Char('|')
                        + QString::number(closes.size()) + QLatin1Char('|')
                        + (closes.isEmpty() ? QString() : QString::number(closes.last().toDouble(), 'g', 17));
    if (key != m_seriesKey) {
        m_series = ReplaySeries::read(state, symbol);
        m_seriesKey = key;
    }
    m_symbolParsed = symbol;
    m_parsedTimes = times;
    m_parsedCloses = closes;
    return m_series;
}

void ReplayCandleCache::reset()
{
    m_candles->replaceAll({});
    m_symbol.clear();
    m_start = 0;
    m_end = -1;
    m_seriesKey.clear();
    m_series = {};
    m_symbolParsed.clear();
    m_parsedTimes = {};
    m_parsedCloses = {};
}

ReplayCandleCache::Result ReplayCandleCache::sync(qint64 endIndex, bool force, const BlueprintRuntimeState &state,
                                                  const QString &symbol)
{
    const auto clear = [this](const QString &cacheSymbol, const QString &failure) {
        if (!m_candles->bars().isEmpty())
            m_candles->replaceAll({});
        m_symbol = cacheSymbol;
        m_start = 0;
        m_end = -1;
        return Result{Outcome::cleared, failure};
    };
    if (state.isEmpty())
        return clear({}, QStringLiteral("应用图表帧失败-runtimeState为空"));
    if (symbol.isEmpty())
        return clear({}, QStringLiteral("图表数据同步失败-primarySymbol为空"));
    const ReplaySeries &series = seriesFor(state, symbol);
    if (series.times.isEmpty() || series.closes.isEmpty())
        return clear(symbol, QStringLiteral("图表数据同步失败-time或close为空"));
    const qsizetype n = series.length;
    if (n <= 0)
        return clear(symbol, QStringLiteral("图表数据同步失败-maxLength<=0"));
    const qint64 start = std::clamp<qint64>(toInt(state.value(QStringLiteral("backtest.startIndex")), 0), 0, n - 1);
    const qint64 end = endIndex < 0 ? n - 1 : std::clamp<qint64>(endIndex, 0, n - 1);
    if (end < start) {
        if (!m_candles->bars().isEmpty())
            m_candles->replaceAll({});
        m_symbol = symbol;
        m_start = start;
        m_end = end;
        return {Outcome::cleared, QStringLiteral("图表数据同步失败-endIndex小于startIndex")};
    }
    const bool incremental = !force && symbol == m_symbol && start == m_start && end >= m_end
                             && m_candles->bars().size() == m_end - m_start + 1;
    if (incremental) {
        if (end == m_end)
            return {Outcome::unchanged, {}};
        for (qint64 i = m_end + 1; i <= end; ++i)
            m_candles->append(series.candleAt(i));
        m_end = end;
        return {Outcome::appended, {}};
    }
    KLineList bars;
    qint64 first = start;
    // The cap keeps the newest candles; the cache then starts later than the run.
    if (m_maxCandles > 0 && end - start + 1 > m_maxCandles)
        first = end - m_maxCandles + 1;
    // Room for the rest of the run, so playback moving forward appends
    // without moving the list (the capped debug chart keeps its size). The
    // room is written once now: a frame's append then lands on memory the
    // system has already handed over, not on a fresh page.
    const qsizetype count = end - first + 1;
    bars.resize(m_maxCandles > 0 ? count : n - first);
    for (qint64 i = first; i <= end; ++i)
        bars[i - first] = series.candleAt(i);
    bars.resize(count);
    m_candles->replaceAll(std::move(bars));
    m_symbol = symbol;
    m_start = first;
    m_end = end;
    return {Outcome::rebuilt, {}};
}

// ---- scene filter -------------------------------------------------------------------

namespace ReplaySceneFilter {

namespace {

const QStringList &itemListKeys()
{
    static const QStringList keys = {QStringLiteral("spans"), QStringLiteral("points"), QStringLiteral("levels"),
                                     QStringLiteral("lines"), QStringLiteral("boxes"),  QStringLiteral("bars"),
                                     QStringLiteral("rows"),  QStringLiteral("items")};
    return keys;
}

QCborMap filterNode(const QCborMap &node, const Position &position)
{
    const QString kind = BlueprintJson::text(node.value(QStringLiteral("kind"))).trimmed();
    QCborMap filtered;
    for (auto it = node.cbegin(); it != node.cend(); ++it) {
        const QString key = it.key().toString();
        if (!itemListKeys().contains(key) || (key == u"rows" && kind == u"table")) {
            filtered.insert(it.key(), it.value());
            continue;
        }
        // Only lists hold items; anything else there shows nothing.
        filtered.insert(it.key(),
                        it.value().isArray() ? filterItems(it.value().toArray(), position, kind, key) : QCborArray());
    }
    return filtered;
}

// A copy of the map whose list under `key` holds `filter` of each map entry
// (other entries dropped); every other key is kept as it is.
template <class Filter>
QCborMap withFilteredList(const QCborMap &map, const QString &key, Filter filter)
{
    QCborMap filtered;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (it.key().toString() != key)
            filtered.insert(it.key(), it.value());
    QCborArray list;
    for (const QCborValue &entry : map.value(key).toArray())
        if (entry.isMap())
            list.append(filter(entry.toMap()));
    filtered.insert(key, list);
    return filtered;
}

QCborMap filterLayer(const QCborMap &layer, const Position &position)
{
    return withFilteredList(layer, QStringLiteral("nodes"),
                            [&](const QCborMap &node) { return filterNode(node, position); });
}

} // namespace

int historyBars(bool backtest, double barWidth, std::optional<double> viewportWidth)
{
    const double width = barWidth > 0 ? barWidth : 1.0;
    const int visible = viewportWidth && *viewportWidth > 0
                            ? std::max(24, static_cast<int>(std::ceil(*viewportWidth / width)))
                            : 120;
    return backtest ? std::clamp(6 * visible, 240, 1600) : std::clamp(10 * visible, 600, 3600);
}

QPair<qint64, qint64> window(qint64 index, int history, const KLineList &cache, qint64 cacheStart)
{
    if (!cache.isEmpty() && index >= cacheStart) {
        const qint64 local = std::max<qint64>(std::clamp<qint64>(index - cacheStart, 0, cache.size() - 1) - history, 0);
        return {local + cacheStart, cache.at(local).timestamp};
    }
    return {index < 0 || index - history < 1 ? 0 : index - history, 0};
}

int itemLimit(int history, const QString &kind, const QString &listKey)
{
    const QString key = kind + QLatin1Char('.') + listKey;
    if (key == u"textShape.items")
        return std::clamp(history / 3, 120, 640);
    if (key == u"line.lines" || key == u"box.boxes" || key == u"background.spans")
        return std::clamp(history / 2, 80, 480);
    if (key == u"level.levels")
        return 64;
    return history + 2;
}

bool isAnchorReached(const QCborValue &anchor, qint64 index, qint64 timeMs)
{
    if (!anchor.isMap())
        return true;
    const QCborMap map = anchor.toMap();
    const qint64 value = toInt(map.value(QStringLiteral("value")), -1);
    if (value < 0)
        return true;
    const QCborValue type = map.value(QStringLiteral("type"));
    const bool byIndex = type.isString() && type.toString().trimmed().toLower() == u"index";
    return byIndex ? value <= index : value <= timeMs;
}

bool isVisibleAtPlayback(const QCborMap &item, qint64 index, qint64 timeMs)
{
    if (toBool(item.value(QStringLiteral("fillPane"))))
        return true;
    for (const char *key : {"anchor", "left", "start"})
        if (item.contains(QLatin1String(key)))
            return isAnchorReached(item.value(QLatin1String(key)), index, timeMs);
    return true;
}

bool isAnchorAtOrAfter(const QCborValue &anchor, qint64 windowIndex, qint64 windowTimeMs)
{
    if (!anchor.isMap())
        return true;
    const QCborMap map = anchor.toMap();
    const qint64 value = toInt(map.value(QStringLiteral("value")), -1);
    if (value < 0)
        return true;
    const QCborValue type = map.value(QStringLiteral("type"));
    const bool byIndex = type.isString() && type.toString().trimmed().toLower() == u"index";
    return byIndex ? value >= windowIndex : value >= windowTimeMs;
}

bool overlapsWindow(const QCborMap &item, qint64 windowIndex, qint64 windowTimeMs)
{
    if (toBool(item.value(QStringLiteral("fillPane"))))
        return true;
    for (const char *key : {"end", "right", "anchor", "start", "left"}) {
        const QCborValue value = item.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isNull())
            return isAnchorAtOrAfter(value, windowIndex, windowTimeMs);
    }
    return true;
}

namespace {

SceneIndex::Anchor readAnchor(const QCborValue &anchor)
{
    if (!anchor.isMap())
        return {SceneIndex::Anchor::always, 0};
    const QCborMap map = anchor.toMap();
    const qint64 value = toInt(map.value(QStringLiteral("value")), -1);
    if (value < 0)
        return {SceneIndex::Anchor::always, 0};
    const QCborValue type = map.value(QStringLiteral("type"));
    const bool byIndex = type.isString() && type.toString().trimmed().toLower() == u"index";
    return {byIndex ? SceneIndex::Anchor::byIndex : SceneIndex::Anchor::byTime, value};
}

// One pass over the item's few keys picks the anchors both rules read.
SceneIndex::Item readItem(const QCborValue &item)
{
    SceneIndex::Item facts;
    facts.read = true;
    if (!item.isMap())
        return facts;
    facts.isMap = true;
    const QCborMap map = item.toMap();
    QCborValue fillPane, anchor, left, start, end, right;
    bool hasAnchor = false, hasLeft = false, hasStart = false;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QCborValue key = it.key();
        if (!key.isString())
            continue;
        const QString name = key.toString();
        if (name == u"anchor") {
            anchor = it.value();
            hasAnchor = true;
        } else if (name == u"start") {
            start = it.value();
            hasStart = true;
        } else if (name == u"left") {
            left = it.value();
            hasLeft = true;
        } else if (name == u"end") {
            end = it.value();
        } else if (name == u"right") {
            right = it.value();
        } else if (name == u"fillPane") {
            fillPane = it.value();
        }
    }
    facts.fillPane = toBool(fillPane);
    if (facts.fillPane)
        return facts;
    if (hasAnchor || hasLeft || hasStart)
        facts.reach = readAnchor(hasAnchor ? anchor : hasLeft ? left : start);
    for (const QCborValue *candidate : {&end, &right, &anchor, &start, &left})
        if (!candidate->isUndefined() && !candidate->isNull()) {
            facts.overlap = readAnchor(*candidate);
            break;
        }
    return facts;
}

bool keeps(const SceneIndex::Item &item, const Position &position)
{
    if (!item.isMap)
        return false;
    if (item.fillPane)
        return true;
    switch (item.reach.kind) {
    case SceneIndex::Anchor::byIndex:
        if (item.reach.value > position.index)
            return false;
        break;
    case SceneIndex::Anchor::byTime:
        if (item.reach.value > position.timeMs)
            return false;
        break;
    default:
        break;
    }
    switch (item.overlap.kind) {
    case SceneIndex::Anchor::byIndex:
        return item.overlap.value >= position.windowIndex;
    case SceneIndex::Anchor::byTime:
        return item.overlap.value >= position.windowTimeMs;
    default:
        return true;
    }
}

// Positions of the kept items, newest first: from the list's end until the
// limit is reached.
template <typename FactsAt>
std::vector<qsizetype> keptFromEnd(qsizetype count, int limit, const Position &position, FactsAt factsAt)
{
    std::vector<qsizetype> kept;
    for (qsizetype i = count - 1; i >= 0 && qsizetype(kept.size()) < limit; --i)
        if (keeps(factsAt(i), position))
            kept.push_back(i);
    return kept;
}

} // namespace

QCborArray filterItems(const QCborArray &items, const Position &position, const QString &kind, const QString &listKey)
{
    if (items.isEmpty())
        return {};
    const int limit = itemLimit(position.historyBars, kind, listKey);
    const std::vector<qsizetype> kept = keptFromEnd(items.size(), limit, position,
                                                    [&items](qsizetype i) { return readItem(items.at(i)); });
    QCborArray result;
    for (auto it = kept.crbegin(); it != kept.crend(); ++it)
        result.append(items.at(*it));
    return result;
}

bool isItemListKey(const QString &key)
{
    return itemListKeys().contains(key);
}

QCborMap filterScene(const QCborMap &scene, const Position &position)
{
    return withFilteredList(scene, QStringLiteral("layers"),
                            [&](const QCborMap &layer) { return filterLayer(layer, position); });
}

// ---- scene index ----

namespace {

// Same data pointer: the maps share one immutable copy, so their contents
// are equal without reading them.
bool sameData(const QCborMap &a, const QCborMap &b)
{
    static_assert(sizeof(QCborMap) == sizeof(void *), "QCborMap is one shared data pointer");
    return std::memcmp(static_cast<const void *>(&a), static_cast<const void *>(&b), sizeof(QCborMap)) == 0;
}

QCborMap withoutKey(const QCborMap &map, QStringView key)
{
    QCborMap carried;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (it.key().toString() != key)
            carried.insert(it.key(), it.value());
    return carried;
}

} // namespace

namespace {

constexpr qint64 kNever = std::numeric_limits<qint64>::max();
constexpr qint64 kAlways = std::numeric_limits<qint64>::min();

// The smallest gating anchors from position `at` to the end, from its facts
// and those of the position after it.
void noteGate(const SceneIndex::List &list, size_t at)
{
    const SceneIndex::Item &facts = list.facts[at];
    qint64 byIndex = kNever, byTime = kNever; // never kept, or gated by the anchor
    if (facts.isMap) {
        if (facts.fillPane || facts.reach.kind == SceneIndex::Anchor::absent
            || facts.reach.kind == SceneIndex::Anchor::always)
            byIndex = byTime = kAlways;
        else if (facts.reach.kind == SceneIndex::Anchor::byIndex)
            byIndex = facts.reach.value;
        else
            byTime = facts.reach.value;
    }
    const size_t next = at + 1;
    list.minIndexFrom[at] = next < list.facts.size() ? std::min(byIndex, list.minIndexFrom[next]) : byIndex;
    list.minTimeFrom[at] = next < list.facts.size() ? std::min(byTime, list.minTimeFrom[next]) : byTime;
}

bool isPlainAnchor(const SceneIndex::Anchor &anchor)
{
    return anchor.kind == SceneIndex::Anchor::byIndex || anchor.kind == SceneIndex::Anchor::byTime;
}

// Extends the ordered tail down to position `at` when its item continues it.
void noteOrder(const SceneIndex::List &list, size_t at)
{
    if (list.orderedFrom != qsizetype(at) + 1)
        return; // the tail ended above
    const SceneIndex::Item &facts = list.facts[at];
    if (!facts.isMap || facts.fillPane || !isPlainAnchor(facts.reach) || !isPlainAnchor(facts.overlap))
        return;
    if (at + 1 < list.facts.size()) {
        const SceneIndex::Item &next = list.facts[at + 1];
        if (next.reach.kind != facts.reach.kind || next.overlap.kind != facts.overlap.kind
            || facts.reach.value > next.reach.value || facts.overlap.value > next.overlap.value)
            return;
    }
    list.orderedFrom = qsizetype(at);
}

// Reads facts down to position i, keeping the tail's smallest gating anchors.
const SceneIndex::Item &factsAt(const SceneIndex::List &list, qsizetype i)
{
    while (list.readFrom > i) {
        const qsizetype at = --list.readFrom;
        list.facts[size_t(at)] = readItem(list.items.at(at));
        noteGate(list, size_t(at));
        noteOrder(list, size_t(at));
    }
    if (list.readFrom == 0 && list.maxIndexTo.size() != list.facts.size()) {
        list.maxIndexTo.resize(list.facts.size());
        list.maxTimeTo.resize(list.facts.size());
        qint64 byIndex = kAlways, byTime = kAlways; // kAlways: can never overlap
        for (size_t at = 0; at < list.facts.size(); ++at) {
            const SceneIndex::Item &facts = list.facts[at];
            if (facts.isMap) {
                if (facts.fillPane || facts.overlap.kind == SceneIndex::Anchor::absent
                    || facts.overlap.kind == SceneIndex::Anchor::always)
                    byIndex = byTime = kNever;
                else if (facts.overlap.kind == SceneIndex::Anchor::byIndex)
                    byIndex = std::max(byIndex, facts.overlap.value);
                else
                    byTime = std::max(byTime, facts.overlap.value);
            }
            list.maxIndexTo[at] = byIndex;
            list.maxTimeTo[at] = byTime;
        }
    }
    return list.facts[size_t(i)];
}

// keptFromEnd over an indexed list as runs in list order, starting below the
// tail that no item of reaches the position yet (found by halving over the
// facts read so far). In the ordered tail what is kept is one run, found by
// halving too; below it the items are walked one by one.
const SceneNodeTemplate::ItemRuns &keptFromList(const SceneIndex::List &list, const Position &position)
{
    if (list.limitFor != position.historyBars) {
        list.limit = itemLimit(position.historyBars, list.kind, list.key);
        list.limitFor = position.historyBars;
    }
    const int limit = list.limit;
    const auto unreachedFrom = [&](qsizetype i) {
        return list.minIndexFrom[size_t(i)] > position.index && list.minTimeFrom[size_t(i)] > position.timeMs;
    };
    qsizetype lo = list.readFrom, hi = list.items.size();
    while (lo < hi) {
        const qsizetype mid = lo + (hi - lo) / 2;
        if (unreachedFrom(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    // Below `stop` no item overlaps the window (known once all are read).
    qsizetype stop = 0;
    if (!list.maxIndexTo.empty()) {
        qsizetype a = 0, b = lo;
        while (a < b) {
            const qsizetype mid = a + (b - a) / 2;
            if (list.maxIndexTo[size_t(mid)] < position.windowIndex
                && list.maxTimeTo[size_t(mid)] < position.windowTimeMs)
                a = mid + 1;
            else
                b = mid;
        }
        stop = a;
    }
    // Kept in the list between frames: a frame allocates nothing for its runs.
    SceneNodeTemplate::ItemRuns &newestFirst = list.kept;
    newestFirst.clear();
    qsizetype count = 0;
    qsizetype i = lo - 1;
    const qsizetype ordered = std::max(list.orderedFrom, stop);
    if (i >= ordered && limit > 0) {
        // Every item of the ordered tail below `lo` is reached (their reach
        // anchors never decrease); those overlapping the window end it.
        const bool byIndex = list.facts[size_t(i)].overlap.kind == SceneIndex::Anchor::byIndex;
        const qint64 window = byIndex ? position.windowIndex : position.windowTimeMs;
        qsizetype a = ordered, b = lo;
        while (a < b) {
            const qsizetype mid = a + (b - a) / 2;
            if (list.facts[size_t(mid)].overlap.value < window)
                a = mid + 1;
            else
                b = mid;
        }
        const qsizetype begin = std::max(a, lo - limit);
        if (begin < lo)
            newestFirst.push_back({begin, lo});
        count = lo - begin;
        i = ordered - 1;
    }
    for (; i >= stop && count < limit; --i) {
        if (!keeps(factsAt(list, i), position))
            continue;
        if (!newestFirst.empty() && newestFirst.back().begin == i + 1)
            --newestFirst.back().begin;
        else
            newestFirst.push_back({i, i + 1});
        ++count;
    }
    std::reverse(newestFirst.begin(), newestFirst.end());
    return newestFirst;
}

} // namespace

void SceneIndex::clear()
{
    m_scene = QCborMap();
    m_indexed = false;
    m_carried = QCborMap();
    m_carriedVariant.clear();
    m_layers.clear();
    m_shaped = false;
    m_shapeError.clear();
}

void SceneIndex::reset(const QCborMap &scene)
{
    if (m_indexed && sameData(scene, m_scene))
        return;
    // A scene whose fields did not convert is read again whole.
    if (m_indexed && m_shapeError.isEmpty()) {
        update(scene);
        return;
    }
    clear();
    m_scene = scene;
    index();
    m_indexed = true;
}

namespace {

// The node's entries but its item lists, and those lists, nothing read yet.
SceneIndex::Node readNode(const QCborMap &source)
{
    SceneIndex::Node node;
    node.source = source;
    const QString kind = BlueprintJson::text(source.value(QStringLiteral("kind"))).trimmed();
    qsizetype entry = 0;
    for (auto it = source.cbegin(); it != source.cend(); ++it, ++entry) {
        const QString key = it.key().toString();
        if (!isItemListKey(key) || (key == u"rows" && kind == u"table")) {
            node.carried.insert(it.key(), it.value());
            continue;
        }
        SceneIndex::List list;
        list.entry = entry;
        list.key = key;
        list.kind = kind;
        // Only lists hold items; anything else there shows nothing.
        if (it.value().isArray())
            list.items = it.value().toArray();
        list.readFrom = list.items.size();
        list.orderedFrom = list.items.size();
        node.lists.push_back(std::move(list));
    }
    return node;
}

// Room for the facts and conversions of a list read afresh.
void sizeFresh(SceneIndex::List &list)
{
    list.facts.assign(size_t(list.items.size()), {});
    list.minIndexFrom.assign(size_t(list.items.size()), 0);
    list.minTimeFrom.assign(size_t(list.items.size()), 0);
    list.converted = QVariantList(list.items.size());
    list.readFrom = list.items.size();
    list.orderedFrom = list.items.size();
}

// The same item: one shared map or list (its content cannot have changed
// while the index held it), or an equal plain value.
bool sameItem(const QCborValue &a, const QCborValue &b)
{
    if (a.isMap() || b.isMap())
        return a.isMap() && b.isMap() && sameData(a.toMap(), b.toMap());
    if (a.isArray() || b.isArray()) {
        static_assert(sizeof(QCborArray) == sizeof(void *), "QCborArray is one shared data pointer");
        const QCborArray x = a.toArray(), y = b.toArray();
        return a.isArray() && b.isArray()
               && std::memcmp(static_cast<const void *>(&x), static_cast<const void *>(&y), sizeof(QCborArray)) == 0;
    }
    return a == b;
}

// How the items of `before` moved into `after`: the dropped head is found
// from the first new item, then every item that stayed is checked.
SceneNodeTemplate::ItemEdit itemEdit(const QCborArray &before, const QCborArray &after)
{
    SceneNodeTemplate::ItemEdit edit;
    edit.size = after.size();
    if (before.isEmpty() || after.isEmpty()) {
        edit.dropped = before.size();
        return edit;
    }
    const QCborValue first = after.at(0);
    edit.dropped = before.size();
    for (qsizetype d = 0; d < before.size(); ++d)
        if (sameItem(before.at(d), first)) {
            edit.dropped = d;
            break;
        }
    const qsizetype kept = std::min(after.size(), before.size() - edit.dropped);
    for (qsizetype i = 0; i < kept; ++i)
        if (!sameItem(before.at(edit.dropped + i), after.at(i)))
            edit.changed.push_back(i);
    return edit;
}

// Moves what `old` read of its items into `list` (fresh, over the new
// items), as `edit` says they moved: the facts read at the end stay read,
// new and changed items among them are read now.
void takeOver(SceneIndex::List &list, SceneIndex::List &old, const SceneNodeTemplate::ItemEdit &edit)
{
    const qsizetype oldSize = old.items.size();
    const qsizetype dropped = std::min(edit.dropped, oldSize);
    const qsizetype size = list.items.size();
    const qsizetype kept = std::min(size, oldSize - dropped);
    // The old list's storage, moved along: appending costs the new items only.
    list.facts = std::move(old.facts);
    list.minIndexFrom = std::move(old.minIndexFrom);
    list.minTimeFrom = std::move(old.minTimeFrom);
    list.converted = std::move(old.converted);
    if (dropped > 0) {
        list.facts.erase(list.facts.begin(), list.facts.begin() + dropped);
        list.minIndexFrom.erase(list.minIndexFrom.begin(), list.minIndexFrom.begin() + dropped);
        list.minTimeFrom.erase(list.minTimeFrom.begin(), list.minTimeFrom.begin() + dropped);
        list.converted.remove(0, dropped);
    }
    // Shrunk first, so every position from `kept` on starts unread.
    list.facts.resize(size_t(kept));
    list.converted.resize(kept);
    list.facts.resize(size_t(size));
    list.minIndexFrom.resize(size_t(size));
    list.minTimeFrom.resize(size_t(size));
    list.converted.resize(size);
    for (const qsizetype at : edit.changed) {
        list.facts[size_t(at)] = {};
        list.converted[at] = QVariant();
    }
    list.readFrom = size;
    list.orderedFrom = size;
    if (old.readFrom >= oldSize)
        return; // nothing was read: the list reads lazily as a fresh one
    const qsizetype readFrom = std::clamp<qsizetype>(old.readFrom - dropped, 0, size);
    for (const qsizetype at : edit.changed)
        if (at >= readFrom)
            list.facts[size_t(at)] = readItem(list.items.at(at));
    for (qsizetype at = kept; at < size; ++at)
        list.facts[size_t(at)] = readItem(list.items.at(at));
    for (qsizetype at = size - 1; at >= readFrom; --at) {
        noteGate(list, size_t(at));
        noteOrder(list, size_t(at));
    }
    list.readFrom = readFrom;
    if (readFrom == 0 && size > 0)
        factsAt(list, 0); // every item is read: where a walk may stop, as a fresh read gives
}

// Ids that name one entry only: the others are never matched.
template <class Entry>
QHash<QString, Entry *> uniqueIds(std::vector<Entry> &entries, const QStringList &ids)
{
    QHash<QString, Entry *> found;
    QSet<QString> repeated;
    for (size_t i = 0; i < entries.size(); ++i) {
        const QString &id = ids.at(qsizetype(i));
        if (id.isEmpty() || repeated.contains(id))
            continue;
        if (found.contains(id)) {
            found.remove(id);
            repeated.insert(id);
            continue;
        }
        found.insert(id, &entries[i]);
    }
    return found;
}

QString idOf(const QCborMap &map)
{
    return BlueprintJson::text(map.value(QStringLiteral("id")));
}

// The node for `source`, taking over what `old` (the node of the same id in
// the indexed scene, or none) read and converted that still holds.
SceneIndex::Node updatedNode(const QCborMap &source, SceneIndex::Node *old)
{
    if (old && sameData(source, old->source))
        return std::move(*old);
    SceneIndex::Node node = readNode(source);
    const bool sameFields = old && node.carried == old->carried;
    if (sameFields) {
        node.carriedVariant = std::move(old->carriedVariant);
        node.shape = std::move(old->shape);
        node.shapeMade = old->shapeMade;
    } else {
        node.carriedVariant = node.carried.toVariantMap();
    }
    const QString drawnKey = node.shape ? QLatin1String(node.shape->listKey()) : QString();
    bool drawnSeen = false;
    for (SceneIndex::List &list : node.lists) {
        SceneIndex::List *before = nullptr;
        if (old)
            for (SceneIndex::List &candidate : old->lists)
                if (candidate.key == list.key)
                    before = &candidate;
        const SceneNodeTemplate::ItemEdit edit =
            before ? itemEdit(before->items, list.items)
                   : SceneNodeTemplate::ItemEdit{.dropped = std::numeric_limits<qsizetype>::max(),
                                                 .changed = {},
                                                 .size = list.items.size()};
        if (before) {
            takeOver(list, *before, edit);
            before->key.clear(); // its storage is taken: nothing else matches it
        } else
            sizeFresh(list);
        if (node.shape && list.key == drawnKey) {
            node.shape->editItems(edit);
            drawnSeen = true;
        }
    }
    // The drawn list is gone: what the shape converted of it is too.
    if (node.shape && !drawnSeen)
        node.shape->editItems({.dropped = std::numeric_limits<qsizetype>::max(), .changed = {}, .size = 0});
    return node;
}

} // namespace

void SceneIndex::update(const QCborMap &scene)
{
    m_scene = scene;
    m_shaped = false;
    const QCborMap carried = withoutKey(scene, u"layers");
    if (carried != m_carried) {
        m_carried = carried;
        m_carriedVariant = m_carried.toVariantMap();
    }
    QStringList oldLayerIds;
    for (const Layer &layer : m_layers)
        oldLayerIds << idOf(layer.source);
    QHash<QString, Layer *> oldLayers = uniqueIds(m_layers, oldLayerIds);
    std::vector<Layer> layers;
    for (const QCborValue &layerValue : scene.value(QStringLiteral("layers")).toArray()) {
        if (!layerValue.isMap())
            continue;
        const QCborMap layerMap = layerValue.toMap();
        Layer *old = oldLayers.take(idOf(layerMap));
        if (old && sameData(layerMap, old->source)) {
            layers.push_back(std::move(*old));
            continue;
        }
        Layer layer;
        layer.source = layerMap;
        layer.carried = withoutKey(layerMap, u"nodes");
        if (old && layer.carried == old->carried) {
            layer.carriedVariant = std::move(old->carriedVariant);
            layer.shell = std::move(old->shell);
            layer.shellMade = old->shellMade;
        } else {
            layer.carriedVariant = layer.carried.toVariantMap();
        }
        std::vector<QCborMap> nodeMaps;
        for (const QCborValue &nodeValue : layerMap.value(QStringLiteral("nodes")).toArray())
            if (nodeValue.isMap())
                nodeMaps.push_back(nodeValue.toMap());
        // Nodes that neither changed nor moved (a dropped head shifts them
        // all alike) are taken over in order without reading their ids, so
        // a layer that gained a node costs what it gained; the rest are
        // matched by id among the old nodes left over.
        std::vector<Node> &oldList = old ? old->nodes : layer.nodes;
        size_t shift = 0;
        while (!nodeMaps.empty() && shift < oldList.size() && !sameData(nodeMaps.front(), oldList[shift].source))
            ++shift;
        if (shift == oldList.size())
            shift = 0;
        std::vector<Node *> matched(nodeMaps.size(), nullptr);
        std::vector<bool> taken(oldList.size(), false);
        bool unmatched = false;
        for (size_t i = 0; i < nodeMaps.size(); ++i) {
            const size_t at = i + shift;
            if (at < oldList.size() && sameData(nodeMaps[i], oldList[at].source)) {
                matched[i] = &oldList[at];
                taken[at] = true;
            } else {
                unmatched = true;
            }
        }
        QHash<QString, Node *> oldNodes;
        if (unmatched) {
            std::vector<Node *> left;
            QStringList ids;
            for (size_t at = 0; at < oldList.size(); ++at)
                if (!taken[at]) {
                    left.push_back(&oldList[at]);
                    ids << idOf(oldList[at].source);
                }
            QHash<QString, Node **> byId = uniqueIds(left, ids);
            for (auto it = byId.cbegin(); it != byId.cend(); ++it)
                oldNodes.insert(it.key(), *it.value());
        }
        std::vector<Node> nodes;
        nodes.reserve(nodeMaps.size());
        for (size_t i = 0; i < nodeMaps.size(); ++i)
            nodes.push_back(matched[i] ? std::move(*matched[i])
                                       : updatedNode(nodeMaps[i], oldNodes.take(idOf(nodeMaps[i]))));
        layer.nodes = std::move(nodes);
        layers.push_back(std::move(layer));
    }
    m_layers = std::move(layers);
}

void SceneIndex::index()
{
    m_carried = withoutKey(m_scene, u"layers");
    m_carriedVariant = m_carried.toVariantMap();
    for (const QCborValue &layerValue : m_scene.value(QStringLiteral("layers")).toArray()) {
        if (!layerValue.isMap())
            continue;
        Layer layer;
        layer.source = layerValue.toMap();
        layer.carried = withoutKey(layer.source, u"nodes");
        layer.carriedVariant = layer.carried.toVariantMap();
        for (const QCborValue &nodeValue : layer.source.value(QStringLiteral("nodes")).toArray()) {
            if (!nodeValue.isMap())
                continue;
            Node node = readNode(nodeValue.toMap());
            for (List &list : node.lists)
                sizeFresh(list);
            node.carriedVariant = node.carried.toVariantMap();
            layer.nodes.push_back(std::move(node));
        }
        m_layers.push_back(std::move(layer));
    }
}

QCborMap SceneIndex::filter(const Position &position) const
{
    QCborMap filtered = m_carried;
    QCborArray layers;
    for (const Layer &layer : m_layers) {
        QCborMap layerMap = layer.carried;
        QCborArray nodes;
        for (const Node &node : layer.nodes) {
            QCborMap nodeMap;
            auto list = node.lists.cbegin();
            qsizetype entry = 0;
            for (auto it = node.source.cbegin(); it != node.source.cend(); ++it, ++entry) {
                if (list == node.lists.cend() || list->entry != entry) {
                    nodeMap.insert(it.key(), it.value());
                    continue;
                }
                QCborArray items;
                for (const SceneNodeTemplate::ItemRun &run : keptFromList(*list, position))
                    for (qsizetype k = run.begin; k < run.end; ++k)
                        items.append(list->items.at(k));
                nodeMap.insert(it.key(), items);
                ++list;
            }
            nodes.append(nodeMap);
        }
        layerMap.insert(QStringLiteral("nodes"), nodes);
        layers.append(layerMap);
    }
    filtered.insert(QStringLiteral("layers"), layers);
    return filtered;
}

QVariantMap SceneIndex::filterToVariant(const Position &position)
{
    QVariantMap filtered = m_carriedVariant;
    QVariantList layers;
    layers.reserve(qsizetype(m_layers.size()));
    for (Layer &layer : m_layers) {
        QVariantMap layerMap = layer.carriedVariant;
        QVariantList nodes;
        nodes.reserve(qsizetype(layer.nodes.size()));
        for (Node &node : layer.nodes) {
            QVariantMap nodeMap = node.carriedVariant;
            for (List &list : node.lists) {
                QVariantList items;
                for (const SceneNodeTemplate::ItemRun &run : keptFromList(list, position))
                    for (qsizetype k = run.begin; k < run.end; ++k) {
                        QVariant &converted = list.converted[k];
                        if (!converted.isValid())
                            converted = list.items.at(k).toVariant();
                        items.append(converted);
                    }
                nodeMap.insert(list.key, items);
            }
            nodes.append(nodeMap);
        }
        layerMap.insert(QStringLiteral("nodes"), nodes);
        layers.append(layerMap);
    }
    filtered.insert(QStringLiteral("layers"), layers);
    return filtered;
}

void SceneIndex::prepareShapes()
{
    m_shaped = true;
    qsizetype shapes = 0;
    try {
        for (Layer &layer : m_layers) {
            if (!layer.shellMade) {
                layer.shell = BackTestChartVisualSceneBuilder::layerFields(layer.carriedVariant);
                layer.shellMade = true;
            }
            for (Node &node : layer.nodes) {
                node.drawnList = -1;
                // Past the node cap nothing more is drawn (nor read).
                if (shapes >= BackTestChartVisualSceneBuilder::kMaxNodes) {
                    node.shape.reset();
                    node.shapeMade = false;
                    continue;
                }
                if (!node.shapeMade) {
                    node.shape = SceneNodeTemplate::make(node.carriedVariant);
                    node.shapeMade = true;
                }
                if (!node.shape)
                    continue;
                ++shapes;
                for (size_t l = 0; l < node.lists.size(); ++l)
                    if (node.lists[l].key == QLatin1String(node.shape->listKey()))
                        node.drawnList = int(l);
            }
        }
    } catch (const SceneJsonError &error) {
        m_shapeError = QString::fromStdString(error.what());
    }
}

SceneBuildResult SceneIndex::build(const Position &position, const KLineList &bars)
{
    if (!m_shaped)
        prepareShapes();
    if (!m_shapeError.isEmpty())
        return {nullptr, m_shapeError};
    QList<LumtraVisualLayer> layers;
    layers.reserve(qsizetype(m_layers.size()));
    try {
        for (Layer &layer : m_layers) {
            LumtraVisualLayer built = layer.shell;
            for (Node &node : layer.nodes) {
                if (!node.shape)
                    continue;
                if (node.drawnList < 0) {
                    built.nodes.append(node.shape->node());
                    continue;
                }
                const List &list = node.lists[size_t(node.drawnList)];
                built.nodes.append(node.shape->withItems(list.items, keptFromList(list, position)));
            }
            layers.append(std::move(built));
        }
    } catch (const SceneJsonError &error) {
        return {nullptr, QString::fromStdString(error.what())};
    }
    return BackTestChartVisualSceneBuilder::assemble(layers, bars);
}

} // namespace ReplaySceneFilter

// ---- playback -------------------------------------------------------------------------

namespace ReplayPlayback {

int seekStep(bool hasFrames, qint64 first, qint64 last)
{
    if (!hasFrames)
        return 1;
    const qint64 range = std::max<qint64>(last - first, 1);
    if (range <= 240)
        return 12;
    if (range <= 2400)
        return 48;
    if (range <= 24000)
        return 160;
    return 400;
}

int nearestFrame(const QList<qint64> &sources, qint64 target)
{
    if (sources.isEmpty())
        return -1;
    int lo = 0;
    int hi = static_cast<int>(sources.size()) - 1;
    int probe = 0;
    while (lo <= hi) {
        probe = (lo + hi) / 2;
        const qint64 value = sources.at(probe);
        if (value == target)
            break;
        if (value < target)
            lo = probe + 1;
        else
            hi = probe - 1;
    }
    if (probe < sources.size() - 1
        && std::llabs(sources.at(probe + 1) - target) < std::llabs(sources.at(probe) - target))
        ++probe;
    return std::clamp(probe, 0, static_cast<int>(sources.size()) - 1);
}

QList<int> thinnedPositions(int count)
{
    QList<int> kept;
    if (count <= kMaxFrames) {
        kept.reserve(count);
        for (int i = 0; i < count; ++i)
            kept.append(i);
        return kept;
    }
    const int half = count / 2;
    for (int i = 0; i < half; i += 2)
        kept.append(i);
    for (int i = half; i < count; ++i)
        kept.append(i);
    return kept;
}

} // namespace ReplayPlayback

// ---- layout and timeline ------------------------------------------------------------------

namespace ReplayLayout {

double largestPanelWidth(double workspaceWidth)
{
    return std::max(180.0, workspaceWidth - 1 - 360);
}

double panelWidth(double stored, double workspaceWidth)
{
    return std::clamp(stored, 180.0, largestPanelWidth(workspaceWidth));
}

double resizedPanelWidth(double stored, double movement, double workspaceWidth)
{
    return std::clamp(panelWidth(stored, workspaceWidth) + movement, 180.0, largestPanelWidth(workspaceWidth));
}

double handleLeft(double panel, double workspaceWidth)
{
    return std::clamp(panel + 0.5 - 3, 0.0, std::max(0.0, workspaceWidth - 6));
}

} // namespace ReplayLayout

namespace ReplayTimeline {

QList<int> tickIndexes(int n)
{
    if (n < 1)
        return {};
    if (n == 1)
        return {0};
    const int step = std::clamp(static_cast<int>(std::ceil((n - 1) / 9.0)), 1, n - 1);
    QList<int> ticks;
    for (int t = 0; t <= n - 1; t += step)
        ticks.append(t);
    if (ticks.last() != n - 1)
        ticks.append(n - 1);
    return ticks;
}

double Geometry::positionOf(double ratio) const
{
    const double r = std::clamp(ratio, 0.0, 1.0);
    return trackWidth > 0 ? trackLeft + trackWidth * r : width * r;
}

double Geometry::ratioOf(double x) const
{
    return trackWidth > 0 ? std::clamp((x - trackLeft) / trackWidth, 0.0, 1.0) : 0.0;
}

Geometry geometry(double rowWidth, std::optional<double> chartContentWidth, double leftAxisWidth)
{
    Geometry g;
    g.width = rowWidth;
    double content = chartContentWidth && *chartContentWidth > 0 ? *chartContentWidth : rowWidth;
    content = std::max(0.0, std::min(rowWidth, content));
    const double left = std::clamp(leftAxisWidth, 0.0, std::max(0.0, rowWidth));
    g.trackLeft = content > 0 ? left : 0;
    g.trackWidth = std::min(content, std::max(rowWidth - g.trackLeft, 0.0));
    if (!(g.trackWidth > 0))
        g.trackWidth = 0;
    return g;
}

int offsetAt(const Geometry &g, double x, int n)
{
    if (n <= 1)
        return 0;
    const double r = g.ratioOf(x);
    return std::clamp(static_cast<int>(std::round(r * (n - 1))), 0, n - 1);
}

} // namespace ReplayTimeline
