#include "strategy/runtime/blueprint_runtime_node_families.h"

#include "core/i18n/translation.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/runtime/blueprint_runtime_backtest_series.h"
#include "strategy/runtime/blueprint_runtime_events.h"
#include "strategy/runtime/blueprint_runtime_node_evaluator.h"
#include "strategy/runtime/blueprint_runtime_timeframe.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <QCborArray>
#include <QHash>
#include <QStringBuilder>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

using namespace BlueprintRuntimeValues;
using Call = BlueprintRuntimeNodeCall;

namespace {

constexpr double dust = 0.0000001;

QCborValue orNull(const std::optional<double> &value)
{
    return value ? QCborValue(*value) : QCborValue(QCborValue::Null);
}

// The snapshot's positive last price, else the backtest close at the current
// bar, else (not in live mode) the synthetic price.
std::optional<double> referencePrice(const Call &call, const QString &symbol)
{
    const std::optional<double> fallback = resolveBacktestOrMockPrice(call.nowMs, call.mode, call.state, symbol);
    return resolveMarketPrice(call.snapshot, symbol, fallback);
}

QString liveDataMissing(const QString &symbol)
{
    return i18n(QStringLiteral("blueprint_runtime_live_market_data_missing"), {{QStringLiteral("symbol"), symbol}});
}

// Adds the live-data message when a price is missing.
QCborMap withMissingNote(QCborMap outputs, const std::optional<double> &price, const QString &symbol)
{
    if (!price)
        outputs.insert(QStringLiteral("_message"), liveDataMissing(symbol));
    return outputs;
}

QCborMap eventSource(const Call &call)
{
    // Made for every source on every bar: copied from its keys.
    static const QCborMap outputKeys = keysWithNulls({"out", "event", "time"});
    return keyedMap(outputKeys, {call.eventActive, call.eventActive, call.nowMs});
}

// Hands the node the next queued event that passes its filter. Only the event
// flow takes it (moving the cursor); the prepass reads it without moving, so
// each queued event activates the source once.
QCborMap queuedEvent(const Call &call, bool orders)
{
    const QCborMap &inputs = call.inputs;
    const BlueprintRuntimeEvents::EventFilter filter = [&inputs, orders](const QCborMap &event) {
        return orders ? BlueprintRuntimeEvents::matchesOrderEventFilter(inputs, event)
                      : BlueprintRuntimeEvents::matchesPositionEventFilter(inputs, event);
    };
    const auto read = call.eventActive ? BlueprintRuntimeEvents::QueueRead::take
                                       : BlueprintRuntimeEvents::QueueRead::peek;
    const std::optional<QCborMap> event =
        BlueprintRuntimeEvents::nextQueuedEventForNode(filter, call.node.id(),
                                                       orders ? BlueprintRuntimeEvents::orderQueueKey
                                                              : BlueprintRuntimeEvents::positionQueueKey,
                                                       call.state, read);
    const bool fired = call.eventActive && event.has_value();
    const char *message = orders ? (fired ? "blueprint_runtime_order_receipt_event_received"
                                          : "blueprint_runtime_no_matching_order_receipt_event")
                                 : (fired ? "blueprint_runtime_position_update_event_received"
                                          : "blueprint_runtime_no_matching_position_update_event");
    return {{QStringLiteral("event"), fired},
            {orders ? QStringLiteral("order") : QStringLiteral("position"), event.value_or(QCborMap())},
            {QStringLiteral("_message"), i18n(QLatin1String(message))}};
}

QCborMap symbolSelector(const Call &call)
{
    static const QString contextKey = QStringLiteral("context.symbol");
    const QCborValue contextValue = call.state.value(contextKey);
    const QCborValue primaryValue = call.state.value(QStringLiteral("backtest.primarySymbol"));
    const bool backtest = call.mode == u"backtest";
    // Asked every bar with the same values: the last answer of this thread
    // is kept, so no symbol text is made again.
    struct Last {
        QCborValue context, primary;
        bool backtest = false;
        QCborValue chosen;
        std::array<QCborMap, 2> outputs; // without and with an event
    };
    thread_local std::optional<Last> last;
    if (!last || last->backtest != backtest || last->context != contextValue || last->primary != primaryValue) {
        const QString context = normalizeSymbol(contextValue);
        const QString primary = normalizeSymbol(primaryValue);
        QString chosen = backtest ? primary : context;
        for (const QString &candidate : {context, primary, QStringLiteral("BTCUSDT")}) {
            if (chosen.isEmpty())
                chosen = candidate;
        }
        const auto outputs = [&chosen](bool event) {
            return QCborMap{{QStringLiteral("eventOut"), event}, {QStringLiteral("symbol"), chosen}};
        };
        last = Last{contextValue, primaryValue, backtest, chosen, {outputs(false), outputs(true)}};
    }
    call.state.insert(contextKey, last->chosen);
    return last->outputs[call.eventActive ? 1 : 0];
}

QCborArray toCborTimes(const QList<qint64> &times)
{
    QCborArray array;
    for (qint64 time : times)
        array.append(time);
    return array;
}

// The working lists of one "market.get_ohlcv" evaluation.
struct Candles {
    QList<double> open, high, low, close, volume;
    QList<qint64> time;
    qint64 limit = 200;

