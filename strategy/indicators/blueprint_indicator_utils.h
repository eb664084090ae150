#pragma once

#include "strategy/model/blueprint_runtime_state.h"

#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>

#include <array>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>

class BlueprintRuntimeTypedPorts;

// The series utilities of the runtime's indicator evaluators. Series are
// lists of floats, oldest first. These are the runtime's own definitions
// (EMA seeded by the first value, close-only ATR, plain-average RSI, per-bar
// series warmed up over the values available), not the chart's indicators.
namespace BlueprintIndicatorUtils {

using Series = QList<double>;

// Numbers widened, float text parsed, booleans 1/0; the fallback for anything
// else (lists and maps included).
double parseDouble(const QCborValue &value, double fallback);
// The runtime's integer reader.
qint64 parseInt(const QCborValue &value, qint64 fallback);
const Series &defaultSeries();
// A list of numbers, or a candle map's `source` (else "close", "series",
// "closes") list; the fallback when nothing usable is there.
Series parseSeries(const QCborValue &value, const QString &source = QStringLiteral("close"),
                   const Series &fallback = defaultSeries());
// The float series under a state key (converted lists written back).
Series readStateSeries(BlueprintRuntimeState &state, const QString &key);

double lastValue(const Series &series, double fallback = 0.0);
Series tailWindow(const Series &series, qint64 period);
double highestValue(const Series &series, qint64 period);
double lowestValue(const Series &series, qint64 period);
// a / b when |b| > 1e-7 (or b is NaN), else 0.
double safeDivide(double a, double b);
double meanAbsoluteDeviation(const Series &series, double mean);

double ema(const Series &series, qint64 period);
Series emaSeries(const Series &series, qint64 period);
// The last element of emaSeries (0 for no values), without the series.
double lastEma(const Series &series, qint64 period);
// A buffer of doubles whose places are each written once and never changed
// while it lives (a candle node's column in a backtest, whose windows are
// lists sharing it), made known on the writer's thread with how many places
// from its start hold their values. lastEma over a window of it works out the
// windows of the next bars beside it. Gives the note's place, to be passed as
// `hint` with the next note of the same buffer. A noted buffer is held until
// a few others were noted, so its address is not reused while it is known.
int noteWrittenBuffer(const QArrayDataPointer<double> &buffer, qsizetype written, int hint = -1);
// How many bars past a window's end such an EMA works out: the writer keeps
// that many bars written past the visible one.
inline constexpr qsizetype barsWorkedAhead = 11;
// How many values past the end of `window` its noted buffer holds written;
// -1 when the list is no window of a noted buffer. The places past it keep
// their values while the buffer lives (a list holding it keeps it alive).
qsizetype valuesWrittenPast(const Series &window);
// Whether the 256-bit loop may work those windows out where the processor has
// it (on by default); off, the 128-bit loop every processor has does, which
// lets a test check that loop on any machine. The ADX's lanes follow it too.
void allowWideVectors(bool allowed);
// Whether the 256-bit loops run: the processor has them and they are allowed.
bool wideVectors();
double sma(const Series &series, qint64 period);
double stddev(const Series &series, qint64 period);
// Mean absolute change over the last `period` changes.
double atr(const Series &series, qint64 period);
double rsi(const Series &series, qint64 period);
// Element i is the statistic of the prefix up to i.
Series smaSeries(const Series &series, qint64 period);
Series rollingStddevSeries(const Series &series, qint64 period);
Series atrSeries(const Series &series, qint64 period);
Series rsiSeries(const Series &series, qint64 period);
Series highestSeries(const Series &series, qint64 period);
Series lowestSeries(const Series &series, qint64 period);

Series kamaSeries(const Series &series, qint64 erPeriod, qint64 fastPeriod, qint64 slowPeriod);
// Linearly weighted average of the last `period` values.
double vwapApprox(const Series &series, qint64 period);
Series vwapApproxSeries(const Series &series, qint64 period);

// Wilder's average directional index over high, low and close, with a
// close-only approximation when the lists are short.
double adx(const Series &close, const Series &high, const Series &low, qint64 period);
double adxApprox(const Series &close, qint64 period);
// Choppiness index, 0..100 (100 for a flat window, 50 for a single close).
double chop(const Series &close, const Series &high, const Series &low, qint64 period);

// {"value": last element (or the fallback), "series": the series}. Inside an
// OutputListScope the series list of the same output of the node's previous
// evaluation is written over in place when it has the same length; inside
// one whose lists nobody reads, the map holds "value" alone.
QCborMap indicatorSeriesValue(const Series &series, double fallback = 0.0);
// {"value": value}: what indicatorSeriesValue gives for a series ending in
// `value` when nobody reads the lists, for evaluators that work out the
// newest element alone.
QCborMap indicatorLatestValue(double value);
// {name: {"value": number}, ...} in the given order, what evaluators that work
// out only their newest values give. Inside an OutputListScope the node's map
// of its previous evaluation is written over in place when nobody holds it.
// With typed outputs in scope each number is published as the number under
// "value" of its port and the map handed over unmade (made when read): the
// map returned is then empty.
QCborMap indicatorLatestOutputs(std::initializer_list<std::pair<QLatin1StringView, double>> outputs);
QCborMap indicatorLatestOutputs(std::span<const std::pair<QLatin1StringView, double>> outputs);
// {"value": number}; with typed outputs in scope the number is published as
// the whole outputs map, left unmade (the map returned is then empty).
QCborMap indicatorNumberOutput(double number);

// The few texts looked up last, each with what it found: a caller that looks
// the same handful up every bar finds them without hashing them again.
template <class Value, size_t size = 4>
class RecentLookups {
public:
    // What `text` was remembered with; null when it was not among the last ones.
    Value *find(const QString &text) const
    {
        for (const Entry &entry : m_entries) {
            if (entry.value && entry.text == text)
                return entry.value;
        }
        return nullptr;
    }
    void remember(const QString &text, Value *value)
    {
        m_entries[m_next] = {text, value};
        m_next = (m_next + 1) % size;
    }
    void clear() { m_entries = {}; }

private:
    struct Entry {
        QString text;
        Value *value = nullptr;
    };
    std::array<Entry, size> m_entries;
    size_t m_next = 0;
};

// What one node's evaluations leave for its next one (its output lists and
// its map of newest values); made with makeNodeOutputs.
struct NodeOutputs;
void destroyNodeOutputs(NodeOutputs *outputs);
struct NodeOutputsDeleter {
    void operator()(NodeOutputs *outputs) const { destroyNodeOutputs(outputs); }
};
using NodeOutputsPtr = std::unique_ptr<NodeOutputs, NodeOutputsDeleter>;
NodeOutputsPtr makeNodeOutputs();
// What indicatorLatestOutputs gives inside a scope of `node` with these typed
// outputs, for a caller that keeps the node's outputs itself; `ports` (one a
// value, or null) are the names as ports, made once by the caller. Where the
// caller names them, the numbers are published also when the map is made.
QCborMap latestOutputsOf(NodeOutputs &node, BlueprintRuntimeTypedPorts *typedOutputs,
                         std::span<const std::pair<QLatin1StringView, double>> outputs, const QString *ports);

// Keeps one node's output lists between its evaluations on this thread, so a
// window's series is not a new list every bar (the lists are copy-on-write:
// a list someone still holds is copied before it is written). `read` false:
// every reader of the outputs takes a number out of them, never a list.
// `typedOutputs`: the node's typed ports, where its outputs may be handed over
// unmade (null: every output is made).
class OutputListScope {
public:
    explicit OutputListScope(const QString &nodeId, bool read = true,
                             BlueprintRuntimeTypedPorts *typedOutputs = nullptr);
    // The same with the node's outputs kept by the caller (one evaluation at a time).
    OutputListScope(NodeOutputs &kept, bool read, BlueprintRuntimeTypedPorts *typedOutputs);
    // Whether the lists of the node in scope are read (true outside any scope).
    static bool listsRead();
    ~OutputListScope();
    OutputListScope(const OutputListScope &) = delete;
    OutputListScope &operator=(const OutputListScope &) = delete;

private:
    void *m_previousLists;
    size_t m_previousNext;
    bool m_previousRead;
    BlueprintRuntimeTypedPorts *m_previousTypedOutputs;
};

} // namespace BlueprintIndicatorUtils
