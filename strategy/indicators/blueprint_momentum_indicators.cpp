#include "strategy/indicators/blueprint_indicator_registry.h"

#include <algorithm>
#include <cmath>

using namespace BlueprintIndicatorUtils;

namespace {

constexpr double tiny = 0.0000001;

double clampTo(double value, double low, double high)
{
    return std::min(std::max(value, low), high);
}

// Where the last value sits in the window's range, 0..100; 50 for a flat window.
double stochasticOf(double value, const Series &window)
{
    const double high = highestValue(window, window.size());
    const double low = lowestValue(window, window.size());
    return high - low > tiny ? clampTo((value - low) / (high - low) * 100, 0, 100) : 50.0;
}

// Smooths a raw value through two state histories: %K, then %D.
QCborMap smoothKd(const BlueprintIndicatorContext &context, double raw, const QString &kKey, const QString &dKey)
{
    const double k = clampTo(sma(context.appendStateValue(kKey, raw), context.intParam("smoothK", 3, 100, 1)), 0, 100);
    const double d = clampTo(sma(context.appendStateValue(dKey, k), context.intParam("smoothD", 3, 100, 1)), 0, 100);
    return {{QStringLiteral("k"), k}, {QStringLiteral("d"), d}};
}

// The value `period` bars before the last one, none when the series is not longer.
std::optional<double> valueBack(const Series &x, qint64 period)
{
    if (period >= x.size())
        return std::nullopt;
    return x.at(x.size() - 1 - period);
}

} // namespace

