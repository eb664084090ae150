#include "strategy/runtime/blueprint_runtime_events.h"

#include "strategy/model/blueprint_json.h"
#include "strategy/model/blueprint_runtime_state_derived.h"
#include "strategy/model/blueprint_runtime_state_names.h"
#include "strategy/runtime/blueprint_runtime_accounting.h"
#include "strategy/runtime/blueprint_runtime_kept_keyed_map.h"
#include "strategy/runtime/blueprint_runtime_kept_text.h"
#include "strategy/runtime/blueprint_runtime_node_evaluator.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"
#include "strategy/runtime/blueprint_runtime_timeframe.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <QHash>

#include <array>

#include <algorithm>
#include <optional>
#include <utility>

using namespace BlueprintRuntimeValues;

namespace {

const QString seqKey = QStringLiteral("_seq");

QString seqCounterKey(const QString &queueKey)
{
    return QStringLiteral("event.queue.seq.") + queueKey;
}

// A queue's state key and its counter's; those of the runtime's two queues
// are hashed once.
struct QueueKeys {
    BlueprintRuntimeStateKey queue;
    BlueprintRuntimeStateKey counter;
};

QueueKeys queueKeysOf(const QString &queueKey)
{
    using BlueprintRuntimeEvents::orderQueueKey;
    using BlueprintRuntimeEvents::positionQueueKey;
    static const QueueKeys order{orderQueueKey, seqCounterKey(orderQueueKey)};
    static const QueueKeys position{positionQueueKey, seqCounterKey(positionQueueKey)};
    if (queueKey == orderQueueKey)
        return order;
    if (queueKey == positionQueueKey)
        return position;
    return {queueKey, seqCounterKey(queueKey)};
}

// Kept beside a queue value read or written in its numbered form (every
// member a map with a "_seq" of at least 1): the highest number in it. While
// the counter is an integer not below it, reading the queue changes nothing
// and gives the stored list as it is.
struct NumberedQueue {
    qint64 highestSeq = 0;
};

const QString numberedQueueKind = QStringLiteral("numberedQueue");

void keepNumbered(BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &queueKey, qint64 highestSeq)
{
    BlueprintRuntimeStateDerived::keep(state, queueKey, numberedQueueKind,
                                       std::make_shared<const NumberedQueue>(NumberedQueue{highestSeq}));
}

// The stored queue when it is known to be in its numbered form with its counter up to date.
std::optional<QCborArray> numberedQueue(const BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &queueKey,
                                        const QCborValue &counter)
{
    const auto numbered = BlueprintRuntimeStateDerived::find<NumberedQueue>(state, queueKey, numberedQueueKind);
    if (!numbered || !counter.isInteger() || counter.toInteger() < numbered->highestSeq)
        return std::nullopt;
    return state.value(queueKey).toArray();
}

QString cursorKey(const QString &queueKey, const QString &nodeId)
{
    return QStringLiteral("event.cursor.") + queueKey + u'.' + nodeId;
}

// "_seq" read leniently: integers, truncated numbers, integer text, true as 1.
qint64 eventSeq(const QCborMap &event)
{
    const QCborValue seq = event.value(seqKey);
    if (seq.isInteger() || seq.isDouble() || seq.isString() || seq.isBool())
        return toInt(seq, 0);
    return 0;
}

bool isFilterWildcard(const QString &text)
{
    return text == u"*" || text == u"ALL" || text == u"ANY";
}

bool matchesFilter(const QString &filter, const QString &value)
{
    return filter.isEmpty() || filter == value;
}

// Both events are made from a map of their keys, so no key is searched for
// or encoded again.
// Made with their queue number ("_seq", the last key, as a push appends it).
QCborMap orderEvent(const BlueprintRuntimeOrderIntent &intent, qint64 nowMs, qint64 seq)
{
    // Made from the last event's map: only the values that differ from it are written.
    thread_local BlueprintRuntimeKeptKeyedMap event(keysWithNulls({"intentId", "sourceNodeId", "symbol", "side", "qty",
                                                                   "requestedPrice", "fillPrice", "orderType", "status",
                                                                   "reason", "realizedPnl", "fee", "timeMs", "_seq"}),
                                                    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    // Event after event repeats these texts: each field's last ones are compared, not hashed.
    thread_local std::array<BlueprintRuntimeKeptTextSlot, 6> texts;
    return event.make({intent.intentId, texts[0].of(intent.sourceNodeId), texts[1].of(intent.symbol),
                       texts[2].of(intent.side), intent.qty, intent.requestedPrice, intent.fillPrice,
                       texts[3].of(intent.orderType), texts[4].of(intent.status), texts[5].of(intent.reason),
                       intent.realizedPnl, intent.fee, nowMs, seq});
}

QCborMap positionEvent(const QString &symbol, qint64 nowMs, const BlueprintRuntimeState &state, qint64 seq)
{
    const BlueprintRuntimeAccounting::PositionKeys position = BlueprintRuntimeAccounting::positionKeys(symbol);
    const double qty = toDouble(state.value(position.qty), 0.0);
    const double avgPrice = toDouble(state.value(position.avgPrice), 0.0);
    const QString side = qty > 0 ? QStringLiteral("LONG") : qty < 0 ? QStringLiteral("SHORT") : QStringLiteral("FLAT");
    thread_local BlueprintRuntimeKeptKeyedMap event(keysWithNulls(
                                                        {"symbol", "qty", "avgPrice", "side", "timeMs", "_seq"}),
                                                    {0, 1, 2, 3, 4, 5});
    thread_local std::array<BlueprintRuntimeKeptTextSlot, 2> texts;
    return event.make({texts[0].of(symbol), qty, avgPrice, texts[1].of(side), nowMs, seq});
}

bool timerActive(const QCborMap &inputs, const BlueprintNodeInstance &node, qint64 nowMs, BlueprintRuntimeState &state)
{
    // Unconnected ports take the rule's fallbacks instead of their type
    // defaults (false, 0), so a timer dropped on the canvas just runs.
    const QString enabledKey = QStringLiteral("enabled");
    const QString intervalKey = QStringLiteral("intervalSec");
    const bool enabled = !BlueprintRuntimeNodeEvaluator::isConnected(inputs, enabledKey)
                         || toBool(inputs.value(enabledKey), true);
    if (!enabled)
        return false;
    const qint64 paramInterval = toInt(node.params().value(intervalKey), 60);
    const qint64 interval = std::clamp<qint64>(BlueprintRuntimeNodeEvaluator::isConnected(inputs, intervalKey)
                                                   ? toInt(inputs.value(intervalKey), paramInterval)
                                                   : paramInterval,
                                               1, 86'400);
    const QString lastKey = QStringLiteral("event.timer.last.") + node.id();
    const qint64 last = toInt(state.value(lastKey), 0);
    if (last > 0 && nowMs - last < interval * 1000)
        return false;
    state.insert(lastKey, nowMs);
    return true;
}

// The timeframe text a bar event asks for, before normalising.
// The timeframe text the source itself gives: its input, else its param.
QString ownTimeframeText(const QCborMap &inputs, const BlueprintNodeInstance &node)
{
    const QString timeframeKey = QStringLiteral("timeframe");
    QString text = textOr(inputs.value(timeframeKey)).trimmed();
    if (text.isEmpty())
        text = textOr(node.params().value(timeframeKey)).trimmed();
    return text;
}

// The run's interval, for a source that gives no timeframe itself.
QString stateTimeframeText(const BlueprintRuntimeState &state)
{
    const QCborValue context = state.value(BlueprintRuntimeStateNames::contextInterval);
    const QCborValue backtest = state.value(BlueprintRuntimeStateNames::backtestInterval);
    return BlueprintJson::isAbsent(context) ? textOr(backtest, QStringLiteral("1m")).trimmed()
                                            : textOr(context).trimmed();
}

struct EventTimeframe {
    QString normalized;
    qint64 intervalMs = 0;
};

// The normalised timeframe of a text and its length. Bar events ask for the
// same few texts every tick, so the last ones this thread parsed are kept.
const EventTimeframe &eventTimeframeOf(const QString &text)
{
    thread_local QHash<QString, EventTimeframe> recent;
    return keptPerText(recent, text, 8, [&text] {
        EventTimeframe timeframe;
        timeframe.normalized = BlueprintRuntimeTimeframe::normalizeEventTimeframe(text);
        timeframe.intervalMs = BlueprintRuntimeTimeframe::intervalToMilliseconds(timeframe.normalized);
        return timeframe;
    });
}

using BlueprintRuntimeEvents::EventSourceMemo;

EventSourceMemo::Kind eventSourceKind(const QString &schemaId)
{
    using Kind = EventSourceMemo::Kind;
    static const QHash<QString, Kind> kinds{
        {QStringLiteral("event.on_start"), Kind::start},
        {QStringLiteral("event.on_stop"), Kind::stop},
        {QStringLiteral("event.on_timer"), Kind::timer},
        {QStringLiteral("event.on_order_update"), Kind::orderQueue},
        {QStringLiteral("event.on_trade_transaction"), Kind::orderQueue},
        {QStringLiteral("event.on_position_update"), Kind::positionQueue},
        {QStringLiteral("event.on_bar"), Kind::bar},
        {QStringLiteral("event.on_bar_open"), Kind::barOpen},
        {QStringLiteral("event.on_bar_close"), Kind::barClose},
    };
    return kinds.value(schemaId, Kind::other);
}

const QString &bucketKeyPrefixOf(EventSourceMemo::Kind kind)
{
    static const QString bar = QStringLiteral("event.bar.lastBucket");
    static const QString barOpen = QStringLiteral("event.bar_open.lastBucket");
    static const QString barClose = QStringLiteral("event.bar_close.lastBucket");
    return kind == EventSourceMemo::Kind::barOpen ? barOpen : kind == EventSourceMemo::Kind::barClose ? barClose : bar;
}

// The run's interval as a source without a timeframe of its own reads it,
// read again only when one of its two keys was written since.
const QString &keptStateTimeframeText(const BlueprintRuntimeState &state, EventSourceMemo &memo)
{
    const std::array<qint64, 2> stamps{state.valueRevision(BlueprintRuntimeStateNames::contextInterval),
                                       state.valueRevision(BlueprintRuntimeStateNames::backtestInterval)};
    if (!memo.stateTimeframeText || memo.stateTimeframeStamps != stamps) {
        memo.stateTimeframeText = stateTimeframeText(state);
        memo.stateTimeframeStamps = stamps;
    }
    return *memo.stateTimeframeText;
}

// Notes `bucket` as the period last seen at the bucket key's stamp now, and
// its times where the source gives its timeframe itself (`ownText`) and the
// key holds a value.
void noteSeenBucket(EventSourceMemo &memo, qint64 bucket, const BlueprintRuntimeState &state, bool ownText)
{
    memo.seenBucket = bucket;
    memo.seenBucketStamp = state.valueRevision(memo.bucketKey);
    memo.quietFrom = 1;
    memo.quietTo = 0;
    if (!ownText || memo.seenBucketStamp == 0)
        return;
    // The times whose division by the interval gives the bucket: the
    // division truncates toward zero, so bucket 0 spans both sides of it.
    const qint64 span = memo.intervalMs - 1;
    qint64 edge = 0, from = 0, to = 0;
    if (__builtin_mul_overflow(bucket, memo.intervalMs, &edge)
        || __builtin_sub_overflow(edge, bucket > 0 ? 0 : span, &from)
        || __builtin_add_overflow(edge, bucket < 0 ? 0 : span, &to))
        return;
    memo.quietFrom = from;
    memo.quietTo = to;
}

// Fires on the first tick in a new period. The keys are made again only when
// the timeframe text differs from the one `memo` was made for; the bucket
// itself is read from the state, which may have been replaced or rewound.
bool barEventActive(const QCborMap &inputs, const BlueprintNodeInstance &node, qint64 nowMs,
                    BlueprintRuntimeState &state, const QString &bucketKeyPrefix, EventSourceMemo &memo)
{
    QString own;
    const QString *text = &own;
    if (memo.inputsFixed) {
        if (!memo.ownTimeframeText)
            memo.ownTimeframeText = ownTimeframeText(inputs, node);
        text = &*memo.ownTimeframeText;
    } else {
        own = ownTimeframeText(inputs, node);
    }
    if (text->isEmpty())
        text = &keptStateTimeframeText(state, memo);
    // A kept text is the memo's own (shared): no characters are compared.
    const bool sameText = BlueprintRuntimeValues::sameData(memo.timeframeText, *text);
    if (!memo.made || (!sameText && memo.timeframeText != *text)) {
        const EventTimeframe resolved = eventTimeframeOf(*text);
        memo.made = true;
        memo.timeframeText = *text;
        memo.intervalMs = resolved.intervalMs;
        memo.bucketKey = QString(bucketKeyPrefix + u'.' + node.id() + u'.' + resolved.normalized);
        memo.bucketPlaced = false;
        memo.timeframeKey = QString(QStringLiteral("event.timeframe.") + node.id());
        memo.timeframe = resolved.normalized;
        memo.seenBucketStamp = 0;
        memo.quietFrom = 1;
        memo.quietTo = 0;
    }
    if (memo.intervalMs <= 0)
        return false;
    const qint64 bucket = nowMs / memo.intervalMs;
    if (memo.seenBucketStamp != 0 && memo.seenBucket == bucket
        && state.valueRevision(memo.bucketKey) == memo.seenBucketStamp)
        return false;
    const bool ownText = memo.inputsFixed && text == &*memo.ownTimeframeText;
    if (toInt(state.value(memo.bucketKey), -1) != bucket) {
        state.insert(memo.bucketKey, bucket);
        state.insert(memo.timeframeKey, memo.timeframe);
        noteSeenBucket(memo, bucket, state, ownText);
        return true;
    }
    noteSeenBucket(memo, bucket, state, ownText);
    return false;
}

} // namespace

namespace BlueprintRuntimeEvents {

int eventPriority(const QString &schemaId)
{
    static const QHash<QString, int> priorities{
        {QStringLiteral("event.on_start"), 0},
        {QStringLiteral("event.on_bar_open"), 1},
        {QStringLiteral("event.on_bar"), 2},
        {QStringLiteral("event.on_bar_close"), 3},
        {QStringLiteral("event.on_tick"), 4},
        {QStringLiteral("event.on_timer"), 5},
        {QStringLiteral("event.on_order_update"), 6},
        {QStringLiteral("event.on_trade_transaction"), 6},
        {QStringLiteral("event.on_position_update"), 6},
        {QStringLiteral("event.on_stop"), 7},
    };
    return priorities.value(schemaId, 8);
}

void sortEventSourceIds(QStringList &ids, const QHash<QString, BlueprintNodeSchemaPtr> &schemas)
{
    const auto priorityOf = [&schemas](const QString &id) {
        const BlueprintNodeSchemaPtr schema = schemas.value(id);
        return schema ? eventPriority(schema->id) : 8;
    };
    std::stable_sort(ids.begin(), ids.end(), [&](const QString &a, const QString &b) {
        const int pa = priorityOf(a);
        const int pb = priorityOf(b);
        return pa != pb ? pa < pb : a < b;
    });
}

bool resolveEventSourceActive(const QCborMap &inputs, const BlueprintNodeInstance &node, qint64 nowMs,
                              BlueprintRuntimeState &state, const BlueprintNodeSchema &schema)
{
    EventSourceMemo memo;
    return resolveEventSourceActive(inputs, node, nowMs, state, schema, memo);
}

bool resolveEventSourceActive(const QCborMap &inputs, const BlueprintNodeInstance &node, qint64 nowMs,
                              BlueprintRuntimeState &state, const BlueprintNodeSchema &schema, EventSourceMemo &memo)
{
    using Kind = EventSourceMemo::Kind;
    if (memo.kind == Kind::unresolved)
        memo.kind = eventSourceKind(schema.id);
    switch (memo.kind) {
    case Kind::start: {
        const QString key = QStringLiteral("event.start.fired");
        if (toBool(state.value(key)))
            return false;
        state.insert(key, true);
        return true;
    }
    case Kind::stop: {
        const bool enabled = toBool(inputs.value(QStringLiteral("enabled")), true);
        const QString firedKey = QStringLiteral("event.stop.fired");
        if (!enabled || !toBool(state.value(QStringLiteral("event.stop.requested"))) || toBool(state.value(firedKey)))
            return false;
        state.insert(firedKey, true);
        return true;
    }
    case Kind::timer:
        return timerActive(inputs, node, nowMs, state);
    case Kind::orderQueue: {
        const EventFilter filter = [&inputs](const QCborMap &event) { return matchesOrderEventFilter(inputs, event); };
        return hasPendingQueuedEventForNode(filter, node.id(), orderQueueKey, state);
    }
    case Kind::positionQueue: {
        const EventFilter filter = [&inputs](const QCborMap &event) {
            return matchesPositionEventFilter(inputs, event);
        };
        return hasPendingQueuedEventForNode(filter, node.id(), positionQueueKey, state);
    }
    case Kind::bar:
    case Kind::barOpen:
    case Kind::barClose:
        return barEventActive(inputs, node, nowMs, state, bucketKeyPrefixOf(memo.kind), memo);
    case Kind::unresolved:
    case Kind::other:
        break;
    }
    return true;
}

QString resolveEventTimeframe(const QCborMap &inputs, const BlueprintNodeInstance &node,
                              const BlueprintRuntimeState &state)
{
    QString text = ownTimeframeText(inputs, node);
    if (text.isEmpty())
        text = stateTimeframeText(state);
    return eventTimeframeOf(text).normalized;
}

bool resolveBarEventActive(const QCborMap &inputs, const BlueprintNodeInstance &node, qint64 nowMs,
                           BlueprintRuntimeState &state, const QString &bucketKeyPrefix)
{
    EventSourceMemo memo;
    return barEventActive(inputs, node, nowMs, state, bucketKeyPrefix, memo);
}

namespace {

QCborArray readQueue(BlueprintRuntimeState &state, const QueueKeys &keys)
{
    const BlueprintRuntimeStateKey &queueKey = keys.queue;
    const BlueprintRuntimeStateKey &counterKey = keys.counter;
    const QCborValue storedCounter = state.value(counterKey);
    if (std::optional<QCborArray> numbered = numberedQueue(state, queueKey, storedCounter))
        return *std::move(numbered);
    const QCborValue stored = state.value(queueKey);
    QCborArray events;
    bool changed = !stored.isArray() && !stored.isUndefined();
    if (stored.isArray()) {
        for (const QCborValue &member : stored.toArray()) {
            if (member.isMap())
                events.append(member);
            else
                changed = true;
        }
    }
    qint64 seq = toInt(storedCounter, 0);
    for (qsizetype i = 0; i < events.size(); ++i) {
        QCborMap event = events.at(i).toMap();
        const qint64 eventNumber = eventSeq(event);
        if (eventNumber < 1) {
            ++seq;
            event.insert(seqKey, seq);
            events[i] = event;
            changed = true;
        } else {
            seq = std::max(seq, eventNumber);
        }
    }
    const bool counterDiffers = !storedCounter.isInteger() || storedCounter.toInteger() != seq;
    if (changed || (counterDiffers && !events.isEmpty())) {
        state.insert(counterKey, seq);
        state.insert(queueKey, events);
    }
    // Every member is numbered now and seq is the highest number; the
    // counter holds seq unless the queue is empty and was left unwritten.
    if (state.value(queueKey).isArray())
        keepNumbered(state, queueKey, seq);
    return events;
}

} // namespace

QCborArray readEventQueue(BlueprintRuntimeState &state, const QString &queueKey)
{
    return readQueue(state, queueKeysOf(queueKey));
}

namespace {

// Appends the event `numbered` makes for the queue's next number.
template <class Numbered>
void pushNumbered(const QueueKeys &keys, BlueprintRuntimeState &state, Numbered numbered)
{
    QCborArray events = readQueue(state, keys);
    const BlueprintRuntimeStateKey &counterKey = keys.counter;
    const qint64 seq = toInt(state.value(counterKey), 0) + 1;
    state.insert(counterKey, seq);
    // The state lets go of the list (its key keeps its place), so it grows in place instead of being copied.
    if (state.contains(keys.queue))
        state.insert(keys.queue, QCborValue());
    events.append(numbered(seq));
    while (events.size() > maxQueuedEvents)
        events.removeFirst();
    state.insert(keys.queue, events);
    keepNumbered(state, keys.queue, seq);
}

} // namespace

void pushEventPayload(const QCborMap &event, const QString &queueKey, BlueprintRuntimeState &state)
{
    pushNumbered(queueKeysOf(queueKey), state, [&event](qint64 seq) {
        QCborMap numbered = event;
        numbered.insert(seqKey, seq);
        return numbered;
    });
}

bool hasPendingQueuedEventForNode(const EventFilter &filter, const QString &nodeId, const QString &queueKey,
                                  BlueprintRuntimeState &state)
{
    return nextQueuedEventForNode(filter, nodeId, queueKey, state, QueueRead::peek).has_value();
}

std::optional<QCborMap> nextQueuedEventForNode(const EventFilter &filter, const QString &nodeId,
                                               const QString &queueKey, BlueprintRuntimeState &state, QueueRead read)
{
    const QCborArray events = readEventQueue(state, queueKey);
    if (events.isEmpty())
        return std::nullopt;
    const QString key = cursorKey(queueKey, nodeId);
    const qint64 cursor = toInt(state.value(key), 0);
    qint64 passed = cursor;
    for (const QCborValue &member : events) {
        QCborMap event = member.toMap();
        const qint64 seq = eventSeq(event);
        if (seq <= cursor)
            continue;
        if (filter(event)) {
            if (read == QueueRead::take)
                state.insert(key, seq);
            event.remove(seqKey);
            return event;
        }
        passed = std::max(passed, seq);
    }
    if (read == QueueRead::take && passed > cursor)
        state.insert(key, passed);
    return std::nullopt;
}

QString normalizeEventTextFilter(const QCborValue &value)
{
    const QString text = textOr(value).trimmed().toUpper();
    return isFilterWildcard(text) ? QString() : text;
}

QString normalizeEventSymbolFilter(const QCborValue &value)
{
    const QString text = textOr(value).trimmed().toUpper();
    return isFilterWildcard(text) ? QString() : normalizeSymbol(text);
}

bool matchesOrderEventFilter(const QCborMap &inputs, const QCborMap &event)
{
    const QString symbolKey = QStringLiteral("symbol");
    const QString sideKey = QStringLiteral("side");
    const QString statusKey = QStringLiteral("status");
    return matchesFilter(normalizeEventSymbolFilter(inputs.value(symbolKey)), normalizeSymbol(event.value(symbolKey)))
           && matchesFilter(normalizeEventTextFilter(inputs.value(sideKey)),
                            normalizeEventTextFilter(event.value(sideKey)))
           && matchesFilter(normalizeEventTextFilter(inputs.value(statusKey)),
                            normalizeEventTextFilter(event.value(statusKey)));
}

bool matchesPositionEventFilter(const QCborMap &inputs, const QCborMap &event)
{
    const QString symbolKey = QStringLiteral("symbol");
    const QString sideKey = QStringLiteral("side");
    QString side = normalizeEventTextFilter(event.value(sideKey));
    if (side.isEmpty()) {
        const double qty = toDouble(event.value(QStringLiteral("qty")), 0.0);
        side = qty > 0 ? QStringLiteral("LONG") : qty < 0 ? QStringLiteral("SHORT") : QStringLiteral("FLAT");
    }
    return matchesFilter(normalizeEventSymbolFilter(inputs.value(symbolKey)), normalizeSymbol(event.value(symbolKey)))
           && matchesFilter(normalizeEventTextFilter(inputs.value(sideKey)), side);
}

void appendOrderAndPositionEvents(qint64 nowMs, const QList<BlueprintRuntimeOrderIntent> &intents,
                                  BlueprintRuntimeState &state)
{
    if (intents.isEmpty())
        return;
    QStringList filledSymbols;
    for (const BlueprintRuntimeOrderIntent &intent : intents) {
        pushNumbered(queueKeysOf(orderQueueKey), state,
                     [&intent, nowMs](qint64 seq) { return orderEvent(intent, nowMs, seq); });
        if (intent.status.startsWith(u"FILLED") || intent.status == u"LIVE_ACCEPTED") {
            const QString symbol = normalizeSymbol(intent.symbol);
            if (!filledSymbols.contains(symbol))
                filledSymbols.append(symbol);
        }
    }
    for (const QString &symbol : filledSymbols)
        pushNumbered(queueKeysOf(positionQueueKey), state,
                     [&symbol, nowMs, &state](qint64 seq) { return positionEvent(symbol, nowMs, state, seq); });
}

} // namespace BlueprintRuntimeEvents
