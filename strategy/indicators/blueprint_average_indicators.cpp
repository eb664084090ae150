#include "strategy/indicators/blueprint_indicator_registry.h"

#include <cmath>

using namespace BlueprintIndicatorUtils;

namespace {

QCborMap bands(const Series &upper, const Series &middle, const Series &lower)
{
    return {{QStringLiteral("upper"), indicatorSeriesValue(upper)},
            {QStringLiteral("middle"), indicatorSeriesValue(middle)},
            {QStringLiteral("lower"), indicatorSeriesValue(lower)}};
}

QCborMap value(const Series &series)
{
    return {{QStringLiteral("value"), indicatorSeriesValue(series)}};
}

} // namespace

namespace BlueprintIndicators {

QCborMap evaluateSmaIndicator(const BlueprintIndicatorContext &context)
{
    return value(smaSeries(context.seriesInput(), context.intParam("period", 20, 500, 2)));
}

QCborMap evaluateEmaIndicator(const BlueprintIndicatorContext &context)
{
    const Series series = context.seriesInput();
    const qint64 period = context.intParam("period", 21, 500, 2);
    if (!OutputListScope::listsRead())
        return {{QStringLiteral("value"), QCborMap{{QStringLiteral("value"), lastEma(series, period)}}}};
    return value(emaSeries(series, period));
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
    return value(vwapApproxSeries(context.seriesInput(), context.intParam("period", 20, 500, 2)));
}

QCborMap evaluateBbIndicator(const BlueprintIndicatorContext &context)
{
    const Series x = context.seriesInput();
    const qint64 period = context.intParam("period", 20, 300, 2);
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
    const Series middle = emaSeries(x, context.intParam("emaPeriod", 20, 300, 2));
    const Series range = atrSeries(x, context.intParam("atrPeriod", 10, 300, 2));
    const double multiplier = context.doubleParam("multiplier", 2.0, 20.0, 0.1);
    Series upper, lower;
    for (qsizetype i = 0; i < middle.size(); ++i) {
        upper.append(middle.at(i) + range.at(i) * multiplier);
        lower.append(middle.at(i) - range.at(i) * multiplier);
    }
    return bands(upper, middle, lower);
}

} // namespace BlueprintIndicators
