#include "strategy/indicators/blueprint_indicator_registry.h"

using namespace BlueprintIndicatorUtils;

namespace BlueprintIndicators {

constinit const BlueprintIndicatorNewest donchianNewest{{BlueprintIndicatorParsedParams::Read{"period", true, 20, 500,
                                                                                              2}},
                                                        1,
                                                        {QLatin1StringView("upper"), QLatin1StringView("middle"),
                                                         QLatin1StringView("lower")},
                                                        3,
                                                        false,
                                                        false,
                                                        [](const Series &x, const double *params, double *values) {
                                                            // The newest element of each channel series.
                                                            const qint64 period = qint64(params[0]);
                                                            const double high = highestValue(x, period);
                                                            const double low = lowestValue(x, period);
                                                            values[0] = high;
                                                            values[1] = (high + low) / 2;
                                                            values[2] = low;
                                                        }};

QCborMap evaluateHighestIndicator(const BlueprintIndicatorContext &context)
{
    return {{QStringLiteral("value"), highestValue(context.seriesInput(), context.intParam("period", 20, 500, 1))}};
}

QCborMap evaluateLowestIndicator(const BlueprintIndicatorContext &context)
{
    return {{QStringLiteral("value"), lowestValue(context.seriesInput(), context.intParam("period", 20, 500, 1))}};
}

QCborMap evaluateDonchianIndicator(const BlueprintIndicatorContext &context)
{
    if (!OutputListScope::listsRead())
        return newestOutputs(donchianNewest, context);
    const Series x = context.seriesInput();
    const qint64 period = context.intParam("period", 20, 500, 2);
    const Series upper = highestSeries(x, period);
    const Series lower = lowestSeries(x, period);
    Series middle;
    for (qsizetype i = 0; i < upper.size(); ++i)
        middle.append((upper.at(i) + lower.at(i)) / 2);
    return {{QStringLiteral("upper"), indicatorSeriesValue(upper)},
            {QStringLiteral("middle"), indicatorSeriesValue(middle)},
            {QStringLiteral("lower"), indicatorSeriesValue(lower)}};
}

QCborMap evaluateFibonacciIndicator(const BlueprintIndicatorContext &context)
{
    const Series x = context.seriesInput();
    const qint64 period = context.intParam("period", 100, 1000, 5);
    const double low = lowestValue(x, period);
    const double high = highestValue(x, period);
    const double d = high - low;
    return {{QStringLiteral("level0"), low},
            {QStringLiteral("level236"), low + 0.236 * d},
            {QStringLiteral("level382"), low + 0.382 * d},
            {QStringLiteral("level500"), low + 0.5 * d},
            {QStringLiteral("level618"), low + 0.618 * d},
            {QStringLiteral("level786"), low + 0.786 * d},
            {QStringLiteral("level100"), high}};
}

QCborMap evaluatePivotPointsIndicator(const BlueprintIndicatorContext &context)
{
    const Series x = context.seriesInput();
    const qint64 period = context.intParam("period", 20, 500, 2);
    const double high = highestValue(x, period);
    const double low = lowestValue(x, period);
    const double pp = (high + low + lastValue(x)) / 3;
    return {{QStringLiteral("pp"), pp},
            {QStringLiteral("r1"), 2 * pp - low},
            {QStringLiteral("r2"), pp + (high - low)},
            {QStringLiteral("r3"), 2 * (pp - low) + high},
            {QStringLiteral("s1"), 2 * pp - high},
            {QStringLiteral("s2"), pp - (high - low)},
            {QStringLiteral("s3"), low - 2 * (high - pp)}};
}

QCborMap evaluateIchimokuIndicator(const BlueprintIndicatorContext &context)
{
    const Series x = context.seriesInput();
    const auto midpoint = [&x](qint64 period) { return (highestValue(x, period) + lowestValue(x, period)) / 2; };
    const double conversion = midpoint(context.intParam("conversionPeriod", 9, 300, 2));
    const double base = midpoint(context.intParam("basePeriod", 26, 500, 2));
    const qint64 displacement = context.intParam("displacement", 26, 200, 1);
    const qsizetype laggingIndex = x.size() - 1 - displacement;
    return {{QStringLiteral("conversion"), conversion},
            {QStringLiteral("base"), base},
            {QStringLiteral("spanA"), (conversion + base) / 2},
            {QStringLiteral("spanB"), midpoint(context.intParam("spanBPeriod", 52, 500, 2))},
            {QStringLiteral("lagging"), laggingIndex >= 0 ? x.at(laggingIndex) : x.first()}};
}

} // namespace BlueprintIndicators