namespace BlueprintIndicators {

constinit const BlueprintIndicatorNewest rsiNewest{{BlueprintIndicatorParsedParams::Read{"period", true, 14, 300, 2}},
                                                   1,
                                                   {QLatin1StringView("value")},
                                                   1,
                                                   false,
                                                   false,
                                                   [](const Series &x, const double *params, double *values) {
                                                       values[0] = rsi(x, qint64(params[0]));
                                                   }};

QCborMap evaluateRsiIndicator(const BlueprintIndicatorContext &context)
{
    if (!OutputListScope::listsRead())
        return newestOutputs(rsiNewest, context);
    return {{QStringLiteral("value"),
             indicatorSeriesValue(rsiSeries(context.seriesInput(), context.intParam("period", 14, 300, 2)), 50.0)}};
}

QCborMap evaluateStochIndicator(const BlueprintIndicatorContext &context)
{
    const QString kKey = QStringLiteral("indicator.stoch.k.") + context.nodeId;
    const QString dKey = QStringLiteral("indicator.stoch.d.") + context.nodeId;
    context.beginBar({kKey, dKey});
    const Series x = context.seriesInput();
    const double raw = stochasticOf(lastValue(x), tailWindow(x, context.intParam("period", 14, 300, 2)));
    return smoothKd(context, raw, kKey, dKey);
}

QCborMap evaluateStochRsiIndicator(const BlueprintIndicatorContext &context)
{
    const QString sourceKey = QStringLiteral("indicator.stochrsi.source.") + context.nodeId;
    const QString kKey = QStringLiteral("indicator.stochrsi.k.") + context.nodeId;
    const QString dKey = QStringLiteral("indicator.stochrsi.d.") + context.nodeId;
    context.beginBar({sourceKey, kKey, dKey});
    const qint64 period = context.intParam("period", 14, 300, 2);
    const double current = rsi(context.seriesInput(), period);
    const Series history = context.appendStateValue(sourceKey, current);
    return smoothKd(context, stochasticOf(current, tailWindow(history, period)), kKey, dKey);
}

QCborMap evaluateMacdIndicator(const BlueprintIndicatorContext &context)
{
    const Series x = context.seriesInput();
    const Series fast = emaSeries(x, context.intParam("fastPeriod", 12, 300, 2));
    const Series slow = emaSeries(x, context.intParam("slowPeriod", 26, 300, 2));
    Series macd;
    for (qsizetype i = 0; i < x.size(); ++i)
        macd.append(fast.at(i) - slow.at(i));
    const Series signal = emaSeries(macd, context.intParam("signalPeriod", 9, 200, 2));
    Series hist;
    for (qsizetype i = 0; i < macd.size(); ++i)
        hist.append(macd.at(i) - signal.at(i));
    return {{QStringLiteral("macd"), indicatorSeriesValue(macd)},
            {QStringLiteral("signal"), indicatorSeriesValue(signal)},
            {QStringLiteral("hist"), indicatorSeriesValue(hist)}};
}

QCborMap evaluateCciIndicator(const BlueprintIndicatorContext &context)
{
    const Series x = context.seriesInput();
    const Series window = tailWindow(x, context.intParam("period", 20, 300, 2));
    const double mean = sma(window, window.size());
    const double a = 0.015 * meanAbsoluteDeviation(window, mean);
    return {{QStringLiteral("value"), std::fabs(a) > tiny ? (lastValue(x) - mean) / a : 0.0}};
}

QCborMap evaluateWilliamsRIndicator(const BlueprintIndicatorContext &context)
{
    const Series x = context.seriesInput();
    const qint64 period = context.intParam("period", 14, 300, 2);
    const double high = highestValue(x, period);
    const double low = lowestValue(x, period);
    return {{QStringLiteral("value"), clampTo(safeDivide(high - lastValue(x), high - low) * -100, -100, 0)}};
}

QCborMap evaluateRocIndicator(const BlueprintIndicatorContext &context)
{
    const Series x = context.seriesInput();
    const std::optional<double> reference = valueBack(x, context.intParam("period", 12, 500, 1));
    return {{QStringLiteral("value"), reference ? safeDivide(lastValue(x) - *reference, *reference) * 100 : 0.0}};
}

QCborMap evaluateMomentumIndicator(const BlueprintIndicatorContext &context)
{
    const Series x = context.seriesInput();
    const std::optional<double> reference = valueBack(x, context.intParam("period", 10, 500, 1));
    return {{QStringLiteral("value"), reference ? lastValue(x) - *reference : 0.0}};
}

QCborMap evaluateSmoothedMomentumIndicator(const BlueprintIndicatorContext &context)
{
    const Series x = context.seriesInput();
    const qint64 period = context.intParam("period", 10, 500, 1);
    Series momentum;
    for (qsizetype i = period; i < x.size(); ++i)
        momentum.append(x.at(i) - x.at(i - period));
    const double smoothed = momentum.isEmpty() ? 0.0 : ema(momentum, context.intParam("smooth", 3, 200, 1));
    return {{QStringLiteral("momentum"), lastValue(momentum)},
            {QStringLiteral("value"), smoothed},
            {QStringLiteral("bull"), smoothed > 0},
            {QStringLiteral("bear"), smoothed < 0}};
}

QCborMap evaluateAroonIndicator(const BlueprintIndicatorContext &context)
{
    const Series window = tailWindow(context.seriesInput(), context.intParam("period", 25, 500, 2));
    const qsizetype m = window.size();
    qsizetype highAt = 0;
    qsizetype lowAt = 0;
    for (qsizetype i = 0; i < m; ++i) {
        if (window.at(i) >= window.at(highAt))
            highAt = i; // ties: the most recent wins
        if (window.at(i) <= window.at(lowAt))
            lowAt = i;
    }
    const double up = m > 0 ? clampTo(double(highAt + 1) / double(m) * 100, 0, 100) : 0.0;
    const double down = m > 0 ? clampTo(double(lowAt + 1) / double(m) * 100, 0, 100) : 0.0;
    return {{QStringLiteral("up"), up}, {QStringLiteral("down"), down}, {QStringLiteral("oscillator"), up - down}};
}

QCborMap evaluateWaveTrendIndicator(const BlueprintIndicatorContext &context)
{
    const Series x = context.seriesInput();
    const qint64 channel = context.intParam("channelLength", 9, 300, 1);
    const Series esa = emaSeries(x, channel);
    Series deviation;
    for (qsizetype i = 0; i < x.size(); ++i)
        deviation.append(std::fabs(x.at(i) - esa.at(i)));
    const Series d = emaSeries(deviation, channel);
    Series ci;
    for (qsizetype i = 0; i < x.size(); ++i) {
        const double scale = 0.015 * d.at(i);
        ci.append(std::fabs(scale) > tiny ? (x.at(i) - esa.at(i)) / scale : 0.0);
    }
    const Series wt1 = emaSeries(ci, context.intParam("averageLength", 12, 300, 1));
    const qint64 maLength = context.intParam("maLength", 3, 100, 1);
    Series wt2;
    for (qsizetype i = 0; i < wt1.size(); ++i)
        wt2.append(sma(wt1.first(i + 1), maLength));
    const double w1 = lastValue(wt1);
    const double w2 = lastValue(wt2);
    const double p1 = wt1.size() > 1 ? wt1.at(wt1.size() - 2) : w1;
    const double p2 = wt2.size() > 1 ? wt2.at(wt2.size() - 2) : w2;
    return {{QStringLiteral("wt1"), w1},
            {QStringLiteral("wt2"), w2},
            {QStringLiteral("bull"), w1 > w2},
            {QStringLiteral("bear"), w1 < w2},
            {QStringLiteral("crossOver"), p1 <= p2 && w1 > w2},
            {QStringLiteral("crossUnder"), p1 >= p2 && w1 < w2}};
}

} // namespace BlueprintIndicators
