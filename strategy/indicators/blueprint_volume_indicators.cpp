#include "strategy/indicators/blueprint_indicator_registry.h"

#include <algorithm>
#include <cmath>

using namespace BlueprintIndicatorUtils;

namespace {

constexpr double tiny = 0.0000001;

} // namespace

namespace BlueprintIndicators {

QCborMap evaluateObvIndicator(const BlueprintIndicatorContext &context)
{
    const QString key = QStringLiteral("indicator.obv.value.") + context.nodeId;
    context.beginBar({key});
    double total = parseDouble(context.state.value(key), 0.0);
    const Series x = context.seriesInput();
    if (x.size() > 1) {
        const double change = x.last() - x.at(x.size() - 2);
        const double proxy = std::fabs(change) > tiny ? std::fabs(change) : 1.0;
        if (change > 0)
            total += proxy;
        else if (change < 0)
            total -= proxy;
    }
    context.state.insert(key, total);
    return {{QStringLiteral("value"), total}};
}

QCborMap evaluateMfiIndicator(const BlueprintIndicatorContext &context)
{
    const Series x = context.seriesInput();
    const qsizetype n = x.size();
    if (n < 2)
        return {{QStringLiteral("value"), 50.0}};
    const qint64 period = context.intParam("period", 14, 300, 2);
    const qsizetype start = n - period > 0 ? n - period : 1;
    double positive = 0.0, negative = 0.0;
    for (qsizetype i = start; i < n; ++i) {
        const double flow = (std::fabs(x.at(i) - x.at(i - 1)) + 1) * x.at(i);
        if (x.at(i) >= x.at(i - 1))
            positive += flow;
        else
            negative += flow;
    }
    if (negative > tiny)
        return {{QStringLiteral("value"), std::clamp(100 - 100 / (positive / negative + 1), 0.0, 100.0)}};
    return {{QStringLiteral("value"), positive > tiny ? 100.0 : 50.0}};
}

QCborMap evaluateCmfIndicator(const BlueprintIndicatorContext &context)
{
    const Series window = tailWindow(context.seriesInput(), context.intParam("period", 20, 300, 2) + 1);
    if (window.size() < 2)
        return {{QStringLiteral("value"), 0.0}};
    const double high = highestValue(window, window.size());
    const double low = lowestValue(window, window.size());
    double weighted = 0.0, volume = 0.0;
    for (qsizetype i = 1; i < window.size(); ++i) {
        const double barVolume = std::fabs(window.at(i) - window.at(i - 1)) + 1;
        const double multiplier = std::fabs(high - low) > tiny
                                      ? std::clamp(((window.at(i) - low) - (high - window.at(i))) / (high - low), -1.0,
                                                   1.0)
                                      : 0.0;
        weighted += multiplier * barVolume;
        volume += barVolume;
    }
    return {{QStringLiteral("value"), safeDivide(weighted, volume)}};
}

QCborMap evaluateVolumeIndicator(const BlueprintIndicatorContext &context)
{
    const Series x = context.seriesInput();
    return {{QStringLiteral("value"), lastValue(x)},
            {QStringLiteral("average"), sma(x, context.intParam("period", 20, 300, 2))}};
}

} // namespace BlueprintIndicators
