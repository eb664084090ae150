#include "strategy/runtime/blueprint_runtime_node_families.h"

#include "core/i18n/translation.h"
#include "strategy/indicators/blueprint_indicator_utils.h"
#include "strategy/model/blueprint_json.h"
#include "strategy/model/blueprint_runtime_state_names.h"
#include "strategy/runtime/blueprint_runtime_accounting.h"
#include "strategy/runtime/blueprint_runtime_backtest_series.h"
#include "strategy/runtime/blueprint_runtime_events.h"
#include "strategy/runtime/blueprint_runtime_node_evaluator.h"
#include "strategy/runtime/blueprint_runtime_same_bits.h"
#include "strategy/runtime/blueprint_runtime_timeframe.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <QCborArray>
#include <QHash>
#include <QStringBuilder>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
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

// Whether a tick's mode is "backtest", asked by a node of a plan on every
// tick: the text of the last answer is known by its data, so most asks
// compare no text.
struct BacktestMode {
    QString text;
    bool backtest = false;

    bool of(const QString &mode)
    {
        if (text.isNull() || !sameData(text, mode)) {
            text = mode;
            backtest = mode == QStringView(u"backtest");
        }
        return backtest;
    }
};

QCborMap eventSource(const Call &call)
{
    // The sources of a tick give one of two maps, by whether they fire; the
    // map of an earlier tick gets the new time (copied first when someone
    // still holds it).
    thread_local std::array<QCborMap, 2> kept;
    thread_local std::array<qint64, 2> keptTimes;
    const size_t index = call.eventActive ? 1 : 0;
    QCborMap &outputs = kept[index];
    if (outputs.isEmpty()) {
        outputs = {{QStringLiteral("out"), call.eventActive},
                   {QStringLiteral("event"), call.eventActive},
                   {QStringLiteral("time"), call.nowMs}};
        keptTimes[index] = call.nowMs;
    } else if (keptTimes[index] != call.nowMs) {
        // "time" is the last of the three.
        (outputs.begin() + 2).value() = call.nowMs;
        keptTimes[index] = call.nowMs;
    }
    return outputs;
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

// The port a selector publishes its symbol under, one text for the handler
// and the kernel (its readers tell it by the text's identity).
const QString &selectorSymbolPort()
{
    static const QString port = QStringLiteral("symbol");
    return port;
}

// A selector's outputs map without an event, handed over unmade by its
// kernel (made with the answer: a read takes the map as it stands).
class SelectorOutputs final : public BlueprintRuntimeLazyValue {
public:
    explicit SelectorOutputs(QCborMap outputs) : m_outputs(std::move(outputs)) {}

protected:
    QCborValue make() const override { return m_outputs; }

private:
    QCborMap m_outputs;
};

// What a symbol selector keeps from one answer to the next: the two symbols'
// places (found once per layout stamp, they give their stamps) and its last
// answer, kept while the mode (by its text) and the running and primary
// symbols' last writes stay.
struct SymbolSelectorAnswer {
    struct Places {
        quint64 layout = 0;
        qint32 context = -1, primary = -1;
    };
    struct Last {
        qint64 context = 0, primary = 0;
        bool backtest = false;
        std::array<QCborMap, 2> outputs; // without and with an event
        QCborValue symbol;               // the value both maps hold under "symbol"
        // outputs[0] as the kernel hands it over.
        std::shared_ptr<const BlueprintRuntimeLazyValue> unmade;
    };
    Places places;
    std::optional<Last> last;
    BacktestMode mode;

    // The last answer while it holds for the state and mode, else null.
    Q_ALWAYS_INLINE const Last *holding(const BlueprintRuntimeState &state, const QString &tickMode)
    {
        if (state.layoutStamp() != places.layout || places.layout == 0) [[unlikely]]
            findPlaces(state);
        const bool backtest = mode.of(tickMode);
        if (last && last->backtest == backtest && last->context == state.valueRevisionAt(places.context)
            && last->primary == state.valueRevisionAt(places.primary))
            return &*last;
        return nullptr;
    }

    Q_NEVER_INLINE void findPlaces(const BlueprintRuntimeState &state)
    {
        places = {state.layoutStamp(), state.placeOf(BlueprintRuntimeStateNames::contextSymbol),
                  state.placeOf(BlueprintRuntimeStateNames::backtestPrimarySymbol)};
    }
};

// A selector of a plan keeps its answer with the plan's node (only the
// runtime service that owns the plan evaluates its nodes, one tick at a time).
class SymbolSelectorPreparation final : public BlueprintRuntimeNodePreparation {
public:
    mutable SymbolSelectorAnswer answer;
};

std::shared_ptr<const BlueprintRuntimeNodePreparation> prepareSymbolSelector(const BlueprintNodeInstance &,
                                                                             const BlueprintNodeSchema &,
                                                                             const QList<BlueprintConnection> &)
{
    return std::make_shared<const SymbolSelectorPreparation>();
}

// The answer a selector outside a plan keeps, one per thread (out of line,
// so a planned selector does not touch it).
Q_NEVER_INLINE SymbolSelectorAnswer &unplannedSelectorAnswer()
{
    thread_local SymbolSelectorAnswer answer;
    return answer;
}

QCborMap symbolSelector(const Call &call)
{
    using BlueprintRuntimeStateNames::backtestPrimarySymbol;
    using BlueprintRuntimeStateNames::contextSymbol;
    // Asked every bar with the same values: the last answer (of the node in
    // a plan, else of this thread) is kept, so no symbol text is made again.
    // The symbol is published beside the map too, so the market nodes it
    // feeds take the text without a key search.
    // Only this handler's preparer makes the preparation of these nodes.
    SymbolSelectorAnswer &kept = call.prepared ? static_cast<const SymbolSelectorPreparation *>(call.prepared)->answer
                                               : unplannedSelectorAnswer();
    std::optional<SymbolSelectorAnswer::Last> &last = kept.last;
    const auto handOut = [&call, &last]() -> QCborMap {
        if (call.typedOutputs)
            call.typedOutputs->setText(selectorSymbolPort(), last->symbol);
        return last->outputs[call.eventActive ? 1 : 0];
    };
    // The mode is the very text of the last answer on most calls.
    if (kept.holding(call.state, call.mode))
        return handOut();
    const bool backtest = kept.mode.of(call.mode);
    const qint64 primaryStamp = call.state.valueRevisionAt(kept.places.primary);
    const QCborValue contextValue = call.state.value(contextSymbol);
    const QString context = normalizeSymbol(contextValue);
    const QString primary = normalizeSymbol(call.state.value(backtestPrimarySymbol));
    QString chosen = backtest ? primary : context;
    for (const QString &candidate : {context, primary, QStringLiteral("BTCUSDT")}) {
        if (chosen.isEmpty())
            chosen = candidate;
    }
    // The running symbol is left unwritten when it holds the chosen one already.
    const QCborValue chosenValue(chosen);
    if (contextValue.isUndefined() || !sameBits(contextValue, chosenValue))
        call.state.insert(contextSymbol, chosenValue);
    const auto outputs = [&chosen](bool event) {
        return QCborMap{{QStringLiteral("eventOut"), event}, {selectorSymbolPort(), chosen}};
    };
    last = SymbolSelectorAnswer::Last{call.state.valueRevision(contextSymbol), primaryStamp, backtest,
                                      {outputs(false), outputs(true)},         chosenValue,  nullptr};
    last->unmade = std::make_shared<const SelectorOutputs>(last->outputs[0]);
    return handOut();
}

// The selector's kernel (it reads no port): while its last answer holds,
// what the handler gives without an event, the map handed over unmade;
// else it declines and the handler answers anew.
bool symbolSelectorKernel(const BlueprintRuntimeKernelCall &kernel)
{
    SymbolSelectorAnswer &kept = static_cast<const SymbolSelectorPreparation &>(kernel.prepared).answer;
    const SymbolSelectorAnswer::Last *last = kept.holding(kernel.state, kernel.mode);
    if (!last)
        return false;
    kernel.outputs.setText(selectorSymbolPort(), last->symbol);
    kernel.outputs.setLazyOutputs(last->unmade);
    return true;
}

std::optional<std::vector<BlueprintRuntimeKernelPort>> symbolSelectorPorts(const BlueprintRuntimeNodePreparation &)
{
    return std::vector<BlueprintRuntimeKernelPort>();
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

// "market.ohlcv.<SYM>.<timeframe>", the state's copy of a candle node's window.
QString ohlcvStateKey(const QString &symbol, const QString &timeframe)
{
    return QLatin1StringView("market.ohlcv.") % symbol % QChar(u'.') % timeframe;
}

// The ports of a candle node's outputs and of its window map, in order.
const QCborMap &ohlcvKeys()
{
    static const QCborMap keys = keysWithNulls({"open", "high", "low", "close", "hlc3", "ohlc4", "volume", "time"});
    return keys;
}

const QCborMap &ohlcvOutputKeys()
{
    static const QCborMap keys = keysWithNulls(
        {"series", "open", "high", "low", "close", "hlc3", "ohlc4", "volume", "time", "timeframe", "ohlcv"});
    return keys;
}

// The window's price columns: open, high, low, close, hlc3, ohlc4, volume.
constexpr size_t windowColumnCount = 7;

// A column's values of bars from..to, written to out[0..to - from]: the
// column told apart once for the bars, not once a value.
void writeWindowValues(const BlueprintBacktestOhlcvBundle &bundle, size_t column, qint64 from, qint64 to, double *out)
{
    const double *open = bundle.open.constData(), *high = bundle.high.constData(), *low = bundle.low.constData(),
                 *close = bundle.close.constData(), *volume = bundle.volume.constData();
    const auto each = [from, to, out](auto value) {
        for (qint64 index = from; index <= to; ++index)
            out[index - from] = value(index);
    };
    switch (column) {
    case 0:
        return each([open](qint64 i) { return open[i]; });
    case 1:
        return each([high](qint64 i) { return high[i]; });
    case 2:
        return each([low](qint64 i) { return low[i]; });
    case 3:
        return each([close](qint64 i) { return close[i]; });
    case 4:
        return each([high, low, close](qint64 i) { return (high[i] + low[i] + close[i]) / 3; });
    case 5:
        return each([open, high, low, close](qint64 i) { return (open[i] + high[i] + low[i] + close[i]) / 4; });
    default:
        return each([volume](qint64 i) { return volume[i]; });
    }
}

// One bar's value in a column.
double windowValue(const BlueprintBacktestOhlcvBundle &bundle, qint64 index, size_t column)
{
    double value;
    writeWindowValues(bundle, column, index, index, &value);
    return value;
}

// How a kept window of first..last reaches newFirst..visible of the bundle:
// it drops `dropped` bars at the front and appends from `from` on, or (when
// the bars do not follow) is rebuilt from newFirst.
struct WindowMove {
    bool follows;
    qint64 dropped, from;

    WindowMove(const std::shared_ptr<const BlueprintBacktestOhlcvBundle> &kept, qint64 first, qint64 last,
               const std::shared_ptr<const BlueprintBacktestOhlcvBundle> &bars, qint64 newFirst, qint64 visible)
        : follows(kept == bars && newFirst >= first && newFirst <= last + 1 && visible >= last),
          dropped(follows ? newFirst - first : -1),
          from(follows ? std::max(newFirst, last + 1) : newFirst)
    {
    }
};

// One column's doubles for bundle bars from `firstBar` on, written once each
// at their place and never changed while the buffer lives; a window is a list
// sharing the buffer (as a list whose front was dropped does), so holders of
// an earlier window keep its values and a write lands past every window.
struct ColumnBuffer {
    QArrayDataPointer<double> data;

    explicit ColumnBuffer(qsizetype capacity = 0)
        : data(capacity > 0 ? QArrayDataPointer<double>(QTypedArrayData<double>::allocate(capacity))
                            : QArrayDataPointer<double>())
    {
    }
    qsizetype capacity() const { return data.d ? data.d->constAllocatedCapacity() : 0; }
    // The list of `count` values from `place` on, holding the buffer.
    QList<double> window(qsizetype place, qsizetype count) const
    {
        data.d->ref();
        return QList<double>(QArrayDataPointer<double>(data.d, data.ptr + place, count));
    }
};

// Which price columns a node's readers take (by windowValue's column).
struct WindowColumnSet {
    std::array<unsigned char, windowColumnCount> columns{0, 1, 2, 3, 4, 5, 6};
    unsigned char count = windowColumnCount;

    static WindowColumnSet none() { return {{}, 0}; }
};

// The node's price columns as doubles, which typed readers take as they are:
// each a window of its buffer, moved along with the bars on the tick's
// thread, each new bar's values written once into the buffers. Only the
// columns of one set are moved; another set starts new buffers.
struct BacktestWindowColumns {
    std::shared_ptr<const BlueprintBacktestOhlcvBundle> bundle;
    std::array<QList<double>, windowColumnCount> columns;
    std::array<ColumnBuffer, windowColumnCount> buffers;
    // The buffers of `held` hold the bundle's bars firstBar..firstBar + filled - 1.
    WindowColumnSet held = WindowColumnSet::none();
    qint64 firstBar = 0;
    qint64 filled = 0;

    void moveTo(const std::shared_ptr<const BlueprintBacktestOhlcvBundle> &bars, qint64 newFirst, qint64 visible,
                const WindowColumnSet &read)
    {
        if (read.count == 0)
            return;
        const qint64 count = visible - newFirst + 1;
        const qint64 capacity = buffers[read.columns[0]].capacity();
        // The buffers serve while they hold the bundle's bars up to the
        // window's start and have room up to its end and the bars written
        // past it; else new ones start at it.
        if (bundle != bars || read.count != held.count || read.columns != held.columns || newFirst < firstBar
            || newFirst > firstBar + filled
            || visible + BlueprintIndicatorUtils::barsWorkedAhead - firstBar >= capacity) {
            bundle = bars;
            held = read;
            const qsizetype room = std::max<qint64>(4 * count, 1024);
            for (ColumnBuffer &buffer : buffers)
                buffer = ColumnBuffer();
            for (unsigned char i = 0; i < read.count; ++i)
                buffers[read.columns[i]] = ColumnBuffer(room);
            firstBar = newFirst;
            filled = 0;
        }
        const BlueprintBacktestOhlcvBundle &bundleBars = *bundle;
        // Bars past the visible one are written too, a few at a time: they lie
        // past every window's end, and an EMA over a window works out the
        // next bars' windows beside it where their values are there.
        if (firstBar + filled <= visible + BlueprintIndicatorUtils::barsWorkedAhead) {
            const qint64 last = std::max(visible, std::min({visible + barsWrittenAtOnce,
                                                            firstBar + buffers[read.columns[0]].capacity() - 1,
                                                            barsIn(bundleBars) - 1}));
            const qint64 from = firstBar + filled;
            for (unsigned char i = 0; i < read.count; ++i) {
                const unsigned char column = read.columns[i];
                writeWindowValues(bundleBars, column, from, last, buffers[column].data.ptr + filled);
            }
            filled = std::max(filled, last - firstBar + 1);
            for (unsigned char i = 0; i < read.count; ++i) {
                const unsigned char column = read.columns[i];
                notes[column] = BlueprintIndicatorUtils::noteWrittenBuffer(buffers[column].data, filled, notes[column]);
            }
        }
        for (unsigned char i = 0; i < read.count; ++i) {
            const unsigned char column = read.columns[i];
            columns[column] = buffers[column].window(newFirst - firstBar, count);
        }
    }

private:
    // How far past the visible bar a write reaches.
    static constexpr qint64 barsWrittenAtOnce = 64;

    // The bars every column has.
    static qint64 barsIn(const BlueprintBacktestOhlcvBundle &bars)
    {
        return std::min({bars.open.size(), bars.high.size(), bars.low.size(), bars.close.size(), bars.volume.size()});
    }

    // Where each column's buffer was last noted.
    std::array<int, windowColumnCount> notes{-1, -1, -1, -1, -1, -1, -1};
};

// The node's CBOR lists (the window map and the outputs holding it), moved
// along to the bar of whoever reads them, so a read gives what a rebuild
// makes, bit for bit, at the cost of the bars since the last read. Reads
// from any thread take their turn.
class BacktestWindowCbor {
public:
    QCborMap outputsAt(const std::shared_ptr<const BlueprintBacktestOhlcvBundle> &bars, qint64 newFirst, qint64 visible,
                       const QCborValue &timeframe)
    {
        const std::lock_guard lock(m_mutex);
        moveTo(bars, newFirst, visible, timeframe);
        return m_outputs;
    }

private:
    void moveTo(const std::shared_ptr<const BlueprintBacktestOhlcvBundle> &bars, qint64 newFirst, qint64 visible,
                const QCborValue &timeframe)
    {
        const WindowMove move(m_bundle, m_first, m_last, bars, newFirst, visible);
        m_bundle = bars;
        // The outputs give up their hold on the lists and the window map,
        // so each list is changed in place (one still held elsewhere is
        // copied first, which leaves the holder's values as they were).
        if (m_outputs.isEmpty())
            m_outputs = ohlcvOutputKeys();
        const auto timeframeSlot = m_outputs.begin() + 9;
        for (auto slot = m_outputs.begin(); slot != m_outputs.end(); ++slot) {
            if (slot != timeframeSlot)
                slot.value() = QCborValue();
        }
        timeframeSlot.value() = timeframe;
        if (m_ohlcv.isEmpty())
            m_ohlcv = ohlcvKeys();
        size_t index = 0;
        for (auto slot = m_ohlcv.begin(); slot != m_ohlcv.end(); ++slot, ++index) {
            QCborArray list = slot.value().toArray();
            slot.value() = QCborValue();
            if (move.follows) {
                for (qint64 i = 0; i < move.dropped; ++i)
                    list.removeFirst();
            } else {
                list = QCborArray();
            }
            for (qint64 bar = move.from; bar <= visible; ++bar) {
                if (index < windowColumnCount)
                    list.append(windowValue(*m_bundle, bar, index));
                else
                    list.append(m_bundle->openTimes.at(bar));
            }
            slot.value() = list;
        }
        m_first = newFirst;
        m_last = visible;
        // "series" is the close list; the rest follow the window map, then "timeframe" and "ohlcv".
        auto out = m_outputs.begin();
        (out++).value() = m_ohlcv.value(QLatin1StringView("close"));
        for (auto slot = m_ohlcv.cbegin(); slot != m_ohlcv.cend(); ++slot)
            (out++).value() = slot.value();
        ++out; // timeframe
        out.value() = m_ohlcv;
    }

    std::mutex m_mutex;
    std::shared_ptr<const BlueprintBacktestOhlcvBundle> m_bundle;
    qint64 m_first = 0;
    qint64 m_last = -1;
    QCborMap m_ohlcv;
    QCborMap m_outputs;
};

// What one candle node keeps from bar to bar.
struct BacktestWindowLists {
    BacktestWindowColumns columns;
    std::shared_ptr<BacktestWindowCbor> cbor = std::make_shared<BacktestWindowCbor>();
};

// What the windows of one bundle make their outputs from: the node's CBOR
// lists, the bundle and the timeframe value, shared by every bar's window.
struct BacktestWindowSource {
    std::shared_ptr<BacktestWindowCbor> cbor;
    std::shared_ptr<const BlueprintBacktestOhlcvBundle> bundle;
    QCborValue timeframe;
};

// One bar's window as its outputs map, made when first read.
class BacktestWindowOutputs final : public BlueprintRuntimeLazyValue {
public:
    BacktestWindowOutputs(std::shared_ptr<const BacktestWindowSource> source, qint64 first, qint64 visible)
        : m_source(std::move(source)), m_first(first), m_visible(visible)
    {
    }

    bool made() const { return m_made.load(std::memory_order_acquire); }
    // Stands for another bar's window: only while it was never made and
    // nobody but the node and the state being written holds it, so nobody
    // can tell it stood for the bar before.
    void moveTo(qint64 first, qint64 visible)
    {
        m_first = first;
        m_visible = visible;
    }

protected:
    QCborValue make() const override
    {
        m_made.store(true, std::memory_order_release);
        return m_source->cbor->outputsAt(m_source->bundle, m_first, m_visible, m_source->timeframe);
    }

private:
    const std::shared_ptr<const BacktestWindowSource> m_source;
    qint64 m_first, m_visible;
    mutable std::atomic<bool> m_made{false};
};

// One bar's window map (the outputs' "ohlcv"), as the state holds it.
class BacktestWindowMap final : public BlueprintRuntimeLazyValue {
public:
    explicit BacktestWindowMap(const BacktestWindowOutputs &outputs) : m_outputs(outputs) {}

protected:
    QCborValue make() const override { return m_outputs.value().toMap().value(QLatin1StringView("ohlcv")); }

private:
    const BacktestWindowOutputs &m_outputs;
};

// One bar's outputs and window map, made in one allocation.
struct BacktestBarWindow {
    template <class... Args>
    explicit BacktestBarWindow(Args &&...args) : outputs(std::forward<Args>(args)...)
    {
    }

    BacktestWindowOutputs outputs;
    BacktestWindowMap map{outputs};
};

// What a candle node found of its bars: the bundle's cursor and the node's
// lists (both the state's caches), kept while the state's caches and its
// interval keep their stamps.
struct KeptBars {
    qint64 caches = -1, interval = -1;
    BlueprintBacktestBundleCursor cursor;
    std::shared_ptr<BacktestWindowLists> lists;
    std::shared_ptr<const BacktestWindowSource> source;
    BlueprintBacktestBarIndex barIndex;
    // The window handed out last, moved to the next bar where nobody else holds it.
    std::shared_ptr<BacktestBarWindow> bar;
};

// The keys of one candle node's window (hashed once) and its timeframe as a
// value, made again (with nothing kept) only when its symbol, timeframe or
// count changes.
struct WindowKeys {
    QString symbol, timeframe;
    qint64 limit = -1;
    BlueprintRuntimeStateKey cache, state;
    QCborValue timeframeValue;
    KeptBars bars;
};

// The node's timeframe from the run's interval, the "timeframe" input or
// param; the answer for the same values is kept.
struct TimeframeAnswer {
    // The interval values' stamps (BlueprintRuntimeState::valueRevision).
    qint64 contextInterval = 0, backtestInterval = 0;
    // Whether the request was the node's param, else the "timeframe" input.
    bool fromParams = false;
    QCborValue requested;
    QString gatewayInterval;
    QString timeframe;
};

// Which of a node's published ports some connection of its plan reads (all
// of them until the plan tells, and outside a plan). Kept in a preparation:
// told once per plan, before any evaluation.
template <size_t N>
struct ReadPorts {
    std::array<bool, N> read;
    // The indexes of the ports read, in order.
    std::array<unsigned char, N> list;
    unsigned char count = N;

    ReadPorts()
    {
        read.fill(true);
        for (size_t i = 0; i < N; ++i)
            list[i] = static_cast<unsigned char>(i);
    }
    void note(const std::array<QString, N> &ports, const QSet<QString> &readPorts)
    {
        count = 0;
        for (size_t i = 0; i < N; ++i) {
            read[i] = readPorts.contains(ports[i]);
            if (read[i])
                list[count++] = static_cast<unsigned char>(i);
        }
    }
    bool operator[](size_t i) const { return read[i]; }
};

// The candle ports published beside the map: the price columns as doubles
// (in windowOutputs' order), then the newest open time.
Q_ALWAYS_INLINE const std::array<QString, 9> &ohlcvPublishedPorts()
{
    static const std::array<QString, 9> ports{QStringLiteral("series"), QStringLiteral("open"),
                                              QStringLiteral("high"),   QStringLiteral("low"),
                                              QStringLiteral("close"),  QStringLiteral("hlc3"),
                                              QStringLiteral("ohlc4"),  QStringLiteral("volume"),
                                              QStringLiteral("time")};
    return ports;
}

// Whether one of the node's incoming connections arrives at the port.
bool fedPort(const QList<BlueprintConnection> &incoming, QStringView port)
{
    return std::any_of(incoming.cbegin(), incoming.cend(),
                       [port](const BlueprintConnection &connection) { return connection.toPortKey() == port; });
}

// What a read by port gives for an input no connection feeds: the port's
// default by its type, undefined for a port the schema does not list.
QCborValue unfedInput(const BlueprintNodeSchema &schema, QStringView port)
{
    for (const BlueprintPortSchema &input : schema.inputs) {
        if (input.key == port)
            return BlueprintRuntimeNodeEvaluator::defaultInputValue(input.valueType);
    }
    return {};
}

// A candle node's params: the bar count (clamped) and the timeframe asked for.
struct OhlcvParams {
    qint64 limit;
    QCborValue timeframe;

    explicit OhlcvParams(const BlueprintNodeInstance &node)
        : limit(std::clamp<qint64>(toInt(node.params().value(QStringLiteral("limit")), 200), 20, 1500)),
          timeframe(node.params().value(QStringLiteral("timeframe")))
    {
    }
};

// What settles a planned candle node's window from bar to bar while no
// connection feeds its timeframe: the stamps of the interval values (read at
// their places, found once per layout stamp) and the gateway's interval that
// its last timeframe answer and window keys were made for. While they stay
// and the symbol is the keys' very text, the keys stand as they are.
struct SettledWindow {
    quint64 layout = 0;
    qint32 contextPlace = -1, backtestPlace = -1;
    qint64 contextStamp = -1, backtestStamp = -1;
    QString gateway;
    bool held = false;

    // The interval values' stamps now (as BlueprintRuntimeState::valueRevision gives them).
    Q_ALWAYS_INLINE std::pair<qint64, qint64> stampsIn(const BlueprintRuntimeState &state)
    {
        if (state.layoutStamp() != layout || layout == 0) [[unlikely]]
            findPlaces(state);
        return {state.valueRevisionAt(contextPlace), state.valueRevisionAt(backtestPlace)};
    }
    Q_NEVER_INLINE void findPlaces(const BlueprintRuntimeState &state)
    {
        layout = state.layoutStamp();
        contextPlace = state.placeOf(BlueprintRuntimeStateNames::contextInterval);
        backtestPlace = state.placeOf(BlueprintRuntimeStateNames::backtestInterval);
    }
    // Whether `keys` stand as they are at these stamps, for the symbol and the gateway's interval.
    bool holds(std::pair<qint64, qint64> stamps, const WindowKeys &keys, const QString &symbol,
               const QString &gatewayInterval) const
    {
        return held && stamps.first == contextStamp && stamps.second == backtestStamp && sameData(keys.symbol, symbol)
               && sameContents(gateway, gatewayInterval);
    }
};

// What a candle node of a plan keeps between its evaluations: its params,
// its window's keys and its last timeframe answer. Only the runtime service
// that owns the plan evaluates its nodes, one tick at a time.
class OhlcvNodePreparation final : public BlueprintRuntimeNodePreparation {
public:
    OhlcvNodePreparation(const BlueprintNodeInstance &node, const BlueprintNodeSchema &schema,
                         const QList<BlueprintConnection> &incoming)
        : params(node),
          symbol(incoming),
          timeframeFed(fedPort(incoming, u"timeframe")),
          unfedTimeframe(unfedInput(schema, u"timeframe"))
    {
    }

    const OhlcvParams params;
    // The incoming connection into "symbol".
    const BlueprintRuntimeFedSymbol symbol;
    // Whether a connection arrives at "timeframe"; when none does, a read by
    // port gives `unfedTimeframe` on every bar.
    const bool timeframeFed;
    const QCborValue unfedTimeframe;
    // The ports some connection reads and the price columns they take, on
    // every tick and on a tick whose chart readers are idle
    // (BlueprintRuntimeNodeCall::chartReadersIdle).
    struct Reads {
        ReadPorts<9> ports;
        WindowColumnSet columns;

        void note(const QSet<QString> &read);
    };
    mutable Reads reads, readsWithoutCharts;
    mutable WindowKeys keys;
    mutable std::optional<TimeframeAnswer> timeframe;
    mutable SettledWindow settled;
    mutable BacktestMode mode;

    void noteReadPorts(const QSet<QString> &ports) const override
    {
        reads.note(ports);
        readsWithoutCharts = reads;
    }
    void noteReadPortsWithoutCharts(const QSet<QString> &ports) const override { readsWithoutCharts.note(ports); }
    void noteChartReadersIdle(bool idle) const override { chartReadersIdle = idle; }
    // The reads of this tick.
    const Reads &readsNow() const { return chartReadersIdle ? readsWithoutCharts : reads; }

private:
    mutable bool chartReadersIdle = false;
};

std::shared_ptr<const BlueprintRuntimeNodePreparation> prepareOhlcvNode(const BlueprintNodeInstance &node,
                                                                        const BlueprintNodeSchema &schema,
                                                                        const QList<BlueprintConnection> &incoming)
{
    return std::make_shared<const OhlcvNodePreparation>(node, schema, incoming);
}

// The price column of each published series port (ohlcvPublishedPorts' order).
constexpr std::array<size_t, 8> ohlcvPortColumns{3, 0, 1, 2, 3, 4, 5, 6};

void OhlcvNodePreparation::Reads::note(const QSet<QString> &read)
{
    ports.note(ohlcvPublishedPorts(), read);
    std::array<bool, windowColumnCount> taken{};
    for (size_t i = 0; i < ohlcvPortColumns.size(); ++i)
        taken[ohlcvPortColumns[i]] = taken[ohlcvPortColumns[i]] || ports[i];
    columns = WindowColumnSet::none();
    for (size_t column = 0; column < windowColumnCount; ++column) {
        if (taken[column])
            columns.columns[columns.count++] = static_cast<unsigned char>(column);
    }
}

WindowKeys &windowKeys(const Call &call, const QString &symbol, const QString &timeframe, qint64 limit)
{
    // Only this family's preparer makes the preparation of these nodes.
    const auto *prepared = static_cast<const OhlcvNodePreparation *>(call.prepared);
    thread_local QHash<QString, WindowKeys> byNode;
    if (!prepared && byNode.size() >= 512 && !byNode.contains(call.node.id()))
        byNode.clear();
    WindowKeys &keys = prepared ? prepared->keys : byNode[call.node.id()];
    // The same texts come back bar after bar: their data is compared first.
    if (keys.limit != limit || !sameContents(keys.symbol, symbol) || !sameContents(keys.timeframe, timeframe)) {
        const QString cache = QLatin1StringView("runtime.backtest.ohlcvLists.") % call.node.id() % QChar(u'.') % symbol
                              % QChar(u'.') % timeframe % QChar(u'.') % QString::number(limit);
        keys = {symbol, timeframe, limit, cache, ohlcvStateKey(symbol, timeframe), timeframe, {}};
    }
    return keys;
}

// The backtest window ending at the visible bar: its columns moved there and
// its outputs to be made on first read; none when the state has no bars for
// the symbol (the caller then takes the general path).
struct BacktestWindow {
    // The node's lists, held by its kept bars.
    const std::shared_ptr<BacktestWindowLists> *lists;
    std::shared_ptr<const BacktestWindowOutputs> outputs;
    // The open time of the visible bar, the "time" list's last element.
    qint64 newestTime = 0;
};

// The window's `columns` are moved along.
std::optional<BacktestWindow> backtestWindow(BlueprintRuntimeState &state, WindowKeys &keys, qint64 intervalStamp,
                                             const WindowColumnSet &columns)
{
    KeptBars &kept = keys.bars;
    if (!kept.lists || kept.caches != state.cachesRevision() || kept.interval != intervalStamp) {
        kept = {};
        BlueprintBacktestBundleCursor cursor = BlueprintRuntimeBacktestSeries::resolveBundleCursor(state, keys.symbol,
                                                                                                   keys.timeframe);
        if (!cursor.bundle || cursor.bundle->close.isEmpty())
            return std::nullopt;
        std::shared_ptr<BacktestWindowLists> lists = state.cache<BacktestWindowLists>(keys.cache);
        if (!lists) {
            lists = std::make_shared<BacktestWindowLists>();
            state.setCache(keys.cache, lists);
        }
        auto source = std::make_shared<const BacktestWindowSource>(
            BacktestWindowSource{lists->cbor, cursor.bundle, keys.timeframeValue});
        kept = {state.cachesRevision(), intervalStamp, std::move(cursor), std::move(lists), std::move(source), {}, {}};
    }
    const std::shared_ptr<const BlueprintBacktestOhlcvBundle> &bundle = kept.cursor.bundle;
    const qint64 visible = kept.cursor.visibleIn(state, kept.barIndex);
    if (visible < 0)
        return std::nullopt;
    const qint64 first = std::max<qint64>(0, visible - keys.limit + 1);
    const std::shared_ptr<BacktestWindowLists> &lists = kept.lists;
    lists->columns.moveTo(bundle, first, visible, columns);
    std::shared_ptr<BacktestBarWindow> &bar = kept.bar;
    const auto mapOf = [](const std::shared_ptr<BacktestBarWindow> &window) {
        return std::shared_ptr<const BlueprintRuntimeLazyValue>(window, &window->map);
    };
    // The window of the bar before, never made, is written again first (a
    // state shared with a copy holds its own then; one still holding it
    // takes no new share of it); held by this node and the state alone, it
    // moves to this bar.
    bool moved = false;
    if (bar && !bar->outputs.made()) {
        if (!state.rewriteLazy(keys.state, &bar->map))
            state.insertLazy(keys.state, mapOf(bar));
        moved = bar.use_count() == 2;
        if (moved)
            bar->outputs.moveTo(first, visible);
    }
    if (!moved) {
        bar = std::make_shared<BacktestBarWindow>(kept.source, first, visible);
        // The previous bar's map leaves the state before anyone reads this one,
        // so its lists move in place unless someone still holds them.
        state.insertLazy(keys.state, mapOf(bar));
    }
    return BacktestWindow{&lists, std::shared_ptr<const BacktestWindowOutputs>(bar, &bar->outputs),
                          bundle->openTimes.at(visible)};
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
    const auto &[open, high, low, close, hlc3, ohlc4, volume, time] = lists;
    const QCborMap ohlcv = keyedMap(ohlcvKeys(), {open, high, low, close, hlc3, ohlc4, volume, time});
    call.state.insert(stateKey, ohlcv);
    QCborMap outputs = keyedMap(ohlcvOutputKeys(),
                                {close, open, high, low, close, hlc3, ohlc4, volume, time, timeframe, ohlcv});
    if (close.isEmpty())
        outputs.insert(QStringLiteral("_message"), liveDataMissing(symbol));
    return outputs;
}

// Publishes the window's price columns read as doubles and the newest open
// time as an integer, and hands its outputs map over to be made on first
// read (moved out of the window).
Q_ALWAYS_INLINE void publishWindow(BlueprintRuntimeTypedPorts &typed, BacktestWindow &window, const ReadPorts<9> &read)
{
    const std::array<QString, 9> &ports = ohlcvPublishedPorts();
    constexpr const std::array<size_t, 8> &columns = ohlcvPortColumns;
    // The ports are distinct: on an empty set none needs replacing.
    const bool fresh = typed.isEmpty();
    const std::shared_ptr<BacktestWindowLists> &lists = *window.lists;
    // The series ports read come first in the list, the time (if read) last.
    const size_t seriesRead = read.count != 0 && read.list[read.count - 1] == columns.size() ? read.count - 1u
                                                                                             : read.count;
    // Mostly the ports of the last bar again, kept with the same names: handed over in one pass.
    unsigned char k = 0;
    if (fresh) {
        k = static_cast<unsigned char>(typed.republishKeptSeries(lists, seriesRead, [&](size_t at) {
            const size_t i = read.list[at];
            return std::pair{&ports[i], &lists->columns.columns[columns[i]]};
        }));
    }
    if (k != seriesRead)
        typed.reserve(columns.size());
    // The rest of the series ports read, then the time.
    for (; k < read.count; ++k) {
        const size_t i = read.list[k];
        if (i == columns.size()) {
            typed.setNewestInteger(ports[i], window.newestTime);
            break;
        }
        const QList<double> &column = lists->columns.columns[columns[i]];
        if (fresh)
            typed.addSeries(ports[i], lists, column);
        else
            typed.setSeries(ports[i], BlueprintRuntimeTypedPorts::Series(lists, &column));
    }
    typed.setLazyOutputs(std::move(window.outputs));
}

// The window's outputs: published (see publishWindow) where the call takes typed outputs, else made at once.
QCborMap windowOutputs(const Call &call, BacktestWindow &window, const ReadPorts<9> &read)
{
    if (!call.typedOutputs)
        return window.outputs->value().toMap();
    publishWindow(*call.typedOutputs, window, read);
    return {};
}

bool textOrAbsent(const QCborValue &value)
{
    return value.isString() || value.isUndefined() || value.isNull();
}

// The node's timeframe, asked every bar with the same values: the last
// answer (of the node in a plan, else of this thread) is kept while the
// interval values keep their last writes and the request stays the same.
QString ohlcvTimeframe(const Call &call, const QCborValue &requested, qint64 &backtestStamp)
{
    using BlueprintRuntimeStateNames::backtestInterval;
    using BlueprintRuntimeStateNames::contextInterval;
    const qint64 contextStamp = call.state.valueRevision(contextInterval);
    backtestStamp = call.state.valueRevision(backtestInterval);
    thread_local std::optional<TimeframeAnswer> lastOfThread;
    const auto *prepared = static_cast<const OhlcvNodePreparation *>(call.prepared);
    std::optional<TimeframeAnswer> &last = prepared ? prepared->timeframe : lastOfThread;
    // The node's own param is the same value on every bar.
    const bool fromParams = prepared && &requested == &prepared->params.timeframe;
    // Only answers to a text (or absent) request are kept: equal requests get the same answer.
    if (last && last->contextInterval == contextStamp && last->backtestInterval == backtestStamp
        && sameContents(last->gatewayInterval, call.gateway.interval)
        && (fromParams ? last->fromParams : !last->fromParams && last->requested == requested))
        return last->timeframe;
    QString interval = textOr(call.state.value(contextInterval));
    if (interval.isEmpty())
        interval = textOr(call.state.value(backtestInterval));
    if (interval.isEmpty())
        interval = call.gateway.interval;
    QString timeframe = BlueprintRuntimeTimeframe::resolveOhlcvTimeframe(interval, requested);
    if (!textOrAbsent(requested))
        return timeframe;
    last = TimeframeAnswer{contextStamp, backtestStamp,         fromParams,
                           requested,    call.gateway.interval, std::move(timeframe)};
    return last->timeframe;
}

QCborMap getOhlcv(const Call &call)
{
    // Only this family's preparer makes the preparation of these nodes; its
    // params are read once per node of a plan.
    const auto *prepared = static_cast<const OhlcvNodePreparation *>(call.prepared);
    constexpr auto contextOnly = BlueprintRuntimeNodeEvaluator::SymbolFallback::contextOnly;
    // A fed symbol whose source publishes the very text of the last read is taken where it is kept.
    const QString *kept = prepared ? prepared->symbol.keptSymbol(call) : nullptr;
    std::optional<QString> resolved;
    const QString &symbol = kept ? *kept
                                 : resolved.emplace(
                                     prepared
                                         ? BlueprintRuntimeNodeEvaluator::resolveFedNodeSymbol(call, prepared->symbol,
                                                                                               contextOnly)
                                         : BlueprintRuntimeNodeEvaluator::resolveNodeSymbol(call, contextOnly));
    std::optional<OhlcvParams> unprepared;
    const OhlcvParams &params = prepared ? prepared->params : unprepared.emplace(call.node);
    const bool unfed = prepared && call.inputView && !prepared->timeframeFed;
    const bool backtest = prepared ? prepared->mode.of(call.mode) : call.mode == QStringView(u"backtest");
    // Without typed outputs the map is made at once, from the bundle: no
    // column is moved. A port left out is read from the outputs map.
    const OhlcvNodePreparation::Reads *reads = prepared ? &prepared->readsNow() : nullptr;
    const WindowColumnSet columns = !call.typedOutputs ? WindowColumnSet::none()
                                    : reads            ? reads->columns
                                                       : WindowColumnSet();
    const ReadPorts<9> &readPorts = reads ? reads->ports : ReadPorts<9>();
    SettledWindow *settled = backtest && unfed ? &prepared->settled : nullptr;
    std::pair<qint64, qint64> intervalStamps{-1, -1};
    if (settled) {
        intervalStamps = settled->stampsIn(call.state);
        WindowKeys &keys = prepared->keys;
        if (settled->holds(intervalStamps, keys, symbol, call.gateway.interval)) {
            if (std::optional<BacktestWindow> window = backtestWindow(call.state, keys, intervalStamps.second, columns))
                return windowOutputs(call, *window, readPorts);
        }
    }
    const QCborValue timeframeInput = unfed ? prepared->unfedTimeframe : call.input("timeframe");
    const QCborValue &requested = BlueprintJson::isAbsent(timeframeInput) ? params.timeframe : timeframeInput;
    qint64 intervalStamp = 0;
    const QString timeframe = ohlcvTimeframe(call, requested, intervalStamp);
    if (backtest) {
        WindowKeys &keys = windowKeys(call, symbol, timeframe, params.limit);
        // The timeframe answer of a text (or absent) request holds while its inputs stay.
        if (settled) {
            *settled = {settled->layout,       settled->contextPlace, settled->backtestPlace, intervalStamps.first,
                        intervalStamps.second, call.gateway.interval, textOrAbsent(requested)};
        }
        if (std::optional<BacktestWindow> window = backtestWindow(call.state, keys, intervalStamp, columns))
            return windowOutputs(call, *window, readPorts);
    }
    Candles candles;
    candles.limit = params.limit;
    if (backtest) {
        readBacktestCandles(call, symbol, timeframe, candles);
    } else {
        readMarketCandles(call, symbol, timeframe, candles);
    }
    const bool live = call.mode == QStringView(u"live");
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

// What a position state node gives for one position and price.
struct PositionOutputs {
    double qty = 0.0, avg = 0.0;
    qint64 openTime = 0;
    double unrealized = 0.0;
    bool flat = true;
    // Set when an open position has no price: the outputs then say so.
    std::optional<QString> missingSymbol;

    bool operator==(const PositionOutputs &other) const
    {
        return sameBits(qty, other.qty) && sameBits(avg, other.avg) && openTime == other.openTime
               && sameBits(unrealized, other.unrealized) && flat == other.flat && missingSymbol == other.missingSymbol;
    }

    // The map, written into `kept` (see keyedMapInto).
    QCborMap map(QCborMap &kept) const
    {
        static const QCborMap keys = keysWithNulls(
            {"qty", "absQty", "side", "entryPrice", "openTimeMs", "unrealizedPnl", "isFlat"});
        static const QCborValue flatSide(QStringLiteral("flat")), longSide(QStringLiteral("long")),
            shortSide(QStringLiteral("short"));
        const QCborValue &side = flat ? flatSide : qty > 0 ? longSide : shortSide;
        QCborMap outputs = keyedMapInto(kept, keys, {qty, std::fabs(qty), side, avg, openTime, unrealized, flat});
        if (missingSymbol)
            outputs.insert(QStringLiteral("_message"), liveDataMissing(*missingSymbol));
        return outputs;
    }
    QCborMap map() const
    {
        QCborMap kept;
        return map(kept);
    }

    // The numbers, the boolean and the open time of the map, which readers
    // take by port (a reader of the open time's scalar takes the integer).
    // Only the ports `read` marks are published.
    static const std::array<QString, 6> &ports()
    {
        static const std::array<QString, 6> names{QStringLiteral("qty"),        QStringLiteral("absQty"),
                                                  QStringLiteral("entryPrice"), QStringLiteral("unrealizedPnl"),
                                                  QStringLiteral("isFlat"),     QStringLiteral("openTimeMs")};
        return names;
    }
    void publish(BlueprintRuntimeTypedPorts &typed, const ReadPorts<6> &read) const
    {
        const std::array<QString, 6> &names = ports();
        if (read[0])
            typed.setNumber(names[0], qty);
        if (read[1])
            typed.setNumber(names[1], std::fabs(qty));
        if (read[2])
            typed.setNumber(names[2], avg);
        if (read[3])
            typed.setNumber(names[3], unrealized);
        if (read[4])
            typed.setBool(names[4], flat);
        if (read[5])
            typed.setNewestInteger(names[5], openTime);
    }
};

// The map a position state node made last, written over in place by the
// next one made while nobody else holds it (a held map is copied first, so
// it keeps its numbers). Maps are made on any thread that reads them, one at a time.
struct PositionMapStore {
    std::mutex mutex;
    QCborMap kept;
};

// One evaluation's outputs map, made when first read.
class PositionOutputsMap final : public BlueprintRuntimeLazyValue {
public:
    PositionOutputsMap(PositionOutputs outputs, std::shared_ptr<PositionMapStore> store)
        : m_outputs(std::move(outputs)), m_store(std::move(store))
    {
    }

    const PositionOutputs &outputs() const { return m_outputs; }
    // Gives the value other outputs where its one holder (`self`) is the
    // caller's and its map was never made, so nobody can tell; false
    // (nothing changed) otherwise.
    static bool rewrite(std::shared_ptr<PositionOutputsMap> &self, PositionOutputs &&outputs)
    {
        if (self.use_count() != 1 || self->m_made)
            return false;
        self->m_outputs = std::move(outputs);
        return true;
    }

protected:
    QCborValue make() const override
    {
        const std::lock_guard lock(m_store->mutex);
        // Read by rewrite only while this value has no other holder, so any
        // maker that set it has let go of the value before.
        m_made = true;
        return m_outputs.map(m_store->kept);
    }

private:
    PositionOutputs m_outputs;
    const std::shared_ptr<PositionMapStore> m_store;
    mutable bool m_made = false;
};

// A position state node's outputs of its last evaluation, handed out again
// while the position and its price stay the same to the bit (only the
// runtime service that owns the plan evaluates its nodes, one tick at a time).
class PositionStatePreparation final : public BlueprintRuntimeNodePreparation {
public:
    PositionStatePreparation() = default;
    explicit PositionStatePreparation(const QList<BlueprintConnection> &incoming) : symbol(std::in_place, incoming) {}

    // The incoming connection into "symbol"; none outside a plan (asked on each evaluation).
    const std::optional<BlueprintRuntimeFedSymbol> symbol;
    mutable std::shared_ptr<PositionOutputsMap> last;
    const std::shared_ptr<PositionMapStore> store = std::make_shared<PositionMapStore>();
    // The position keys of the last symbol, and whether the market type of
    // the stamp (BlueprintRuntimeState::valueRevision) is spot.
    mutable std::optional<std::pair<QString, BlueprintRuntimeAccounting::PositionKeys>> keys;
    mutable qint64 marketTypeStamp = -1;
    mutable bool spot = false;
    // A key's place in the state, found again only when its layout stamp moves.
    struct KeptPlace {
        quint64 layout = 0;
        qint32 place = -1;
        Q_ALWAYS_INLINE qint32 in(const BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key)
        {
            if (state.layoutStamp() != layout || layout == 0) [[unlikely]]
                find(state, key);
            return place;
        }
        Q_NEVER_INLINE void find(const BlueprintRuntimeState &state, const BlueprintRuntimeStateKey &key)
        {
            *this = {state.layoutStamp(), state.placeOf(key)};
        }
    };
    mutable KeptPlace marketType;
    mutable ReadPorts<6> readPorts;
    // The position's numbers as read last, with the places of their keys
    // (found once per layout stamp) and the stamps of the values read, so a
    // bar whose position keys were not written reads none of them.
    struct Fields {
        quint64 layout = 0;
        std::array<qint32, 3> places{-1, -1, -1};
        // -1: nothing read yet (a stamp is never negative).
        std::array<qint64, 3> stamps{-1, -1, -1};
        double qty = 0.0, avg = 0.0;
        qint64 openTime = 0;
    };
    mutable Fields fields;
    // The backtest closes of the last symbol ("backtest.series.<SYM>") as
    // read at their stamp (-1: not read), with their key's place (found
    // once per layout stamp), and the bar index's place.
    struct Closes {
        std::optional<BlueprintRuntimeStateKey> key;
        KeptPlace place;
        qint64 stamp = -1;
        QList<double> list;
    };
    mutable Closes closes;
    mutable BlueprintBacktestBarIndex barIndex;
    mutable BacktestMode mode;

    void noteReadPorts(const QSet<QString> &ports) const override { readPorts.note(PositionOutputs::ports(), ports); }

    Q_ALWAYS_INLINE const BlueprintRuntimeAccounting::PositionKeys &keysOf(const QString &symbol) const
    {
        if (!keys || !sameData(keys->first, symbol)) [[unlikely]]
            keysOfAnother(symbol);
        return keys->second;
    }
    Q_NEVER_INLINE void keysOfAnother(const QString &symbol) const
    {
        if (keys && keys->first == symbol)
            return;
        keys.emplace(symbol, BlueprintRuntimeAccounting::positionKeys(symbol));
        fields = {};
        closes = {};
    }
    // The position of the keys keysOf gave last, read again only where a
    // value's stamp moved.
    Q_ALWAYS_INLINE const Fields &fieldsOf(const BlueprintRuntimeState &state,
                                           const BlueprintRuntimeAccounting::PositionKeys &held) const
    {
        if (state.layoutStamp() != fields.layout || fields.layout == 0) [[unlikely]]
            findFields(state, held);
        const std::array<qint64, 3> stamps{state.valueRevisionAt(fields.places[0]),
                                           state.valueRevisionAt(fields.places[1]),
                                           state.valueRevisionAt(fields.places[2])};
        if (stamps != fields.stamps) [[unlikely]]
            readFields(state, held, stamps);
        return fields;
    }
    Q_NEVER_INLINE void findFields(const BlueprintRuntimeState &state,
                                   const BlueprintRuntimeAccounting::PositionKeys &held) const
    {
        fields.layout = state.layoutStamp();
        fields.places = {state.placeOf(held.qty), state.placeOf(held.avgPrice), state.placeOf(held.openTimeMs)};
    }
    Q_NEVER_INLINE void readFields(const BlueprintRuntimeState &state,
                                   const BlueprintRuntimeAccounting::PositionKeys &held,
                                   const std::array<qint64, 3> &stamps) const
    {
        if (stamps[0] != fields.stamps[0])
            fields.qty = toDouble(state.value(held.qty));
        if (stamps[1] != fields.stamps[1])
            fields.avg = toDouble(state.value(held.avgPrice));
        if (stamps[2] != fields.stamps[2])
            fields.openTime = toInt(state.value(held.openTimeMs));
        fields.stamps = stamps;
    }
    // The price referencePrice gives for the symbol keysOf gave last; a
    // backtest reads its closes again only when their stamp moves.
    std::optional<double> priceOf(const Call &call, const QString &symbol) const
    {
        if (!mode.of(call.mode))
            return referencePrice(call, symbol);
        const QList<double> &list = closesOf(call.state, symbol);
        const double fallback = list.isEmpty() ? mockPrice(call.nowMs, symbol) : closeAtBar(call.state, list);
        return resolveMarketPrice(call.snapshot, symbol, fallback);
    }
    // The same where it needs only the state and the snapshot: a backtest's
    // closes at its bar; none where it takes more (another mode, no closes).
    Q_ALWAYS_INLINE std::optional<double> backtestPriceOf(BlueprintRuntimeState &state, const QString &tickMode,
                                                          const BlueprintRuntimeMarketSnapshot &snapshot,
                                                          const QString &symbol) const
    {
        if (!mode.of(tickMode))
            return std::nullopt;
        const QList<double> &list = closesOf(state, symbol);
        if (list.isEmpty())
            return std::nullopt;
        return resolveMarketPrice(snapshot, symbol, closeAtBar(state, list));
    }
    Q_ALWAYS_INLINE const QList<double> &closesOf(BlueprintRuntimeState &state, const QString &symbol) const
    {
        if (!closes.key) [[unlikely]]
            closes.key.emplace(QLatin1StringView("backtest.series.") + symbol);
        const qint64 stamp = state.valueRevisionAt(closes.place.in(state, *closes.key));
        if (stamp != closes.stamp) [[unlikely]]
            readCloses(state, stamp);
        return closes.list;
    }
    Q_NEVER_INLINE void readCloses(BlueprintRuntimeState &state, qint64 stamp) const
    {
        closes.list = stateSeries(state, *closes.key);
        closes.stamp = stamp;
    }
    double closeAtBar(const BlueprintRuntimeState &state, const QList<double> &list) const
    {
        const qsizetype count = list.size();
        return list.at(std::clamp<qint64>(barIndex.in(state, count - 1), 0, count - 1));
    }
    Q_ALWAYS_INLINE bool isSpot(const BlueprintRuntimeState &state) const
    {
        const qint64 stamp = state.valueRevisionAt(marketType.in(state, BlueprintRuntimeStateNames::contextMarketType));
        if (stamp != marketTypeStamp) [[unlikely]]
            readMarketType(state, stamp);
        return spot;
    }
    Q_NEVER_INLINE void readMarketType(const BlueprintRuntimeState &state, qint64 stamp) const
    {
        spot = BlueprintRuntimeAccounting::isSpotRuntimeMarket(state);
        marketTypeStamp = stamp;
    }
};

std::shared_ptr<const BlueprintRuntimeNodePreparation> preparePositionState(const BlueprintNodeInstance &,
                                                                            const BlueprintNodeSchema &,
                                                                            const QList<BlueprintConnection> &incoming)
{
    return std::make_shared<const PositionStatePreparation>(incoming);
}

// The symbol's position as the state holds it, without its price (all
// the outputs of a flat one).
Q_ALWAYS_INLINE PositionOutputs heldPosition(const BlueprintRuntimeState &state,
                                             const PositionStatePreparation &prepared, const QString &symbol)
{
    const PositionStatePreparation::Fields &fields = prepared.fieldsOf(state, prepared.keysOf(symbol));
    PositionOutputs outputs;
    outputs.qty = fields.qty;
    outputs.avg = fields.avg;
    outputs.openTime = fields.openTime;
    outputs.flat = std::fabs(outputs.qty) <= dust;
    return outputs;
}

// An open position's outputs at `price` (none: the outputs say it is missing).
Q_ALWAYS_INLINE void priceOpenPosition(PositionOutputs &outputs, const PositionStatePreparation &prepared,
                                       const BlueprintRuntimeState &state, const std::optional<double> &price,
                                       const QString &symbol)
{
    if (std::fabs(outputs.avg) > dust && price) {
        const bool spot = prepared.isSpot(state);
        outputs.unrealized = (*price - outputs.avg) * (spot ? std::max(0.0, outputs.qty) : outputs.qty);
    }
    if (!price)
        outputs.missingSymbol = symbol;
}

// What the node reads is kept in `prepared` while its symbol and the market type stay.
PositionOutputs positionOutputs(const Call &call, const PositionStatePreparation &prepared)
{
    constexpr auto primary = BlueprintRuntimeNodeEvaluator::SymbolFallback::backtestPrimary;
    // A fed symbol whose source publishes the very text of the last read is taken where it is kept.
    const QString *kept = prepared.symbol ? prepared.symbol->keptSymbol(call) : nullptr;
    std::optional<QString> resolved;
    const QString &symbol = kept ? *kept
                                 : resolved.emplace(
                                     prepared.symbol
                                         ? BlueprintRuntimeNodeEvaluator::resolveFedNodeSymbol(call, *prepared.symbol,
                                                                                               primary)
                                         : BlueprintRuntimeNodeEvaluator::resolveNodeSymbol(call, primary));
    PositionOutputs outputs = heldPosition(call.state, prepared, symbol);
    // A flat position needs no price.
    if (outputs.flat)
        return outputs;
    // A node outside a plan (a fresh preparation each time) asks the general reader.
    const std::optional<double> price = call.prepared ? prepared.priceOf(call, symbol) : referencePrice(call, symbol);
    priceOpenPosition(outputs, prepared, call.state, price, symbol);
    return outputs;
}

// Publishes the outputs' numbers and "isFlat" and hands their map over unmade.
Q_ALWAYS_INLINE void publishPosition(const PositionStatePreparation &prepared, PositionOutputs &&outputs,
                                     BlueprintRuntimeTypedPorts &typed)
{
    std::shared_ptr<PositionOutputsMap> &last = prepared.last;
    if (!last || !(last->outputs() == outputs)) {
        // The map of the bar before, which nobody holds or made, takes the new outputs.
        if (!last || !PositionOutputsMap::rewrite(last, std::move(outputs)))
            last = std::make_shared<PositionOutputsMap>(std::move(outputs), prepared.store);
    }
    last->outputs().publish(typed, prepared.readPorts);
    typed.setLazyOutputs(last);
}

// Its numbers and "isFlat" are published, the map made only when read.
QCborMap positionState(const Call &call)
{
    // Only this handler's preparer makes the preparation of these nodes.
    std::optional<PositionStatePreparation> unprepared;
    const PositionStatePreparation &prepared = call.prepared
                                                   ? static_cast<const PositionStatePreparation &>(*call.prepared)
                                                   : unprepared.emplace();
    PositionOutputs outputs = positionOutputs(call, prepared);
    if (!call.typedOutputs)
        return outputs.map();
    publishPosition(prepared, std::move(outputs), *call.typedOutputs);
    return {};
}

// The position node's kernel: the position of the symbol its source
// published last, as the handler gives it, priced in a backtest by its
// closes at the bar; a symbol read anew, or an open position another mode
// or a backtest without closes prices, takes the handler.
bool positionStateKernel(const BlueprintRuntimeKernelCall &kernel)
{
    const auto &prepared = static_cast<const PositionStatePreparation &>(kernel.prepared);
    const QString *symbol = prepared.symbol ? prepared.symbol->keptSymbol(kernel.inputs.published(0)) : nullptr;
    if (!symbol)
        return false;
    PositionOutputs outputs = heldPosition(kernel.state, prepared, *symbol);
    if (!outputs.flat) {
        const std::optional<double> price = prepared.backtestPriceOf(kernel.state, kernel.mode, kernel.snapshot,
                                                                     *symbol);
        if (!price)
            return false;
        priceOpenPosition(outputs, prepared, kernel.state, price, *symbol);
    }
    publishPosition(prepared, std::move(outputs), kernel.outputs);
    return true;
}

// The kernel reads the symbol's text where its one source published it.
std::optional<std::vector<BlueprintRuntimeKernelPort>> positionStatePorts(const BlueprintRuntimeNodePreparation &)
{
    return std::vector<BlueprintRuntimeKernelPort>{{QStringLiteral("symbol"), BlueprintRuntimeKernelRead::plain}};
}

// The candle node's kernel: in a backtest, while the window's keys stand as
// the handler's last bar settled them (the symbol text its source published
// last, the interval values' stamps, the gateway's interval), the window
// moved to the bar and published as the handler publishes it; anything else
// takes the handler.
bool ohlcvKernel(const BlueprintRuntimeKernelCall &kernel)
{
    const auto &prepared = static_cast<const OhlcvNodePreparation &>(kernel.prepared);
    SettledWindow &settled = prepared.settled;
    if (!settled.held || !prepared.mode.of(kernel.mode))
        return false;
    const QString *symbol = prepared.symbol.keptSymbol(kernel.inputs.published(0));
    if (!symbol)
        return false;
    const std::pair<qint64, qint64> stamps = settled.stampsIn(kernel.state);
    if (!settled.holds(stamps, prepared.keys, *symbol, kernel.gateway.interval))
        return false;
    const OhlcvNodePreparation::Reads &reads = prepared.readsNow();
    std::optional<BacktestWindow> window = backtestWindow(kernel.state, prepared.keys, stamps.second, reads.columns);
    if (!window)
        return false;
    publishWindow(kernel.outputs, *window, reads.ports);
    return true;
}

// The kernel reads the symbol's text where its one source published it; a
// node fed its timeframe, or no symbol, takes the handler.
std::optional<std::vector<BlueprintRuntimeKernelPort>> ohlcvPorts(const BlueprintRuntimeNodePreparation &prepared)
{
    const auto &ohlcv = static_cast<const OhlcvNodePreparation &>(prepared);
    if (ohlcv.timeframeFed || ohlcv.symbol.connection < 0)
        return std::nullopt;
    return std::vector<BlueprintRuntimeKernelPort>{{QStringLiteral("symbol"), BlueprintRuntimeKernelRead::plain}};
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
    const QStringList sources{QStringLiteral("event.on_start"),    QStringLiteral("event.on_stop"),
                              QStringLiteral("event.on_tick"),     QStringLiteral("event.on_bar"),
                              QStringLiteral("event.on_bar_open"), QStringLiteral("event.on_bar_close"),
                              QStringLiteral("event.on_timer")};
    evaluator.add(sources, eventSource);
    // They hand out whether they fire and the time: without an event they read and write nothing.
    evaluator.setOutputsAloneWithoutEvent(sources);
    evaluator.add({QStringLiteral("event.on_order_update"), QStringLiteral("event.on_trade_transaction")},
                  [](const Call &call) { return queuedEvent(call, true); });
    evaluator.add({QStringLiteral("event.on_position_update")},
                  [](const Call &call) { return queuedEvent(call, false); });
    // The market nodes read no more of their inputs than "symbol" and "timeframe".
    constexpr auto byPort = BlueprintRuntimeNodeEvaluator::InputUse::byPort;
    evaluator.add({QStringLiteral("market.symbol_selector")}, symbolSelector, byPort, prepareSymbolSelector);
    evaluator.setKernel({QStringLiteral("market.symbol_selector")}, symbolSelectorKernel, symbolSelectorPorts);
    evaluator.add({QStringLiteral("market.get_ohlcv")}, getOhlcv, byPort, prepareOhlcvNode);
    evaluator.setKernel({QStringLiteral("market.get_ohlcv")}, ohlcvKernel, ohlcvPorts);
    evaluator.add({QStringLiteral("market.last_price")}, lastPrice, byPort);
    evaluator.add({QStringLiteral("market.bid_ask")}, bidAsk, byPort);
    evaluator.add({QStringLiteral("market.mark_price")}, markPrice, byPort);
    evaluator.add({QStringLiteral("market.account_snapshot")}, accountSnapshot, byPort);
    evaluator.add({QStringLiteral("market.position_state")}, positionState, byPort, preparePositionState);
    evaluator.setKernel({QStringLiteral("market.position_state")}, positionStateKernel, positionStatePorts);
}

} // namespace BlueprintRuntimeNodeFamilies
