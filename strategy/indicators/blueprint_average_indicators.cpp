#include "strategy/indicators/blueprint_indicator_registry.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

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

QCborMap value(const Series &series)
{
    return {{QStringLiteral("value"), indicatorSeriesValue(series)}};
}

using Read = BlueprintIndicatorParsedParams::Read;

// The newest element of each band, the same arithmetic as the band series.
void newestBands(double middle, double width, double *values)
{
    values[0] = middle + width;
    values[1] = middle;
    values[2] = middle - width;
}

constexpr BlueprintIndicatorNewest bandsOf(std::initializer_list<Read> params,
                                           BlueprintIndicatorNewest::Compute compute)
{
    BlueprintIndicatorNewest newest{
        {},     params.size(), {QLatin1StringView("upper"), QLatin1StringView("middle"), QLatin1StringView("lower")},
        3,      false,         false,
        compute};
    std::copy(params.begin(), params.end(), newest.params.begin());
    return newest;
}

} // namespace

namespace BlueprintIndicators {

constinit const BlueprintIndicatorNewest smaNewest{{Read{"period", true, 20, 500, 2}},
                                                   1,
                                                   {QLatin1StringView("value")},
                                                   1,
                                                   false,
                                                   false,
                                                   [](const Series &x, const double *params, double *values) {
                                                       values[0] = sma(x, qint64(params[0]));
                                                   }};

constinit const BlueprintIndicatorNewest emaNewest{{Read{"period", true, 21, 500, 2}},
                                                   1,
                                                   {QLatin1StringView("value")},
                                                   1,
                                                   false,
                                                   false,
                                                   [](const Series &x, const double *params, double *values) {
                                                       values[0] = lastEma(x, qint64(params[0]));
                                                   }};

constinit const BlueprintIndicatorNewest vwapNewest{{Read{"period", true, 20, 500, 2}},
                                                    1,
                                                    {QLatin1StringView("value")},
                                                    1,
                                                    false,
                                                    false,
                                                    [](const Series &x, const double *params, double *values) {
                                                        values[0] = vwapApprox(x, qint64(params[0]));
                                                    }};

constinit const BlueprintIndicatorNewest bbNewest = bandsOf({Read{"period", true, 20, 300, 2}},
                                                            [](const Series &x, const double *params, double *values) {
                                                                const qint64 period = qint64(params[0]);
                                                                newestBands(sma(x, period), 2 * stddev(x, period),
                                                                            values);
                                                            });

constinit const BlueprintIndicatorNewest keltnerNewest =
    bandsOf({Read{"emaPeriod", true, 20, 300, 2}, Read{"atrPeriod", true, 10, 300, 2},
             Read{"multiplier", false, 2.0, 20.0, 0.1}},
            [](const Series &x, const double *params, double *values) {
                const double middle = lastEma(x, qint64(params[0]));
                newestBands(middle, atr(x, qint64(params[1])) * params[2], values);
            });

QCborMap evaluateSmaIndicator(const BlueprintIndicatorContext &context)
{
    if (!OutputListScope::listsRead())
        return newestOutputs(smaNewest, context);
    return value(smaSeries(context.seriesInput(), context.intParam("period", 20, 500, 2)));
}

QCborMap evaluateEmaIndicator(const BlueprintIndicatorContext &context)
{
    if (!OutputListScope::listsRead())
        return newestOutputs(emaNewest, context);
    return value(emaSeries(context.seriesInput(), context.intParam("period", 21, 500, 2)));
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
    if (!OutputListScope::listsRead())
        return newestOutputs(vwapNewest, context);
    return value(vwapApproxSeries(context.seriesInput(), context.intParam("period", 20, 500, 2)));
}

QCborMap evaluateBbIndicator(const BlueprintIndicatorContext &context)
{
    if (!OutputListScope::listsRead())
        return newestOutputs(bbNewest, context);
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
    if (!OutputListScope::listsRead())
        return newestOutputs(keltnerNewest, context);
    const Series x = context.seriesInput();
    const qint64 emaPeriod = context.intParam("emaPeriod", 20, 300, 2);
    const qint64 atrPeriod = context.intParam("atrPeriod", 10, 300, 2);
    const double multiplier = context.doubleParam("multiplier", 2.0, 20.0, 0.1);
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
