#pragma once

#include "strategy/model/blueprint_runtime_state.h"

#include <QCborMap>
#include <QCborValue>
#include <QList>
#include <QString>

#include <initializer_list>
#include <utility>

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
QCborMap indicatorLatestOutputs(std::initializer_list<std::pair<QLatin1StringView, double>> outputs);

// Keeps one node's output lists between its evaluations on this thread, so a
// window's series is not a new list every bar (the lists are copy-on-write:
// a list someone still holds is copied before it is written). `read` false:
// every reader of the outputs takes a number out of them, never a list.
class OutputListScope {
public:
    explicit OutputListScope(const QString &nodeId, bool read = true);
    // Whether the lists of the node in scope are read (true outside any scope).
    static bool listsRead();
    ~OutputListScope();
    OutputListScope(const OutputListScope &) = delete;
    OutputListScope &operator=(const OutputListScope &) = delete;

private:
    void *m_previousLists;
    size_t m_previousNext;
    bool m_previousRead;
};

} // namespace BlueprintIndicatorUtils
