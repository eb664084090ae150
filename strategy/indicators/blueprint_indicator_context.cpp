#include "strategy/indicators/blueprint_indicator_context.h"

#include "strategy/runtime/blueprint_runtime_events.h"
#include "strategy/runtime/blueprint_runtime_timeframe.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <algorithm>

using namespace BlueprintIndicatorUtils;

double BlueprintIndicatorParsedParams::read(const QCborMap &params, const Read &read)
{
    if (read.integral)
        return double(std::clamp(parseInt(params.value(QLatin1String(read.name)), qint64(read.fallback)),
                                 qint64(read.min), qint64(read.max)));
    double value = parseDouble(params.value(QLatin1String(read.name)), read.fallback);
    if (value < read.min)
        value = read.min;
    if (value > read.max)
        value = read.max;
    return value;
}

double BlueprintIndicatorContext::doubleParam(const char *name, double fallback, double max, double min) const
{
    const BlueprintIndicatorParsedParams::Read read{name, false, fallback, max, min};
    if (parsedParams) {
        if (const double *kept = parsedParams->find(read))
            return *kept;
    }
    const double value = BlueprintIndicatorParsedParams::read(params, read);
    if (parsedParams)
        parsedParams->keep(read, value);
    return value;
}

qint64 BlueprintIndicatorContext::intParam(const char *name, qint64 fallback, qint64 max, qint64 min) const
{
    // The bounds of every int param are small, so they and the value are exact as doubles.
    const BlueprintIndicatorParsedParams::Read read{name, true, double(fallback), double(max), double(min)};
    if (parsedParams) {
        if (const double *kept = parsedParams->find(read))
            return qint64(*kept);
    }
    const double value = BlueprintIndicatorParsedParams::read(params, read);
    if (parsedParams)
        parsedParams->keep(read, value);
    return qint64(value);
}

Series BlueprintIndicatorContext::seriesInput() const
{
    return portSeries(QStringLiteral("series"), QStringLiteral("close"), defaultSeries());
}

Series BlueprintIndicatorContext::portSeries(const QString &port, const QString &source, const Series &fallback) const
{
    // A published series holds exactly the doubles of the port's list, never empty: what parseSeries reads of it.
    if (typedInputs) {
        if (const BlueprintRuntimeTypedPorts::Series typed = typedInputs->series(port))
            return *typed;
    }
    return parseSeries(inputs.value(port), source, fallback);
}

Series BlueprintIndicatorContext::stateSeries(const QString &key) const
{
    return readStateSeries(state, key);
}

Series BlueprintIndicatorContext::appendStateValue(const QString &key, double value) const
{
    Series series = stateSeries(key);
    series.append(value);
    if (series.size() > 400)
        series.remove(0, series.size() - 400);
    state.insert(key, BlueprintRuntimeValues::toCborArray(series));
    return series;
}

void BlueprintIndicatorContext::beginBar(const QStringList &keys) const
{
    const QString timeframe = BlueprintRuntimeEvents::resolveEventTimeframe({}, BlueprintNodeInstance(), state);
    qint64 interval = BlueprintRuntimeTimeframe::intervalToMilliseconds(timeframe);
    if (interval < 1)
        interval = 60'000;
    const qint64 barOpen = nowMs / interval * interval;
    const QString markerKey = QStringLiteral("indicator.bar.") + nodeId;
    const QCborMap marker = state.value(markerKey).toMap();
    const QCborValue savedBar = marker.value(QStringLiteral("bar"));
    if (savedBar.isInteger() && savedBar.toInteger() == barOpen) {
        const QCborMap saved = marker.value(QStringLiteral("values")).toMap();
        for (const QString &key : keys) {
            const QCborValue value = saved.value(key);
            if (value.isNull() || value.isUndefined())
                state.remove(key);
            else
                state.insert(key, value);
        }
        return;
    }
    QCborMap saved;
    for (const QString &key : keys)
        saved.insert(key, state.contains(key) ? state.value(key) : QCborValue(QCborValue::Null));
    state.insert(markerKey, QCborMap{{QStringLiteral("bar"), barOpen}, {QStringLiteral("values"), saved}});
}
