#include "strategy/catalog/blueprint_node_catalog.h"
#include "strategy/runtime/blueprint_runtime_events.h"
#include "strategy/runtime/blueprint_runtime_node_evaluator.h"
#include "tests/strategy/blueprint_test_support.h"

#include <QCborArray>

using namespace BlueprintRuntimeEvents;

namespace {

BlueprintNodeInstance node(const QString &id, const QString &schemaId, const QCborMap &params = {})
{
    return BlueprintNodeInstance(id, schemaId, {}, {}, params);
}

BlueprintNodeSchemaPtr schemaOf(const QString &schemaId)
{
    return BlueprintNodeCatalog::instance().schemaById(schemaId);
}

// The inputs of an unconnected node, as the tick collects them.
QCborMap unconnectedInputs(const QString &schemaId)
{
    return BlueprintRuntimeNodeEvaluator::collectNodeInputs({}, {}, *schemaOf(schemaId));
}

bool active(const BlueprintNodeInstance &n, const QCborMap &inputs, qint64 nowMs, BlueprintRuntimeState &state)
{
    return resolveEventSourceActive(inputs, n, nowMs, state, *schemaOf(n.schemaId()));
}

QCborArray seqs(const BlueprintRuntimeState &state, const QString &queue)
{
    QCborArray numbers;
    for (const QCborValue &event : state.value(queue).toArray())
        numbers.append(event.toMap().value(QStringLiteral("_seq")));
    return numbers;
}

TEST(BlueprintRuntimeEvents, SourcesSortByPriorityThenId)
{
    QHash<QString, BlueprintNodeSchemaPtr> schemas{{QStringLiteral("b"), schemaOf(QStringLiteral("event.on_bar"))},
                                                   {QStringLiteral("a"), schemaOf(QStringLiteral("event.on_start"))},
                                                   {QStringLiteral("c"), schemaOf(QStringLiteral("event.on_bar"))},
                                                   {QStringLiteral("s"), schemaOf(QStringLiteral("event.on_stop"))},
                                                   {QStringLiteral("t"), schemaOf(QStringLiteral("event.on_timer"))}};
    QStringList ids{QStringLiteral("s"), QStringLiteral("c"), QStringLiteral("t"), QStringLiteral("b"),
                    QStringLiteral("a")};
    sortEventSourceIds(ids, schemas);
    EXPECT_EQ(ids, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("t"),
                                QStringLiteral("s")}));
}

TEST(BlueprintRuntimeEvents, StartAndStopFireOnce)
{
    BlueprintRuntimeState state;
    const BlueprintNodeInstance start = node(QStringLiteral("a"), QStringLiteral("event.on_start"));
    EXPECT_TRUE(active(start, {}, 1, state));
    EXPECT_FALSE(active(start, {}, 2, state));

    const BlueprintNodeInstance stop = node(QStringLiteral("s"), QStringLiteral("event.on_stop"));
    const QCborMap stopInputs = unconnectedInputs(QStringLiteral("event.on_stop"));
    EXPECT_FALSE(active(stop, stopInputs, 1, state));
    state.insert(QStringLiteral("event.stop.requested"), true);
    EXPECT_TRUE(active(stop, stopInputs, 2, state));
    EXPECT_FALSE(active(stop, stopInputs, 3, state));
}

