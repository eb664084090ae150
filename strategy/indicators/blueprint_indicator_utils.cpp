#include "strategy/indicators/blueprint_indicator_utils.h"

#include "strategy/runtime/blueprint_runtime_values.h"

#include <QCborArray>

#include <algorithm>
#include <cmath>
#include <limits>

namespace BlueprintIndicatorUtils {

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// The window length of `period` over `length` values: 1 .. length.
qsizetype windowLength(qint64 period, qsizetype length)
{
    return qsizetype(std::clamp<qint64>(period, 1, length));
}

template <class Statistic>
Series prefixSeries(const Series &series, qint64 period, Statistic statistic)
{
    Series result;
    result.reserve(series.size());
    for (qsizetype i = 0; i < series.size(); ++i)
        result.append(statistic(series.first(i + 1), period));
    return result;
}

// Scans oldest to newest, replacing the running value only on a strictly
// better element; 0 for an empty window.
template <class Better>
double extremeOf(const Series &window, Better better)
{
    if (window.isEmpty())
        return 0.0;
    double best = window.first();
    for (double v : window) {
        if (better(v, best))
            best = v;
    }
    return best;
}

} // namespace

double parseDouble(const QCborValue &value, double fallback)
{
    if (value.isDouble() || value.isInteger() || value.isString() || value.isBool())
        return BlueprintRuntimeValues::toDouble(value, fallback);
    return fallback;
}

qint64 parseInt(const QCborValue &value, qint64 fallback)
{
    return BlueprintRuntimeValues::toInt(value, fallback);
}

const Series &defaultSeries()
{
    static const Series fallback{100.0, 101.0, 102.0};
    return fallback;
}

Series parseSeries(const QCborValue &value, const QString &source, const Series &fallback)
{
    if (value.isMap()) {
        const QCborMap map = value.toMap();
        for (const QString &key : {source.trimmed().toLower(), source, QStringLiteral("close"), QStringLiteral("series"),
                                   QStringLiteral("closes")}) {
            const QCborValue candidate = map.value(key);
            if (candidate.isNull() || candidate.isUndefined())
                continue;
            const Series parsed = parseSeries(candidate, QStringLiteral("close"), {});
            return parsed.isEmpty() ? fallback : parsed;
        }
        return fallback;
    }
    if (!value.isArray())
        return fallback;
    Series series;
    for (const QCborValue &element : value.toArray()) {
        const double number = parseDouble(element, nan);
        if (element.isDouble() || element.isInteger() || !std::isnan(number))
            series.append(number);
    }
    return series.isEmpty() ? fallback : series;
}

Series readStateSeries(BlueprintRuntimeState &state, const QString &key)
{
    return BlueprintRuntimeValues::stateSeries(state, key);
}

double lastValue(const Series &series, double fallback)
{
    return series.isEmpty() ? fallback : series.last();
}

Series tailWindow(const Series &series, qint64 period)
{
    if (series.isEmpty())
        return {};
    return series.last(windowLength(period, series.size()));
}

double highestValue(const Series &series, qint64 period)
{
    return extremeOf(tailWindow(series, period), [](double candidate, double best) { return candidate > best; });
}

double lowestValue(const Series &series, qint64 period)
{
    return extremeOf(tailWindow(series, period), [](double candidate, double best) { return candidate < best; });
}

double safeDivide(double a, double b)
{
    return std::fabs(b) <= 0.0000001 ? 0.0 : a / b;
}

double meanAbsoluteDeviation(const Series &series, double mean)
{
    if (series.isEmpty())
        return 0.0;
    double sum = 0.0;
    for (double v : series)
        sum += std::fabs(v - mean);
    return sum / double(series.size());
}

double ema(const Series &series, qint64 period)
{
    return lastValue(emaSeries(series, period));
}

Series emaSeries(const Series &series, qint64 period)
{
    if (series.isEmpty())
        return {};
    const double alpha = 2.0 / (double(std::max<qint64>(period, 1)) + 1.0);
    Series result{series.first()};
    for (qsizetype i = 1; i < series.size(); ++i)
        result.append(series.at(i) * alpha + result.last() * (1.0 - alpha));
    return result;
}