    template <class T>
    QList<T> tail(const QList<T> &list) const
    {
        return limit < list.size() ? list.mid(list.size() - limit) : list;
    }

    void applyPayload(const QCborMap &payload)
    {
        open = tail(readDoubleList(payload.value(QStringLiteral("open"))));
        high = tail(readDoubleList(payload.value(QStringLiteral("high"))));
        low = tail(readDoubleList(payload.value(QStringLiteral("low"))));
        close = tail(readDoubleList(payload.value(QStringLiteral("close"))));
        volume = tail(readDoubleList(payload.value(QStringLiteral("volume"))));
        time = tail(readIntList(payload.value(QStringLiteral("time"))));
    }
};

void readBacktestCandles(const Call &call, const QString &symbol, const QString &timeframe, Candles &candles)
{
    using namespace BlueprintRuntimeBacktestSeries;
    candles.close = resolveSeriesSlice(QStringLiteral("close"), candles.limit, call.state, symbol, timeframe);
    candles.open = resolveSeriesSlice(QStringLiteral("open"), candles.limit, call.state, symbol, timeframe);
    candles.high = resolveSeriesSlice(QStringLiteral("high"), candles.limit, call.state, symbol, timeframe);
    candles.low = resolveSeriesSlice(QStringLiteral("low"), candles.limit, call.state, symbol, timeframe);
    candles.volume = resolveSeriesSlice(QStringLiteral("volume"), candles.limit, call.state, symbol, timeframe);
    candles.time = resolveTimelineSlice(candles.limit, call.state, symbol, timeframe);
    for (QList<double> *list : {&candles.open, &candles.high, &candles.low}) {
        if (list->isEmpty())
            *list = candles.close;
    }
    if (candles.time.isEmpty() && !candles.close.isEmpty()) {
        qint64 step = BlueprintRuntimeTimeframe::intervalToMilliseconds(timeframe);
        if (step < 1)
            step = 60'000;
        const qint64 last = step * (call.nowMs / step);
        const qsizetype n = candles.close.size();
        for (qsizetype i = 0; i < n; ++i)
            candles.time.append(last - (n - 1 - i) * step);
    }
}

// One price column of a backtest window: the CBOR list the outputs carry and
// the same values as doubles, which typed readers take as they are.
struct WindowColumn {
    QCborArray list;
    QList<double> values;