TEST(BlueprintRuntimeEvents, TimerUsesFallbacksForUnconnectedInputs)
{
    const qint64 t = 1'700'000'000'000;
    const QCborMap unconnected = unconnectedInputs(QStringLiteral("event.on_timer"));
    BlueprintRuntimeState state;
    // A timer dropped on the canvas runs every "intervalSec" (param) seconds.
    const BlueprintNodeInstance timer = node(QStringLiteral("t"), QStringLiteral("event.on_timer"),
                                             {{QStringLiteral("intervalSec"), 30}});
    EXPECT_TRUE(active(timer, unconnected, t, state));
    EXPECT_FALSE(active(timer, unconnected, t + 29'999, state));
    EXPECT_TRUE(active(timer, unconnected, t + 30'000, state));
    EXPECT_EQ(state.value(QStringLiteral("event.timer.last.t")), QCborValue(t + 30'000));

    // Without a param the interval is 60 s.
    BlueprintRuntimeState fresh;
    const BlueprintNodeInstance plain = node(QStringLiteral("p"), QStringLiteral("event.on_timer"));
    EXPECT_TRUE(active(plain, unconnected, t, fresh));
    EXPECT_FALSE(active(plain, unconnected, t + 59'999, fresh));

    // Connected inputs are read, clamped to 1..86400 s.
    struct Case {
        QCborValue interval;
        qint64 step;
        bool fires;
    };
    const Case cases[] = {{0, 1000, true}, {0, 999, false}, {100000, 86'400'000, true}, {100000, 86'399'999, false}};
    for (const Case &c : cases) {
        BlueprintRuntimeState s;
        QCborMap inputs{{QStringLiteral("enabled"), true},
                        {QStringLiteral("intervalSec"), c.interval},
                        {QStringLiteral("__connectedPorts"),
                         QCborArray{QStringLiteral("enabled"), QStringLiteral("intervalSec")}}};
        EXPECT_TRUE(active(plain, inputs, t, s));
        EXPECT_EQ(active(plain, inputs, t + c.step, s), c.fires) << c.interval.toInteger() << " " << c.step;
    }
    // A connected "enabled" that delivers false stops the timer.
    BlueprintRuntimeState disabled;
    const QCborMap off{{QStringLiteral("enabled"), false},
                       {QStringLiteral("__connectedPorts"), QCborArray{QStringLiteral("enabled")}}};
    EXPECT_FALSE(active(plain, off, t, disabled));
}

TEST(BlueprintRuntimeEvents, BarSourcesFireOncePerPeriod)
{
    const qint64 period = 15 * 60'000;
    const qint64 t = 1'700'000'000'000 / period * period;
    BlueprintRuntimeState state;
    const BlueprintNodeInstance bar = node(QStringLiteral("b"), QStringLiteral("event.on_bar"),
                                           {{QStringLiteral("timeframe"), QStringLiteral("15m")}});
    EXPECT_TRUE(active(bar, {}, t + 10, state));
    EXPECT_FALSE(active(bar, {}, t + period - 1, state));
    EXPECT_TRUE(active(bar, {}, t + period, state));
    EXPECT_EQ(state.value(QStringLiteral("event.bar.lastBucket.b.15m")), QCborValue(t / period + 1));
    EXPECT_EQ(state.value(QStringLiteral("event.timeframe.b")), QCborValue(QStringLiteral("15m")));

    // The timeframe falls back to the context interval; "0m" never fires.
    BlueprintRuntimeState context;
    context.insert(QStringLiteral("context.interval"), QStringLiteral("4H"));
    const BlueprintNodeInstance open = node(QStringLiteral("o"), QStringLiteral("event.on_bar_open"));
    EXPECT_EQ(resolveEventTimeframe({}, open, context), QStringLiteral("4h"));
    EXPECT_TRUE(active(open, {}, t, context));
    EXPECT_TRUE(context.contains(QStringLiteral("event.bar_open.lastBucket.o.4h")));
    const BlueprintNodeInstance zero = node(QStringLiteral("z"), QStringLiteral("event.on_bar_close"),
                                            {{QStringLiteral("timeframe"), QStringLiteral("0m")}});
    EXPECT_FALSE(active(zero, {}, t, state));
    EXPECT_FALSE(active(zero, {}, t + period, state));
}

// One run of the ticks below from `t` (a multiple of the period).
void barSourcesKeepingTheirMemoFireAsWithout(qint64 t)
{
    const qint64 period = 15 * 60'000;
    const BlueprintNodeInstance bar = node(QStringLiteral("b"), QStringLiteral("event.on_bar_close"),
                                           {{QStringLiteral("timeframe"), QStringLiteral("15m")}});
    const BlueprintNodeInstance plain = node(QStringLiteral("p"), QStringLiteral("event.on_bar_close"));
    const QCborMap inputs = unconnectedInputs(QStringLiteral("event.on_bar_close"));
    struct Tick {
        qint64 nowMs;
        // Set before the tick: a context interval, or a state started again from nothing.
        QCborValue interval = QCborValue(QCborValue::Undefined);
        bool freshState = false;
        // The state read back from its JSON; its buckets written back by one period; a backtest interval.
        bool readBack = false;
        bool bucketsRewound = false;
        QCborValue backtestInterval = QCborValue(QCborValue::Undefined);
    };
    const Tick ticks[] = {
        {t},
        {t + 60'000},
        {t + period - 1},
        {t + period}, // exactly at the next period's edge
        {t + period + 1},
        {t + 5 * period + 7}, // after a gap of several periods
        {t + 2 * period},     // back in time
        {t + 2 * period + 60'000},
        {t + 3 * period, QCborValue(QStringLiteral("1h"))},
        {t + 3 * period + 60'000},
        {t + 4 * period, QCborValue(QStringLiteral("15m"))},
        {t + 4 * period + 1, {}, true}, // a catch-up replay's fresh state
        {t + 4 * period + 2},
        {t + 4 * period + 3, {}, false, true},
        {t + 4 * period + 4, {}, false, false, true}, // fires again in the same period
        {t + 4 * period + 5},
        {t + 5 * period, {}, true},
        {t + 5 * period + 1, {}, false, false, false, QCborValue(QStringLiteral("5m"))},
        {t + 5 * period + 5 * 60'000},
        {t + 5 * period + 5 * 60'000 + 1, {}, false, true},
        {t + 5 * period + 10 * 60'000},
    };
    for (const auto &[source, inputsFixed] :
         {std::pair(bar, false), std::pair(bar, true), std::pair(plain, false), std::pair(plain, true)}) {
        BlueprintRuntimeState kept;
        BlueprintRuntimeState fresh;
        EventSourceMemo memo;
        memo.inputsFixed = inputsFixed;
        int quietTicks = 0;
        for (const Tick &tick : ticks) {
            if (tick.freshState) {
                kept = {};
                fresh = {};
            }
            if (!tick.interval.isUndefined()) {
                kept.insert(QStringLiteral("context.interval"), tick.interval);
                fresh.insert(QStringLiteral("context.interval"), tick.interval);
            }
            if (!tick.backtestInterval.isUndefined()) {
                kept.insert(QStringLiteral("backtest.interval"), tick.backtestInterval);
                fresh.insert(QStringLiteral("backtest.interval"), tick.backtestInterval);
            }
            if (tick.readBack)
                kept = BlueprintRuntimeState::fromJson(kept.toJson());
            if (tick.bucketsRewound) {
                for (BlueprintRuntimeState *state : {&kept, &fresh}) {
                    for (const QString &key : QStringList(state->keys())) {
                        if (key.contains(u"lastBucket"))
                            state->insert(key, state->value(key).toInteger() - 1);
                    }
                }
            }
            const bool expected = active(source, inputs, tick.nowMs, fresh);
            const bool quiet = barSourceStaysQuiet(memo, tick.nowMs, kept);
            quietTicks += quiet ? 1 : 0;
            EXPECT_EQ(!quiet
                          && resolveEventSourceActive(inputs, source, tick.nowMs, kept, *schemaOf(source.schemaId()),
                                                      memo),
                      expected)
                << source.id().toStdString() << " " << inputsFixed << " " << tick.nowMs - t;
            EXPECT_EQ(kept, fresh) << source.id().toStdString() << " " << inputsFixed << " " << tick.nowMs - t;
        }
        // Only a source with fixed inputs that gives its timeframe itself is known quiet without a read.
        if (inputsFixed && source.id() == bar.id())
            EXPECT_GT(quietTicks, 2);
        else
            EXPECT_EQ(quietTicks, 0) << source.id().toStdString() << " " << inputsFixed;
    }
}

// A source that keeps its memo from tick to tick fires exactly where one
// without a memo does: the memo holds names, the bucket stays in the state.
// Asked as a tick asks it, not at all while its memo alone tells it stays
// quiet, it fires and writes the same, around the epoch too (periods before
// it and the one that spans it).
TEST(BlueprintRuntimeEvents, BarSourcesKeepingTheirMemoFireAsWithout)
{
    const qint64 period = 15 * 60'000;
    const qint64 t = 1'700'000'000'000 / period * period;
    for (const qint64 from : {t, -2 * period})
        barSourcesKeepingTheirMemoFireAsWithout(from);
    // It fires on the first tick of each period it enters.
    const BlueprintNodeInstance bar = node(QStringLiteral("b"), QStringLiteral("event.on_bar_close"),
                                           {{QStringLiteral("timeframe"), QStringLiteral("15m")}});
    const QCborMap inputs = unconnectedInputs(QStringLiteral("event.on_bar_close"));
    BlueprintRuntimeState state;
    EventSourceMemo memo;
    QList<qint64> fired;
    for (const qint64 at : {t, t + period - 1, t + period, t + period + 1, t + 5 * period, t + period})
        if (resolveEventSourceActive(inputs, bar, at, state, *schemaOf(bar.schemaId()), memo))
            fired.append((at - t) / period);
    EXPECT_EQ(fired, (QList<qint64>{0, 1, 5, 1}));
}

TEST(BlueprintRuntimeEvents, QueuesNumberCapAndClean)
{
    BlueprintRuntimeState state;
    for (int i = 0; i < 501; ++i)
        pushEventPayload({{QStringLiteral("i"), i}}, orderQueueKey, state);
    const QCborArray numbers = seqs(state, orderQueueKey);
    EXPECT_EQ(numbers.size(), 500);
    EXPECT_EQ(numbers.first(), QCborValue(2));
    EXPECT_EQ(numbers.last(), QCborValue(501));
    EXPECT_EQ(state.value(QStringLiteral("event.queue.seq.event.queue.order_update")), QCborValue(501));

    // A queue decoded from JSON: non-maps dropped, unnumbered events numbered.
    BlueprintRuntimeState decoded;
    decoded.insert(positionQueueKey, BlueprintJson::decode(R"([{"_seq":"4"},7,{"qty":1},{"_seq":2.9}])"));
    const QCborArray events = readEventQueue(decoded, positionQueueKey);
    EXPECT_EQ(events.size(), 3);
    EXPECT_EQ(seqs(decoded, positionQueueKey), (QCborArray{QStringLiteral("4"), 5, 2.9}));
    EXPECT_EQ(decoded.value(QStringLiteral("event.queue.seq.event.queue.position_update")), QCborValue(5));
    BlueprintRuntimeState junk;
    junk.insert(orderQueueKey, QStringLiteral("junk"));
    EXPECT_TRUE(readEventQueue(junk, orderQueueKey).isEmpty());
    EXPECT_EQ(junk.value(orderQueueKey), QCborValue(QCborArray{}));
}

// A queue read or pushed is known to be numbered until it or its counter is
// written over: then it is read afresh, in every copy of the state.
TEST(BlueprintRuntimeEvents, QueuesWrittenOverAreNumberedAgain)
{
    BlueprintRuntimeState state;
    pushEventPayload({{QStringLiteral("i"), 1}}, orderQueueKey, state);
    pushEventPayload({{QStringLiteral("i"), 2}}, orderQueueKey, state);
    const QString counterKey = QStringLiteral("event.queue.seq.event.queue.order_update");

    BlueprintRuntimeState replaced = state;
    QCborArray events = replaced.value(orderQueueKey).toArray();
    events.append(QCborMap{{QStringLiteral("i"), 3}});
    events.append(7);
    replaced.insert(orderQueueKey, events);
    EXPECT_EQ(readEventQueue(replaced, orderQueueKey).size(), 3);
    EXPECT_EQ(seqs(replaced, orderQueueKey), (QCborArray{1, 2, 3}));
    EXPECT_EQ(replaced.value(counterKey), QCborValue(3));

    BlueprintRuntimeState lowered = state;
    lowered.insert(counterKey, 1);
    EXPECT_EQ(readEventQueue(lowered, orderQueueKey).size(), 2);
    EXPECT_EQ(lowered.value(counterKey), QCborValue(2));
    pushEventPayload({{QStringLiteral("i"), 3}}, orderQueueKey, lowered);
    EXPECT_EQ(seqs(lowered, orderQueueKey), (QCborArray{1, 2, 3}));

    EXPECT_EQ(seqs(state, orderQueueKey), (QCborArray{1, 2}));
    EXPECT_EQ(state.value(counterKey), QCborValue(2));
}

TEST(BlueprintRuntimeEvents, CursorsTakePeekAndPassOver)
{
    BlueprintRuntimeState state;
    for (const char *side : {"BUY", "SELL", "BUY"})
        pushEventPayload({{QStringLiteral("side"), QLatin1String(side)}, {QStringLiteral("n"), 1}}, orderQueueKey,
                         state);
    const QString cursor = QStringLiteral("event.cursor.event.queue.order_update.n1");
    state.insert(cursor, 1);
    const EventFilter onlyThird = [](const QCborMap &event) {
        return event.value(QStringLiteral("_seq")) == QCborValue(3);
    };
    EXPECT_TRUE(hasPendingQueuedEventForNode(onlyThird, QStringLiteral("n1"), orderQueueKey, state));
    // The prepass only reads: the cursor stays, so the source still activates.
    const std::optional<QCborMap> peeked = nextQueuedEventForNode(onlyThird, QStringLiteral("n1"), orderQueueKey, state,
                                                                  QueueRead::peek);
    ASSERT_TRUE(peeked);
    EXPECT_FALSE(peeked->contains(QStringLiteral("_seq")));
    EXPECT_EQ(state.value(cursor), QCborValue(1));
    EXPECT_TRUE(hasPendingQueuedEventForNode(onlyThird, QStringLiteral("n1"), orderQueueKey, state));

    EXPECT_TRUE(nextQueuedEventForNode(onlyThird, QStringLiteral("n1"), orderQueueKey, state));
    EXPECT_EQ(state.value(cursor), QCborValue(3));
    EXPECT_FALSE(nextQueuedEventForNode(onlyThird, QStringLiteral("n1"), orderQueueKey, state));
    EXPECT_FALSE(hasPendingQueuedEventForNode(onlyThird, QStringLiteral("n1"), orderQueueKey, state));

    // A take that matches nothing passes over the events for good.
    state.insert(cursor, 1);
    const EventFilter none = [](const QCborMap &) { return false; };
    EXPECT_FALSE(nextQueuedEventForNode(none, QStringLiteral("n1"), orderQueueKey, state));
    EXPECT_EQ(state.value(cursor), QCborValue(3));
    // Another node's cursor is its own.
    EXPECT_TRUE(hasPendingQueuedEventForNode(onlyThird, QStringLiteral("n2"), orderQueueKey, state));
}

TEST(BlueprintRuntimeEvents, OrderAndPositionFilters)
{
    const QCborMap event = jsonMap(R"({"symbol":"BTCUSDT","side":"buy","status":"FILLED_MARKET"})");
    const std::pair<const char *, bool> orderCases[] = {
        {R"({"side":"any"})", true},
        {R"({"side":"*"})", true},
        {R"({"symbol":"btc-usdt"})", true},
        {R"({"symbol":"ETHUSDT"})", false},
        {R"({"status":"filled_market"})", true},
        {R"({"side":"SELL"})", false},
        {R"({"symbol":null,"side":null})", true},
    };
    for (const auto &[inputs, expected] : orderCases)
        EXPECT_EQ(matchesOrderEventFilter(jsonMap(inputs), event), expected) << inputs;
    EXPECT_TRUE(matchesPositionEventFilter(jsonMap(R"({"side":"short"})"), jsonMap(R"({"qty":-2})")));
    EXPECT_FALSE(matchesPositionEventFilter(jsonMap(R"({"side":"long"})"), jsonMap(R"({"qty":-2})")));
    EXPECT_TRUE(matchesPositionEventFilter(jsonMap(R"({"side":"flat"})"), jsonMap(R"({"qty":0})")));
}

TEST(BlueprintRuntimeEvents, MatchedOrdersQueueOrderAndPositionEvents)
{
    BlueprintRuntimeState state;
    state.insert(QStringLiteral("position.BTCUSDT.qty"), -0.5);
    BlueprintRuntimeOrderIntent filled;
    filled.intentId = QStringLiteral("i1");
    filled.symbol = QStringLiteral("btc-usdt");
    filled.status = QStringLiteral("FILLED_LIMIT");
    BlueprintRuntimeOrderIntent unfilled = filled;
    unfilled.intentId = QStringLiteral("i2");
    unfilled.status = QStringLiteral("UNFILLED");
    appendOrderAndPositionEvents(77, {filled, unfilled}, state);
    const QCborArray orders = state.value(orderQueueKey).toArray();
    ASSERT_EQ(orders.size(), 2);
    EXPECT_EQ(orders.at(0).toMap().keys().first(), QCborValue(QStringLiteral("intentId")));
    EXPECT_EQ(orders.at(1).toMap().value(QStringLiteral("timeMs")), QCborValue(77));
    const QCborArray positions = state.value(positionQueueKey).toArray();
    ASSERT_EQ(positions.size(), 1);
    EXPECT_EQ(BlueprintJson::encode(positions.at(0)),
              R"({"symbol":"BTCUSDT","qty":-0.5,"avgPrice":0.0,"side":"SHORT","timeMs":77,"_seq":1})");
    appendOrderAndPositionEvents(78, {}, state);
    EXPECT_EQ(state.value(orderQueueKey).toArray().size(), 2);
}

} // namespace