double sma(const Series &series, qint64 period)
{
    const Series window = tailWindow(series, period);
    if (window.isEmpty())
        return 0.0;
    double sum = 0.0;
    for (double v : window)
        sum += v;
    return sum / double(window.size());
}

double stddev(const Series &series, qint64 period)
{
    const Series window = tailWindow(series, period);
    if (window.isEmpty())
        return 0.0;
    const double mean = sma(window, window.size());
    double sum = 0.0;
    for (double v : window)
        sum += (v - mean) * (v - mean);
    return std::sqrt(sum / double(window.size()));
}

double atr(const Series &series, qint64 period)
{
    if (series.size() < 2)
        return 0.0;
    const qsizetype w = windowLength(period, series.size() - 1);
    double sum = 0.0;
    for (qsizetype j = series.size() - w; j < series.size(); ++j)
        sum += std::fabs(series.at(j) - series.at(j - 1));
    return sum / double(w);
}

double rsi(const Series &series, qint64 period)
{
    if (series.size() < 2)
        return 50.0;
    const qsizetype w = windowLength(period, series.size() - 1);
    double gains = 0.0;
    double losses = 0.0;
    for (qsizetype j = series.size() - w; j < series.size(); ++j) {
        const double change = series.at(j) - series.at(j - 1);
        if (change >= 0)
            gains += change;
        else if (change < 0)
            losses += -change;
    }
    if (!(losses <= 0.0000001))
        return 100.0 - 100.0 / ((gains / double(w)) / (losses / double(w)) + 1.0);
    return 100.0;
}

Series smaSeries(const Series &series, qint64 period)
{
    return prefixSeries(series, period, sma);
}

Series rollingStddevSeries(const Series &series, qint64 period)
{
    return prefixSeries(series, period, stddev);
}

Series atrSeries(const Series &series, qint64 period)
{
    return prefixSeries(series, period, atr);
}

Series rsiSeries(const Series &series, qint64 period)
{
    return prefixSeries(series, period, rsi);
}

Series highestSeries(const Series &series, qint64 period)
{
    return prefixSeries(series, period, highestValue);
}

Series lowestSeries(const Series &series, qint64 period)
{
    return prefixSeries(series, period, lowestValue);
}

Series kamaSeries(const Series &series, qint64 erPeriod, qint64 fastPeriod, qint64 slowPeriod)
{
    if (series.isEmpty())
        return {};
    const qint64 e = std::max<qint64>(erPeriod, 1);
    const qint64 f = std::max<qint64>(fastPeriod, 1);
    const qint64 s = std::max<qint64>(f + 1, slowPeriod);
    const double fastSC = 2.0 / double(f + 1);
    const double slowSC = 2.0 / double(s + 1);
    Series k{series.first()};
    for (qsizetype i = 1; i < series.size(); ++i) {
        const double change = std::fabs(series.at(i) - series.at(std::max<qint64>(0, i - e)));
        double volatility = 0.0;
        for (qsizetype j = std::max<qint64>(1, i - e + 1); j <= i; ++j)
            volatility += std::fabs(series.at(j) - series.at(j - 1));
        const double er = volatility > 0.0000001 ? change / volatility : 0.0;
        const double sc = std::pow(er * (fastSC - slowSC) + slowSC, 2.0);
        k.append(k.last() + sc * (series.at(i) - k.last()));
    }
    return k;
}

double vwapApprox(const Series &series, qint64 period)
{
    if (series.isEmpty())
        return 0.0;
    const Series window = series.last(qsizetype(std::min<qint64>(std::max<qint64>(period, 1), series.size())));
    double weighted = 0.0;
    double weights = 0.0;
    for (qsizetype k = 0; k < window.size(); ++k) {
        weighted += double(k + 1) * window.at(k);
        weights += double(k + 1);
    }
    return weights <= 0.0000001 ? window.last() : weighted / weights;
}

Series vwapApproxSeries(const Series &series, qint64 period)
{
    return prefixSeries(series, period, vwapApprox);
}

QCborMap indicatorSeriesValue(const Series &series, double fallback)
{
    return {{QStringLiteral("value"), lastValue(series, fallback)},
            {QStringLiteral("series"), BlueprintRuntimeValues::toCborArray(series)}};
}

} // namespace BlueprintIndicatorUtils
