#include "strategy/indicators/blueprint_indicator_registry.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <cmath>

using namespace BlueprintIndicatorUtils;

namespace {

QCborMap bands(const QCborMap &upper, const QCborMap &middle, const QCborMap &lower)
{
    return {{QStringLiteral("upper"), upper}, {QStringLiteral("middle"), middle}, {QStringLiteral("lower"), lower}};
}

QCborMap bands(const Series &upper, const Series &middle, const Series &lower)
{
    return bands(indicatorSeriesValue(upper), indicatorSeriesValue(middle), indicatorSeriesValue(lower));
}

// The newest element of each band, the same arithmetic as the band series:
// the same maps as bands() over the newest values, copied from key prototypes
// since they are made every bar.
QCborMap latestBands(double middle, double width)
{
    using BlueprintRuntimeValues::keyedMap;
    static const QCborMap bandKeys = BlueprintRuntimeValues::keysWithNulls({"upper", "middle", "lower"});
    static const QCborMap valueKeys = BlueprintRuntimeValues::keysWithNulls({"value"});
    return keyedMap(bandKeys, {keyedMap(valueKeys, {middle + width}), keyedMap(valueKeys, {middle}),
                               keyedMap(valueKeys, {middle - width})});
}

QCborMap value(const Series &series)
{
    return {{QStringLiteral("value"), indicatorSeriesValue(series)}};
}

// The "value" output holding only its newest element, for readers that take numbers alone.
QCborMap latestValue(double newest)
{
    return {{QStringLiteral("value"), indicatorLatestValue(newest)}};
}

} // namespace

namespace BlueprintIndicators {

QCborMap evaluateSmaIndicator(const BlueprintIndicatorContext &context)
{
    const Series x = context.seriesInput();
    const qint64 period = context.intParam("period", 20, 500, 2);
    if (!OutputListScope::listsRead())
        return latestValue(sma(x, period));
    return value(smaSeries(x, period));
}

QCborMap evaluateEmaIndicator(const BlueprintIndicatorContext &context)
{
    const Series x = context.seriesInput();
    const qint64 period = context.intParam("period", 21, 500, 2);
    if (!OutputListScope::listsRead())
        return latestValue(lastEma(x, period));
    return value(emaSeries(x, period));
}

QCborMap evaluateKamaIndicator(const BlueprintIndicatorContext &context)
{
    const Series k = kamaSeries(context.seriesInput(), context.intParam("erPeriod", 10, 200, 2),
                                context.intParam("fastPeriod", 2, 50, 1), context.intParam("slowPeriod", 30, 300, 2));
    const qint64 lookback = context.intParam("slopeLookback", 5, 50, 1);
    const qsizetype previousIndex = k.size() - 1 - lookback;
    const double last = lastValue(k);
    const double previous = previousIndex >= 0 ? k.at(previousIndex) : last;
    const double slope = last - previous;
    const double trend = slope > 0.0000001 ? 1.0 : slope < -0.0000001 ? -1.0 : 0.0;
    return {{QStringLiteral("value"), indicatorSeriesValue(k)},
            {QStringLiteral("previous"), previous},
            {QStringLiteral("slope"), slope},
            {QStringLiteral("trend"), trend}};
}

QCborMap evaluateVwapIndicator(const BlueprintIndicatorContext &context)
{
    const Series x = context.seriesInput();
    const qint64 period = context.intParam("period", 20, 500, 2);
    if (!OutputListScope::listsRead())
        return latestValue(vwapApprox(x, period));
    return value(vwapApproxSeries(x, period));
}

QCborMap evaluateBbIndicator(const BlueprintIndicatorContext &context)
{
    const Series x = context.seriesInput();
    const qint64 period = context.intParam("period", 20, 300, 2);
    if (!OutputListScope::listsRead())
        return latestBands(sma(x, period), 2 * stddev(x, period));
    const Series middle = smaSeries(x, period);
    const Series deviation = rollingStddevSeries(x, period);
    Series upper, lower;
    for (qsizetype i = 0; i < middle.size(); ++i) {
        upper.append(middle.at(i) + 2 * deviation.at(i));
        lower.append(middle.at(i) - 2 * deviation.at(i));
    }
    return bands(upper, middle, lower);
}

QCborMap evaluateKeltnerIndicator(const BlueprintIndicatorContext &context)
{
    const Series x = context.seriesInput();
    const qint64 emaPeriod = context.intParam("emaPeriod", 20, 300, 2);
    const qint64 atrPeriod = context.intParam("atrPeriod", 10, 300, 2);
    const double multiplier = context.doubleParam("multiplier", 2.0, 20.0, 0.1);
    if (!OutputListScope::listsRead())
        return latestBands(lastEma(x, emaPeriod), atr(x, atrPeriod) * multiplier);
    const Series middle = emaSeries(x, emaPeriod);
    const Series range = atrSeries(x, atrPeriod);
    Series upper, lower;
    for (qsizetype i = 0; i < middle.size(); ++i) {
        upper.append(middle.at(i) + range.at(i) * multiplier);
        lower.append(middle.at(i) - range.at(i) * multiplier);
    }
    return bands(upper, middle, lower);
}

} // namespace BlueprintIndicators
