#pragma once

#include "strategy/model/blueprint_node_instance.h"
#include "strategy/model/blueprint_node_schema.h"
#include "strategy/model/blueprint_runtime_records.h"
#include "strategy/model/blueprint_runtime_state.h"

#include <QCborArray>
#include <QCborMap>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

// Event sources and the two event queues of the runtime state.
//
// After the data prepass a tick asks every event source of the entry graph,
// in priority order, whether it is active now. Order and position events
// reach the queue-driven sources of later ticks through the queues
// "event.queue.order_update" and "event.queue.position_update": each event
// numbered by "_seq", at most 500 per queue, one read cursor per node
// ("event.cursor.<queue>.<node>", the highest number it took or passed over).
namespace BlueprintRuntimeEvents {

inline const QString orderQueueKey = QStringLiteral("event.queue.order_update");
inline const QString positionQueueKey = QStringLiteral("event.queue.position_update");
constexpr qsizetype maxQueuedEvents = 500;

using EventFilter = std::function<bool(const QCborMap &event)>;

// Lower runs first: start 0, bar open 1, bar 2, bar close 3, tick 4, timer 5,
// queue-driven 6, stop 7, any other source 8.
int eventPriority(const QString &schemaId);
// By priority, then by node id.
void sortEventSourceIds(QStringList &ids, const QHash<QString, BlueprintNodeSchemaPtr> &schemas);

// What one event source of a plan keeps from tick to tick: its kind, and for
// a bar source the state keys and period made out of its timeframe text
// (remade when the text changes). Only names are kept here; whether it fires
// is read from the state every tick.
struct EventSourceMemo {
    enum class Kind { unresolved, start, stop, timer, orderQueue, positionQueue, bar, barOpen, barClose, other };
    Kind kind = Kind::unresolved;
    // Set by the owner when the source's inputs are the same on every tick
    // (it has no data connections): the timeframe text it gives itself (its
    // input, else its param) is then read once.
    bool inputsFixed = false;
    std::optional<QString> ownTimeframeText;
    // The inputs map of a source whose inputs are fixed, made on its first tick.
    std::optional<QCborMap> fixedInputs;
    // The run's interval text for a source that gives none itself, and the
    // stamps of the two keys it was read from.
    std::optional<QString> stateTimeframeText;
    std::array<qint64, 2> stateTimeframeStamps{};
    bool made = false;
    QString timeframeText;
    qint64 intervalMs = 0;
    BlueprintRuntimeStateKey bucketKey;
    BlueprintRuntimeStateKey timeframeKey;
    QCborValue timeframe;
    // The period last seen in the bucket key, and that key's stamp then: while
    // it keeps the stamp a tick in the same period reads nothing.
    qint64 seenBucket = 0;
    qint64 seenBucketStamp = 0;
    // The times of that period, first and last, while the source gives its
    // timeframe itself (none otherwise: the first after the last), so a tick
    // tells it is in the period by two compares instead of a division.
    qint64 quietFrom = 1;
    qint64 quietTo = 0;
    // The bucket key's place among the state's keys at a layout stamp (see
    // BlueprintRuntimeState::layoutStamp); not found yet for a key made anew.
    bool bucketPlaced = false;
    quint64 bucketLayout = 0;
    qint32 bucketPlace = -1;
};

// The stamp of the memo's bucket key (0: absent), read at its place while
// the state's keys stay where they were.
inline qint64 bucketStampOf(EventSourceMemo &memo, const BlueprintRuntimeState &state)
{
    const quint64 layout = state.layoutStamp();
    if (!memo.bucketPlaced || memo.bucketLayout != layout) {
        memo.bucketPlace = state.placeOf(memo.bucketKey);
        memo.bucketLayout = layout;
        memo.bucketPlaced = true;
    }
    return state.valueRevisionAt(memo.bucketPlace);
}

// Whether a bar source is known to stay quiet at `nowMs` from its memo alone
// (what resolveEventSourceActive then gives, without reading or writing
// anything else): it gives its timeframe itself, and the tick falls in the
// period it saw last while its bucket key kept its stamp since.
inline bool barSourceStaysQuiet(EventSourceMemo &memo, qint64 nowMs, const BlueprintRuntimeState &state)
{
    return nowMs >= memo.quietFrom && nowMs <= memo.quietTo && bucketStampOf(memo, state) == memo.seenBucketStamp;
}

// Whether the source fires in this tick; writes its memory (start and stop
// flags, timer time, bar bucket). Queue-driven sources only look.
bool resolveEventSourceActive(const QCborMap &inputs, const BlueprintNodeInstance &node, qint64 nowMs,
                              BlueprintRuntimeState &state, const BlueprintNodeSchema &schema);
// The same, for a source that keeps `memo` between the ticks of its plan.
bool resolveEventSourceActive(const QCborMap &inputs, const BlueprintNodeInstance &node, qint64 nowMs,
                              BlueprintRuntimeState &state, const BlueprintNodeSchema &schema, EventSourceMemo &memo);
// Input "timeframe", else param "timeframe", else "context.interval", else
// "backtest.interval", else "1m"; normalised.
QString resolveEventTimeframe(const QCborMap &inputs, const BlueprintNodeInstance &node,
                              const BlueprintRuntimeState &state);
// Fires on the first tick in a new period of the source's timeframe. A
// timeframe of count 0 ("0m") never fires.
bool resolveBarEventActive(const QCborMap &inputs, const BlueprintNodeInstance &node, qint64 nowMs,
                           BlueprintRuntimeState &state, const QString &bucketKeyPrefix);

// The queue's events, cleaned (non-map members dropped) and numbered; the
// state is written only when something changed.
QCborArray readEventQueue(BlueprintRuntimeState &state, const QString &queueKey);
// Appends a copy numbered with the next "_seq"; the oldest beyond 500 drop.
void pushEventPayload(const QCborMap &event, const QString &queueKey, BlueprintRuntimeState &state);
// Whether an event beyond the node's cursor passes the filter; writes nothing.
bool hasPendingQueuedEventForNode(const EventFilter &filter, const QString &nodeId, const QString &queueKey,
                                  BlueprintRuntimeState &state);
enum class QueueRead {
    // The event is taken: the cursor moves past it (and past the events that
    // failed the filter on the way).
    take,
    // The event is only read; the cursor stays (the data prepass).
    peek,
};
// The next event beyond the node's cursor that passes the filter, without "_seq".
std::optional<QCborMap> nextQueuedEventForNode(const EventFilter &filter, const QString &nodeId,
                                               const QString &queueKey, BlueprintRuntimeState &state,
                                               QueueRead read = QueueRead::take);

// Upper case, trimmed; "*", "ALL" and "ANY" mean no filter ("").
QString normalizeEventTextFilter(const QCborValue &value);
// Runtime symbol form; "*", "ALL" and "ANY" mean no filter ("").
QString normalizeEventSymbolFilter(const QCborValue &value);
// Inputs "symbol", "side" and "status" against the event's values.
bool matchesOrderEventFilter(const QCborMap &inputs, const QCborMap &event);
// Inputs "symbol" and "side"; an event without a side takes it from "qty".
bool matchesPositionEventFilter(const QCborMap &inputs, const QCborMap &event);

// One order event per matched intent, then one position event per symbol
// that filled ("FILLED…" or "LIVE_ACCEPTED").
void appendOrderAndPositionEvents(qint64 nowMs, const QList<BlueprintRuntimeOrderIntent> &intents,
                                  BlueprintRuntimeState &state);

} // namespace BlueprintRuntimeEvents