    void dropFront(qint64 count)
    {
        for (qint64 i = 0; i < count; ++i)
            list.removeFirst();
        values.remove(0, count);
    }
    void append(double value)
    {
        list.append(value);
        values.append(value);
    }
};

// "market.ohlcv.<SYM>.<timeframe>", the state's copy of a candle node's window.
QString ohlcvStateKey(const QString &symbol, const QString &timeframe)
{
    return QLatin1StringView("market.ohlcv.") % symbol % QChar(u'.') % timeframe;
}

// The node's lists of the previous bar's window, moved along with the bars
// (front dropped, new bars appended) instead of rebuilt every bar. The values
// are the ones a rebuild makes, bit for bit.
struct BacktestWindowLists {
    std::shared_ptr<const BlueprintBacktestOhlcvBundle> bundle;
    qint64 first = 0;
    qint64 last = -1;
    WindowColumn open, high, low, close, hlc3, ohlc4, volume;
    QCborArray time;

    std::array<WindowColumn *, 7> columns() { return {&open, &high, &low, &close, &hlc3, &ohlc4, &volume}; }
    void clear()
    {
        first = 0;
        last = -1;
        for (WindowColumn *column : columns())
            *column = WindowColumn();
        time = QCborArray();
    }
    void dropFront(qint64 count)
    {
        for (WindowColumn *column : columns())
            column->dropFront(count);
        for (qint64 i = 0; i < count; ++i)
            time.removeFirst();
        first += count;
    }
    void append(qint64 index)
    {
        const double o = bundle->open.at(index), h = bundle->high.at(index), l = bundle->low.at(index),
                     c = bundle->close.at(index);
        open.append(o);
        high.append(h);
        low.append(l);
        close.append(c);
        hlc3.append((h + l + c) / 3);
        ohlc4.append((o + h + l + c) / 4);
        volume.append(bundle->volume.at(index));
        time.append(bundle->openTimes.at(index));
        last = index;
    }
};

// The keys of one candle node's window and its timeframe as a value, made
// again only when its symbol, timeframe or count changes.
struct WindowKeys {
    QString symbol, timeframe;
    qint64 limit = -1;
    QString cache, state;
    QCborValue timeframeValue;
};

const WindowKeys &windowKeys(const Call &call, const QString &symbol, const QString &timeframe, qint64 limit)
{
    thread_local QHash<QString, WindowKeys> byNode;
    if (byNode.size() >= 512 && !byNode.contains(call.node.id()))
        byNode.clear();
    WindowKeys &keys = byNode[call.node.id()];
    if (keys.limit != limit || keys.symbol != symbol || keys.timeframe != timeframe) {
        const QString cache = QLatin1StringView("runtime.backtest.ohlcvLists.") % call.node.id() % QChar(u'.') % symbol
                              % QChar(u'.') % timeframe % QChar(u'.') % QString::number(limit);
        keys = {symbol, timeframe, limit, cache, ohlcvStateKey(symbol, timeframe), timeframe};
    }
    return keys;
}

// The backtest window's lists ending at the visible bar, none when the state
// has no bars for the symbol (the caller then takes the general path).
std::shared_ptr<const BacktestWindowLists> backtestWindowLists(const Call &call, const WindowKeys &keys)
{
    const QString &symbol = keys.symbol;
    const QString &timeframe = keys.timeframe;
    const qint64 limit = keys.limit;
    using namespace BlueprintRuntimeBacktestSeries;
    const std::shared_ptr<const BlueprintBacktestOhlcvBundle> bundle = resolveSharedOhlcvBundle(call.state, symbol,
                                                                                                timeframe);
    if (!bundle || bundle->close.isEmpty())
        return nullptr;
    const qint64 visible = resolveBundleVisibleIndex(*bundle, call.state, symbol, timeframe);
    if (visible < 0)
        return nullptr;
    const qint64 first = std::max<qint64>(0, visible - limit + 1);
    std::shared_ptr<BacktestWindowLists> lists = call.state.cache<BacktestWindowLists>(keys.cache);
    if (!lists) {
        lists = std::make_shared<BacktestWindowLists>();
        call.state.setCache(keys.cache, lists);
    }
    // The state's map of the previous bar still holds these lists: put a null
    // in its place (the key keeps its position; the new map replaces it right
    // after), so the lists are changed in place instead of copied.
    if (call.state.contains(keys.state))
        call.state.insert(keys.state, QCborValue());
    const bool follows = lists->bundle == bundle && first >= lists->first && first <= lists->last + 1
                         && visible >= lists->last;
    if (!follows) {
        lists->clear();
        lists->bundle = bundle;
        lists->first = first;
    } else {
        lists->dropFront(first - lists->first);
    }
    for (qint64 index = std::max(first, lists->last + 1); index <= visible; ++index)
        lists->append(index);
    return lists;
}

void readMarketCandles(const Call &call, const QString &symbol, const QString &timeframe, Candles &candles)
{
    const QCborValue stored = call.state.value(ohlcvStateKey(symbol, timeframe));
    if (stored.isMap())
        candles.applyPayload(stored.toMap());
    const QString key = BlueprintRuntimeMarketSnapshot::ohlcvKey(timeframe, candles.limit, symbol);
    const bool otherInterval = timeframe != call.gateway.interval;
    const QString gatewayKey = BlueprintRuntimeMarketSnapshot::ohlcvKey(call.gateway.interval, candles.limit, symbol);
    if (candles.close.isEmpty()) {
        auto payload = call.snapshot.ohlcv.constFind(key);
        if (payload == call.snapshot.ohlcv.cend() && otherInterval)
            payload = call.snapshot.ohlcv.constFind(gatewayKey);
        if (payload != call.snapshot.ohlcv.cend())
            candles.applyPayload(*payload);
    }
    if (candles.close.isEmpty()) {
        candles.close = call.snapshot.closes.value(key);
        if (candles.close.isEmpty() && otherInterval)
            candles.close = call.snapshot.closes.value(gatewayKey);
    }
}

// The node's outputs over the CBOR lists in port order (open, high, low,
// close, hlc3, ohlc4, volume, time); the state keeps the same map.
QCborMap ohlcvOutputs(const Call &call, const QString &symbol, const QString &stateKey, const QCborValue &timeframe,
                      const std::array<QCborArray, 8> &lists)
{
    static const QCborMap ohlcvKeys = keysWithNulls(
        {"open", "high", "low", "close", "hlc3", "ohlc4", "volume", "time"});
    static const QCborMap outputKeys = keysWithNulls(
        {"series", "open", "high", "low", "close", "hlc3", "ohlc4", "volume", "time", "timeframe", "ohlcv"});
    const auto &[open, high, low, close, hlc3, ohlc4, volume, time] = lists;
    const QCborMap ohlcv = keyedMap(ohlcvKeys, {open, high, low, close, hlc3, ohlc4, volume, time});
    call.state.insert(stateKey, ohlcv);
    QCborMap outputs = keyedMap(outputKeys,
                                {close, open, high, low, close, hlc3, ohlc4, volume, time, timeframe, ohlcv});
    if (close.isEmpty())
        outputs.insert(QStringLiteral("_message"), liveDataMissing(symbol));
    return outputs;
}

// The window's outputs, with its price columns published as doubles.
QCborMap windowOutputs(const Call &call, const WindowKeys &keys,
                       const std::shared_ptr<const BacktestWindowLists> &lists)
{
    if (BlueprintRuntimeTypedPorts *typed = call.typedOutputs) {
        static const std::array<QString, 8> ports{QStringLiteral("series"), QStringLiteral("open"),
                                                  QStringLiteral("high"),   QStringLiteral("low"),
                                                  QStringLiteral("close"),  QStringLiteral("hlc3"),
                                                  QStringLiteral("ohlc4"),  QStringLiteral("volume")};
        const std::array<const WindowColumn *, 8> columns{&lists->close, &lists->open, &lists->high,  &lists->low,
                                                          &lists->close, &lists->hlc3, &lists->ohlc4, &lists->volume};
        for (size_t i = 0; i < ports.size(); ++i)
            typed->setSeries(ports[i], BlueprintRuntimeTypedPorts::Series(lists, &columns[i]->values));
    }
    return ohlcvOutputs(call, keys.symbol, keys.state, keys.timeframeValue,
                        {lists->open.list, lists->high.list, lists->low.list, lists->close.list, lists->hlc3.list,
                         lists->ohlc4.list, lists->volume.list, lists->time});
}

// The node's timeframe, asked every bar with the same texts: the last answer
// of this thread is kept.
QString ohlcvTimeframe(const QString &interval, const QCborValue &requested)
{
    struct Last {
        QString interval;
        QCborValue requested;
        QString timeframe;
    };
    thread_local std::optional<Last> last;
    const bool text = requested.isString() || requested.isUndefined() || requested.isNull();
    if (text && last && last->interval == interval && last->requested == requested)
        return last->timeframe;
    const QString timeframe = BlueprintRuntimeTimeframe::resolveOhlcvTimeframe(interval, requested);
    if (text)
        last = Last{interval, requested, timeframe};
    return timeframe;
}

QCborMap getOhlcv(const Call &call)
{
    const QString symbol = BlueprintRuntimeNodeEvaluator::resolveNodeSymbol(call);
    QString interval = textOr(call.state.value(QStringLiteral("context.interval")));
    if (interval.isEmpty())
        interval = textOr(call.state.value(QStringLiteral("backtest.interval")));
    if (interval.isEmpty())
        interval = call.gateway.interval;
    const QCborValue timeframeInput = call.input("timeframe");
    const QCborValue requested = BlueprintJson::isAbsent(timeframeInput)
                                     ? call.node.params().value(QStringLiteral("timeframe"))
                                     : timeframeInput;
    const QString timeframe = ohlcvTimeframe(interval, requested);
    Candles candles;
    candles.limit = std::clamp<qint64>(toInt(call.node.params().value(QStringLiteral("limit")), 200), 20, 1500);
    if (call.mode == u"backtest") {
        const WindowKeys &keys = windowKeys(call, symbol, timeframe, candles.limit);
        if (const std::shared_ptr<const BacktestWindowLists> lists = backtestWindowLists(call, keys))
            return windowOutputs(call, keys, lists);
    }
    if (call.mode == u"backtest")
        readBacktestCandles(call, symbol, timeframe, candles);
    else
        readMarketCandles(call, symbol, timeframe, candles);
    const bool live = call.mode == u"live";
    if (candles.close.isEmpty() && !live)
        candles.close = mockSeries(int(candles.limit), call.nowMs, symbol);
    const bool incomplete = candles.open.isEmpty() || candles.high.isEmpty() || candles.low.isEmpty()
                            || candles.volume.isEmpty() || candles.time.isEmpty();
    if (incomplete && !candles.close.isEmpty()) {
        const QCborMap synth = BlueprintRuntimeBacktestSeries::buildSyntheticOhlcvFromClose(candles.close, call.nowMs,
                                                                                            timeframe);
        candles.open = readDoubleList(synth.value(QStringLiteral("open")));
        candles.high = readDoubleList(synth.value(QStringLiteral("high")));
        candles.low = readDoubleList(synth.value(QStringLiteral("low")));
        candles.volume = readDoubleList(synth.value(QStringLiteral("volume")));
        candles.time = readIntList(synth.value(QStringLiteral("time")));
    }
    const qsizetype n = std::min({candles.open.size(), candles.high.size(), candles.low.size(), candles.close.size()});
    QList<double> hlc3, ohlc4;
    for (qsizetype i = 0; i < n; ++i) {
        hlc3.append((candles.high.at(i) + candles.low.at(i) + candles.close.at(i)) / 3);
        ohlc4.append((candles.open.at(i) + candles.high.at(i) + candles.low.at(i) + candles.close.at(i)) / 4);
    }
    return ohlcvOutputs(call, symbol, ohlcvStateKey(symbol, timeframe), timeframe,
                        {toCborArray(candles.open), toCborArray(candles.high), toCborArray(candles.low),
                         toCborArray(candles.close), toCborArray(hlc3), toCborArray(ohlc4), toCborArray(candles.volume),
                         toCborTimes(candles.time)});
}

QCborMap lastPrice(const Call &call)
{
    const QString symbol = BlueprintRuntimeNodeEvaluator::resolveNodeSymbol(call);
    const std::optional<double> price = referencePrice(call, symbol);
    if (price) {
        call.state.insert(QStringLiteral("market.lastPrice.") + symbol, *price);
        // The trend side of the order nodes compares these two.
        const QString lastKey = QStringLiteral("market.") + symbol + QStringLiteral(".lastPrice");
        if (call.state.contains(lastKey))
            call.state.insert(QStringLiteral("market.") + symbol + QStringLiteral(".prevPrice"),
                              call.state.value(lastKey));
        call.state.insert(lastKey, *price);
    }
    return withMissingNote({{QStringLiteral("price"), orNull(price)}}, price, symbol);
}

QCborMap bidAsk(const Call &call)
{
    const QString symbol = BlueprintRuntimeNodeEvaluator::resolveNodeSymbol(call);
    const std::optional<double> price = referencePrice(call, symbol);
    std::optional<double> bid, ask;
    if (price) {
        const double half = std::isnan(*price) ? *price : std::max(0.0001, 0.0002 * *price);
        bid = *price - half;
        ask = *price + half;
    }
    return withMissingNote({{QStringLiteral("bid"), orNull(bid)}, {QStringLiteral("ask"), orNull(ask)}}, price, symbol);
}

QCborMap markPrice(const Call &call)
{
    const QString symbol = BlueprintRuntimeNodeEvaluator::resolveNodeSymbol(call);
    const std::optional<double> price = referencePrice(call, symbol);
    return withMissingNote({{QStringLiteral("price"), orNull(price ? std::optional(*price * 1.0002) : std::nullopt)}},
                           price, symbol);
}

QCborMap flatPosition()
{
    return {{QStringLiteral("size"), 0.0}, {QStringLiteral("side"), QStringLiteral("flat")}};
}

QCborMap accountSnapshot(const Call &call)
{
    QString symbol = normalizeSymbol(call.state.value(QStringLiteral("context.symbol")));
    if (symbol.isEmpty())
        symbol = normalizeSymbol(call.state.value(QStringLiteral("backtest.primarySymbol")));
    if (call.mode != u"backtest" && !call.snapshot.account.isEmpty()) {
        const QCborValue balance = call.snapshot.account.value(QStringLiteral("balance"));
        return {{QStringLiteral("eventOut"), call.eventActive},
                {QStringLiteral("balance"),
                 balance.isUndefined() ? QCborValue(QCborMap{{QStringLiteral("usdt"), 0.0}}) : balance},
                {QStringLiteral("position"), BlueprintRuntimeNodeFamilies::normalizeAccountSnapshotPositionForSymbol(
                                                 call.snapshot.account.value(QStringLiteral("position")), symbol)}};
    }
    return {{QStringLiteral("eventOut"), call.eventActive},
            {QStringLiteral("balance"), QCborMap{{QStringLiteral("usdt"), 10000.0}}},
            {QStringLiteral("position"), flatPosition()}};
}

// The state keys of a symbol's position, made once per symbol on this thread.
struct PositionKeys {
    QString symbol, qty, avgPrice, openTimeMs;
};

const PositionKeys &positionKeys(const QString &symbol)
{
    thread_local PositionKeys last;
    if (last.qty.isEmpty() || last.symbol != symbol) {
        const QString prefix = QStringLiteral("position.") + symbol;
        last = {symbol, prefix + QStringLiteral(".qty"), prefix + QStringLiteral(".avgPrice"),
                prefix + QStringLiteral(".openTimeMs")};
    }
    return last;
}

QCborMap positionState(const Call &call)
{
    const QString symbol = BlueprintRuntimeNodeEvaluator::resolveNodeSymbol(
        call, BlueprintRuntimeNodeEvaluator::SymbolFallback::backtestPrimary);
    const PositionKeys &keys = positionKeys(symbol);
    const double qty = toDouble(call.state.value(keys.qty));
    const double avg = toDouble(call.state.value(keys.avgPrice));
    const qint64 openTime = toInt(call.state.value(keys.openTimeMs));
    const bool flat = std::fabs(qty) <= dust;
    const std::optional<double> price = referencePrice(call, symbol);
    double unrealized = 0.0;
    if (!flat && std::fabs(avg) > dust && price) {
        const bool spot = textOr(call.state.value(QStringLiteral("context.marketType"))).trimmed().toLower() == u"spot";
        unrealized = (*price - avg) * (spot ? std::max(0.0, qty) : qty);
    }
    static const QCborMap outputKeys = keysWithNulls(
        {"qty", "absQty", "side", "entryPrice", "openTimeMs", "unrealizedPnl", "isFlat"});
    static const QCborValue flatSide(QStringLiteral("flat")), longSide(QStringLiteral("long")),
        shortSide(QStringLiteral("short"));
    const QCborValue &side = flat ? flatSide : qty > 0 ? longSide : shortSide;
    const QCborMap outputs = keyedMap(outputKeys, {qty, std::fabs(qty), side, avg, openTime, unrealized, flat});
    return flat ? outputs : withMissingNote(outputs, price, symbol);
}

} // namespace

namespace BlueprintRuntimeNodeFamilies {

QCborMap normalizeAccountSnapshotPositionForSymbol(const QCborValue &position, const QString &symbol)
{
    if (!position.isMap() || position.toMap().isEmpty())
        return flatPosition();
    const QCborMap map = position.toMap();
    const QString own = normalizeSymbol(map.value(QStringLiteral("symbol")));
    const QString wanted = normalizeSymbol(symbol);
    if (!own.isEmpty() && !wanted.isEmpty() && own != wanted)
        return flatPosition();
    return map;
}

void addEventAndMarketNodes(BlueprintRuntimeNodeEvaluator &evaluator)
{
    evaluator.add({QStringLiteral("event.on_start"), QStringLiteral("event.on_stop"), QStringLiteral("event.on_tick"),
                   QStringLiteral("event.on_bar"), QStringLiteral("event.on_bar_open"),
                   QStringLiteral("event.on_bar_close"), QStringLiteral("event.on_timer")},
                  eventSource);
    evaluator.add({QStringLiteral("event.on_order_update"), QStringLiteral("event.on_trade_transaction")},
                  [](const Call &call) { return queuedEvent(call, true); });
    evaluator.add({QStringLiteral("event.on_position_update")},
                  [](const Call &call) { return queuedEvent(call, false); });
    // The market nodes read no more of their inputs than "symbol" and "timeframe".
    constexpr auto byPort = BlueprintRuntimeNodeEvaluator::InputUse::byPort;
    evaluator.add({QStringLiteral("market.symbol_selector")}, symbolSelector, byPort);
    evaluator.add({QStringLiteral("market.get_ohlcv")}, getOhlcv, byPort);
    evaluator.add({QStringLiteral("market.last_price")}, lastPrice, byPort);
    evaluator.add({QStringLiteral("market.bid_ask")}, bidAsk, byPort);
    evaluator.add({QStringLiteral("market.mark_price")}, markPrice, byPort);
    evaluator.add({QStringLiteral("market.account_snapshot")}, accountSnapshot, byPort);
    evaluator.add({QStringLiteral("market.position_state")}, positionState, byPort);
}

} // namespace BlueprintRuntimeNodeFamilies
