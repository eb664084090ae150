#include "chart/src/indicators/indicator_math.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

IndicatorSeries absentSeries(qsizetype n)
{
    return IndicatorSeries(n, std::nullopt);
}

// Relative rounding of one addition, with a margin: the bound of the error a
// window's mean carries per value summed.
constexpr double kCciRounding = 4 * std::numeric_limits<double>::epsilon();

double typicalPrice(const KLineEntity &bar)
{
    return (bar.high + bar.low + bar.close) / 3;
}

// Largest (or smallest) of a field over the window ending at i; a NaN in the
// window gives NaN.
template <class Pick, class Better>
IndicatorSeries windowExtreme(CandleSpan bars, int period, Pick pick, Better better)
{
    const qsizetype n = qsizetype(bars.size());
    IndicatorSeries result = absentSeries(n);
    const qsizetype p = std::max(period, 1);
    for (qsizetype i = 0; i < n; ++i) {
        double extreme = pick(bars[size_t(i)]);
        for (qsizetype j = std::max<qsizetype>(0, i - p + 1); j <= i; ++j) {
            const double value = pick(bars[size_t(j)]);
            if (std::isnan(value)) {
                extreme = value;
                break;
            }
            if (better(value, extreme))
                extreme = value;
        }
        result[i] = extreme;
    }
    return result;
}

// The sum of values over a window sliding one bar at a time (bars
// max(0, i - period + 1) .. i), kept by adding the new value and removing the
// one that leaves. Removing leaves rounding residue of the order of the
// largest values that passed through, which would stand in for an empty
// window; when the sum falls to a small fraction of those values it is
// summed afresh from the window, so a window of zeros sums to exactly 0.
class WindowSum {
public:
    WindowSum(const std::vector<double> &values, int period) : m_values(values), m_period(period) {}

    double slide(qsizetype i)
    {
        const double added = m_values[size_t(i)];
        m_sum += added;
        m_scale = std::max(m_scale, std::abs(added));
        if (i >= m_period)
            m_sum -= m_values[size_t(i - m_period)];
        if (m_scale > 0 && std::abs(m_sum) <= kResidue * m_scale)
            resum(i);
        return m_sum;
    }

private:
    static constexpr double kResidue = 1e-9;

    void resum(qsizetype last)
    {
        m_sum = 0;
        m_scale = 0;
        for (qsizetype j = std::max<qsizetype>(0, last - m_period + 1); j <= last; ++j) {
            m_sum += m_values[size_t(j)];
            m_scale = std::max(m_scale, std::abs(m_values[size_t(j)]));
        }
    }

    const std::vector<double> &m_values;
    const qsizetype m_period;
    double m_sum = 0;
    double m_scale = 0;
};

} // namespace

IndicatorSeries IndicatorMath::movingAverage(CandleSpan bars, int period, PriceSource source)
{
    const qsizetype n = qsizetype(bars.size());
    IndicatorSeries result = absentSeries(n);
    if (period <= 0)
        return result;
    double sum = 0;
    qsizetype count = 0;
    for (qsizetype i = 0; i < n; ++i) {
        sum += priceOf(bars[size_t(i)], source);
        if (count == period)
            sum -= priceOf(bars[size_t(i - period)], source);
        else
            ++count;
        result[i] = sum / double(count);
    }
    return result;
}

IndicatorSeries IndicatorMath::exponentialAverage(CandleSpan bars, int period, PriceSource source)
{
    const qsizetype n = qsizetype(bars.size());
    IndicatorSeries result = absentSeries(n);
    if (n == 0 || period < 1)
        return result;
    const double k = 2.0 / (period + 1);
    double previous = priceOf(bars[0], source);
    result[0] = previous;
    for (qsizetype i = 1; i < n; ++i) {
        previous = priceOf(bars[size_t(i)], source) * k + previous * (1 - k);
        result[i] = previous;
    }
    return result;
}

IndicatorSeries IndicatorMath::weightedAverage(CandleSpan bars, int period, PriceSource source)
{
    const qsizetype n = qsizetype(bars.size());
    IndicatorSeries result = absentSeries(n);
    if (period <= 0)
        return result;
    double plain = 0;    // sum of the window's prices
    double weighted = 0; // sum of weight x price, weights 1 .. size
    qsizetype size = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double price = priceOf(bars[size_t(i)], source);
        if (size == period) {
            // Every weight drops by one (the oldest leaves at weight 0).
            weighted += double(period) * price - plain;
            plain += price - priceOf(bars[size_t(i - period)], source);
        } else {
            ++size;
            weighted += double(size) * price;
            plain += price;
        }
        result[i] = weighted / (double(size) * double(size + 1) / 2);
    }
    return result;
}

IndicatorSeries IndicatorMath::volumeAverage(CandleSpan bars, int period)
{
    const qsizetype n = qsizetype(bars.size());
    IndicatorSeries result = absentSeries(n);
    if (period <= 0)
        return result;
    double sum = 0;
    qsizetype count = 0;
    for (qsizetype i = 0; i < n; ++i) {
        sum += bars[size_t(i)].volume;
        if (count == period)
            sum -= bars[size_t(i - period)].volume;
        else
            ++count;
        if (count == period)
            result[i] = sum / period;
    }
    return result;
}

IndicatorSeries IndicatorMath::seriesAverage(const IndicatorSeries &values, int period)
{
    IndicatorSeries result = absentSeries(values.size());
    if (period <= 0)
        return result;
    double sum = 0;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (!values.at(i))
            continue;
        sum += *values.at(i);
        if (i - period >= 0 && values.at(i - period))
            sum -= *values.at(i - period);
        if (i >= period - 1)
            result[i] = sum / period;
    }
    return result;
}

IndicatorSeries IndicatorMath::seededEma(const IndicatorSeries &values, int period)
{
    if (period == 1)
        return values;
    IndicatorSeries result = absentSeries(values.size());
    if (period <= 0)
        return result;
    const double k = 2.0 / (period + 1);
    double sum = 0;
    int seen = 0;
    double previous = 0;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (!values.at(i))
            continue;
        const double value = *values.at(i);
        ++seen;
        if (seen < period) {
            sum += value;
            continue;
        }
        if (seen == period) {
            sum += value;
            previous = sum / period;
        } else {
            previous = value * k + previous * (1 - k);
        }
        result[i] = previous;
    }
    return result;
}

BandSeries IndicatorMath::bollinger(CandleSpan bars, int period, double multiplier)
{
    const qsizetype n = qsizetype(bars.size());
    BandSeries bands{absentSeries(n), absentSeries(n), absentSeries(n)};
    const qsizetype p = period < 1 ? 20 : period;
    double sum = 0;
    double squares = 0;
    qsizetype size = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double close = bars[size_t(i)].close;
        sum += close;
        squares += close * close;
        if (size == p) {
            const double old = bars[size_t(i - p)].close;
            sum -= old;
            squares -= old * old;
        } else {
            ++size;
        }
        const double mean = sum / double(size);
        double variance = squares / double(size) - mean * mean;
        if (variance < 0)
            variance = 0;
        const double d = multiplier * std::sqrt(variance);
        bands.middle[i] = mean;
        bands.upper[i] = mean + d;
        bands.lower[i] = mean - d;
    }
    return bands;
}

IndicatorSeries IndicatorMath::highestHigh(CandleSpan bars, int period)
{
    return windowExtreme(
        bars, period, [](const KLineEntity &bar) { return bar.high; }, [](double a, double b) { return a > b; });
}

IndicatorSeries IndicatorMath::lowestLow(CandleSpan bars, int period)
{
    return windowExtreme(
        bars, period, [](const KLineEntity &bar) { return bar.low; }, [](double a, double b) { return a < b; });
}

double IndicatorMath::trueRange(CandleSpan bars, qsizetype i)
{
    const KLineEntity &bar = bars[size_t(i)];
    if (i == 0)
        return bar.high - bar.low;
    const double previousClose = bars[size_t(i - 1)].close;
    return std::max({bar.high - bar.low, std::abs(bar.high - previousClose), std::abs(bar.low - previousClose)});
}

IndicatorSeries IndicatorMath::runningAtr(CandleSpan bars, int period)
{
    const qsizetype n = qsizetype(bars.size());
    IndicatorSeries result = absentSeries(n);
    if (n == 0 || period <= 0)
        return result;
    double atr = trueRange(bars, 0);
    result[0] = atr;
    for (qsizetype i = 1; i < n; ++i) {
        const double tr = trueRange(bars, i);
        if (i < period)
            atr = (atr * double(i) + tr) / double(i + 1);
        else
            atr = (atr * (period - 1) + tr) / period;
        result[i] = atr;
    }
    return result;
}

IndicatorSeries IndicatorMath::wilderAtr(CandleSpan bars, int period)
{
    const qsizetype n = qsizetype(bars.size());
    IndicatorSeries result = absentSeries(n);
    if (period <= 0 || n < period)
        return result;
    double sum = 0;
    for (qsizetype i = 0; i < period; ++i)
        sum += trueRange(bars, i);
    double atr = sum / period;
    result[period - 1] = atr;
    for (qsizetype i = period; i < n; ++i) {
        atr = (atr * (period - 1) + trueRange(bars, i)) / period;
        result[i] = atr;
    }
    return result;
}

SuperTrendSeries IndicatorMath::superTrend(CandleSpan bars, int period, double multiplier)
{
    SuperTrendSeries result;
    continueSuperTrend(bars, period, multiplier, 0, {}, result);
    return result;
}

SuperTrendRun IndicatorMath::continueSuperTrend(CandleSpan bars, int period, double multiplier, qsizetype from,
                                                SuperTrendRun run, SuperTrendSeries &result)
{
    const qsizetype n = qsizetype(bars.size());
    if (from <= 0 || from > n || run.after != from - 1) {
        from = 0;
        run = {};
        result = {QList<bool>(n, true), absentSeries(n)};
    } else {
        result.trend.resize(n, true);
        result.values.resize(n);
    }
    SuperTrendRun beforeLast;
    for (qsizetype i = from; i < n; ++i) {
        if (i == n - 1)
            beforeLast = run;
        const KLineEntity &bar = bars[size_t(i)];
        // The running ATR: a mean of the true ranges up to period, then Wilder smoothing.
        if (period > 0) {
            const double tr = trueRange(bars, i);
            if (i == 0)
                run.atr = tr;
            else if (i < period)
                run.atr = (run.atr * double(i) + tr) / double(i + 1);
            else
                run.atr = (run.atr * (period - 1) + tr) / period;
        }
        run.after = i;
        const double mid = (bar.high + bar.low) / 2;
        const double a = period > 0 ? run.atr : 0.0;
        const double basicUpper = mid + multiplier * a;
        const double basicLower = mid - multiplier * a;
        if (i == 0) {
            run.upper = basicUpper;
            run.lower = basicLower;
            result.trend[0] = true;
            result.values[0] = run.lower;
            continue;
        }
        const double previousClose = bars[size_t(i - 1)].close;
        const double previousUpper = run.upper;
        const double previousLower = run.lower;
        if (basicUpper < previousUpper || previousClose > previousUpper)
            run.upper = basicUpper;
        if (basicLower > previousLower || previousClose < previousLower)
            run.lower = basicLower;
        bool up = result.trend.at(i - 1);
        if (bar.close > previousUpper)
            up = true;
        else if (bar.close < previousLower)
            up = false;
        result.trend[i] = up;
        result.values[i] = up ? run.lower : run.upper;
    }
    return beforeLast;
}

IndicatorSeries IndicatorMath::parabolicSar(CandleSpan bars, double step, double maxStep)
{
    IndicatorSeries result;
    continueParabolicSar(bars, step, maxStep, 0, {}, result);
    return result;
}

SarRun IndicatorMath::continueParabolicSar(CandleSpan bars, double step, double maxStep, qsizetype from, SarRun run,
                                           IndicatorSeries &result)
{
    const qsizetype n = qsizetype(bars.size());
    if (n < 2) {
        result = absentSeries(n);
        return {};
    }
    if (from < 2 || from > n || run.after != from - 1) {
        // The first two bars set the direction, the stop and the extreme.
        result = absentSeries(n);
        const bool rising = bars[1].close >= bars[0].close;
        const double sar = rising ? std::min(bars[0].low, bars[1].low) : std::max(bars[0].high, bars[1].high);
        const double extreme = rising ? std::max(bars[0].high, bars[1].high) : std::min(bars[0].low, bars[1].low);
        run = {1, rising, sar, extreme, step};
        result[0] = sar;
        result[1] = sar;
        from = 2;
    } else {
        result.resize(n);
    }
    SarRun beforeLast;
    for (qsizetype i = from; i < n; ++i) {
        if (i == n - 1)
            beforeLast = run;
        const KLineEntity &bar = bars[size_t(i)];
        const KLineEntity &one = bars[size_t(i - 1)];
        const KLineEntity &two = bars[size_t(i - 2)];
        double sar = run.sar + run.factor * (run.extreme - run.sar);
        double value = 0;
        if (run.rising) {
            sar = std::min({sar, one.low, two.low});
            if (bar.low < sar) {
                run.rising = false;
                value = run.extreme;
                run.extreme = bar.low;
                run.factor = step;
            } else {
                value = sar;
                if (bar.high > run.extreme) {
                    run.extreme = bar.high;
                    run.factor = std::min(run.factor + step, maxStep);
                }
            }
        } else {
            sar = std::max({sar, one.high, two.high});
            if (bar.high > sar) {
                run.rising = true;
                value = run.extreme;
                run.extreme = bar.high;
                run.factor = step;
            } else {
                value = sar;
                if (bar.low < run.extreme) {
                    run.extreme = bar.low;
                    run.factor = std::min(run.factor + step, maxStep);
                }
            }
        }
        result[i] = value;
        run.sar = value;
        run.after = i;
    }
    return beforeLast;
}

IndicatorSeries IndicatorMath::vwap(CandleSpan bars, int period)
{
    const qsizetype n = qsizetype(bars.size());
    IndicatorSeries result = absentSeries(n);
    if (period <= 0)
        return result;
    std::vector<double> priceVolumes(static_cast<size_t>(n));
    std::vector<double> volumes(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i) {
        const KLineEntity &bar = bars[size_t(i)];
        priceVolumes[size_t(i)] = typicalPrice(bar) * bar.volume;
        volumes[size_t(i)] = bar.volume;
    }
    WindowSum priceVolume(priceVolumes, period);
    WindowSum volume(volumes, period);
    for (qsizetype i = 0; i < n; ++i) {
        const double pv = priceVolume.slide(i);
        const double v = volume.slide(i);
        if (v > 0)
            result[i] = pv / v;
    }
    return result;
}

MacdSeries IndicatorMath::macd(CandleSpan bars, int shortPeriod, int longPeriod, int signalPeriod, PriceSource source)
{
    const qsizetype n = qsizetype(bars.size());
    IndicatorSeries prices(n);
    for (qsizetype i = 0; i < n; ++i)
        prices[i] = priceOf(bars[size_t(i)], source);
    // A period of 1 or less means no smoothing.
    const IndicatorSeries fast = seededEma(prices, std::max(shortPeriod, 1));
    const IndicatorSeries slow = seededEma(prices, std::max(longPeriod, 1));
    MacdSeries result{absentSeries(n), {}, absentSeries(n)};
    for (qsizetype i = 0; i < n; ++i) {
        if (fast.at(i) && slow.at(i))
            result.dif[i] = *fast.at(i) - *slow.at(i);
    }
    result.dea = seededEma(result.dif, std::max(signalPeriod, 1));
    for (qsizetype i = 0; i < n; ++i) {
        if (result.dif.at(i) && result.dea.at(i))
            result.macd[i] = *result.dif.at(i) - *result.dea.at(i);
    }
    return result;
}

KdjSeries IndicatorMath::kdj(CandleSpan bars, int period, int ma1, int ma2)
{
    const qsizetype n = qsizetype(bars.size());
    KdjSeries result{absentSeries(n), absentSeries(n), absentSeries(n)};
    const qsizetype p = std::max(period, 1);
    const double m1 = std::max(ma1, 1);
    const double m2 = std::max(ma2, 1);
    double k = 50;
    double d = 50;
    for (qsizetype i = 0; i < n; ++i) {
        double low = bars[size_t(i)].low;
        double high = bars[size_t(i)].high;
        for (qsizetype j = std::max<qsizetype>(0, i - p + 1); j < i; ++j) {
            low = std::min(low, bars[size_t(j)].low);
            high = std::max(high, bars[size_t(j)].high);
        }
        const double spread = high - low;
        const double rsv = std::abs(spread) < 1e-12 ? 50.0 : (bars[size_t(i)].close - low) / spread * 100;
        k = (k * (m1 - 1) + rsv) / m1;
        d = (d * (m2 - 1) + k) / m2;
        result.k[i] = k;
        result.d[i] = d;
        result.j[i] = 3 * k - 2 * d;
    }
    return result;
}

IndicatorSeries IndicatorMath::rsi(CandleSpan bars, int period)
{
    const qsizetype n = qsizetype(bars.size());
    IndicatorSeries result = absentSeries(n);
    if (n < 2 || period <= 0)
        return result;
    const auto strength = [](double gain, double loss) { return loss != 0 ? 100 - 100 / (1 + gain / loss) : 100.0; };
    const qsizetype m = std::min<qsizetype>(period, n - 1);
    double gains = 0;
    double losses = 0;
    for (qsizetype j = 1; j <= m; ++j) {
        const double change = bars[size_t(j)].close - bars[size_t(j - 1)].close;
        if (change > 0)
            gains += change;
        else
            losses -= change;
    }
    double avgGain = gains / double(m);
    double avgLoss = losses / double(m);
    result[m] = strength(avgGain, avgLoss);
    for (qsizetype i = m + 1; i < n; ++i) {
        const double change = bars[size_t(i)].close - bars[size_t(i - 1)].close;
        const double gain = change > 0 ? change : 0;
        const double loss = change < 0 ? -change : 0;
        avgLoss = (avgLoss * (period - 1) + loss) / period;
        avgGain = (avgGain * (period - 1) + gain) / period;
        result[i] = strength(avgGain, avgLoss);
    }
    return result;
}

IndicatorSeries IndicatorMath::mfi(CandleSpan bars, int period)
{
    const qsizetype n = qsizetype(bars.size());
    IndicatorSeries result = absentSeries(n);
    if (n < 2 || period <= 0)
        return result;
    std::vector<double> positive(size_t(n), 0.0);
    std::vector<double> negative(size_t(n), 0.0);
    for (qsizetype i = 1; i < n; ++i) {
        const double tp = typicalPrice(bars[size_t(i)]);
        const double previous = typicalPrice(bars[size_t(i - 1)]);
        const double flow = bars[size_t(i)].volume * tp;
        if (tp > previous)
            positive[size_t(i)] = flow;
        else if (tp < previous)
            negative[size_t(i)] = flow;
    }
    WindowSum up(positive, period);
    WindowSum down(negative, period);
    for (qsizetype i = 0; i < n; ++i) {
        const double upFlow = up.slide(i);
        const double total = upFlow + down.slide(i);
        if (i >= period)
            result[i] = total == 0 ? 50.0 : upFlow * 100 / total;
    }
    return result;
}

IndicatorSeries IndicatorMath::cci(CandleSpan bars, int period)
{
    const qsizetype n = qsizetype(bars.size());
    IndicatorSeries result = absentSeries(n);
    if (n == 0 || period <= 0 || n < period)
        return result;
    std::vector<double> tp(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i)
        tp[size_t(i)] = typicalPrice(bars[size_t(i)]);
    for (qsizetype i = period - 1; i < n; ++i) {
        // Each window is summed on its own (the deviation walks it anyway):
        // prefix sums would leave residue of the whole history's size, which
        // reads as a deviation on a flat window.
        const qsizetype first = i - period + 1;
        double sum = 0;
        bool flat = true;
        for (qsizetype j = first; j <= i; ++j) {
            sum += tp[size_t(j)];
            flat = flat && tp[size_t(j)] == tp[size_t(first)];
        }
        const double sma = sum / period;
        double deviation = 0;
        for (qsizetype j = first; j <= i; ++j)
            deviation += std::abs(tp[size_t(j)] - sma);
        deviation /= period;
        // A deviation within the rounding of the window's own mean is none.
        const double tolerance = std::max(1e-12, kCciRounding * double(period) * std::abs(sma));
        result[i] = !flat && deviation > tolerance ? (tp[size_t(i)] - sma) / (0.015 * deviation) : 0.0;
    }
    return result;
}

IndicatorSeries IndicatorMath::onBalanceVolume(CandleSpan bars)
{
    const qsizetype n = qsizetype(bars.size());
    IndicatorSeries result = absentSeries(n);
    if (n == 0)
        return result;
    double total = 0;
    result[0] = total;
    for (qsizetype i = 1; i < n; ++i) {
        const double change = bars[size_t(i)].close - bars[size_t(i - 1)].close;
        const double volume = std::isfinite(bars[size_t(i)].volume) ? bars[size_t(i)].volume : 0.0;
        // A change that is not a number counts as a rise.
        if (!(std::abs(change) < 1e-12))
            total += change < 0 ? -volume : volume;
        result[i] = total;
    }
    return result;
}

std::optional<ChartBounds> IndicatorMath::rangeOf(std::initializer_list<const IndicatorSeries *> series, qint64 start,
                                                  qint64 count)
{
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (const IndicatorSeries *line : series) {
        if (!line)
            continue;
        const qint64 end = std::clamp<qint64>(start + count, 0, line->size());
        for (qint64 i = std::max<qint64>(start, 0); i < end; ++i) {
            if (const auto &value = line->at(i)) {
                low = std::min(low, *value);
                high = std::max(high, *value);
            }
        }
    }
    if (low == std::numeric_limits<double>::infinity() || high == -std::numeric_limits<double>::infinity())
        return std::nullopt;
    return ChartBounds{high, low};
}

ObvRun IndicatorMath::continueObv(CandleSpan bars, int maPeriod, int emaPeriod, qsizetype from, ObvRun run,
                                  ObvSeriesSet &series)
{
    // The arithmetic of onBalanceVolume, seriesAverage and seededEma, bar by bar.
    const qsizetype n = qsizetype(bars.size());
    if (from <= 0 || from > n || run.after != from - 1) {
        from = 0;
        run = {};
        series = {absentSeries(n), absentSeries(n), absentSeries(n)};
    } else {
        series.obv.resize(n);
        series.ma.resize(n);
        series.ema.resize(n);
    }
    const double k = 2.0 / (emaPeriod + 1);
    ObvRun beforeLast;
    for (qsizetype i = from; i < n; ++i) {
        if (i == n - 1)
            beforeLast = run;
        if (i > 0) {
            const double change = bars[size_t(i)].close - bars[size_t(i - 1)].close;
            const double volume = std::isfinite(bars[size_t(i)].volume) ? bars[size_t(i)].volume : 0.0;
            // A change that is not a number counts as a rise.
            if (!(std::abs(change) < 1e-12))
                run.total += change < 0 ? -volume : volume;
        }
        const double value = run.total;
        series.obv[i] = value;
        if (maPeriod > 0) {
            run.maSum += value;
            if (i - maPeriod >= 0 && series.obv.at(i - maPeriod))
                run.maSum -= *series.obv.at(i - maPeriod);
            series.ma[i] = i >= maPeriod - 1 ? std::optional(run.maSum / maPeriod) : std::nullopt;
        }
        if (emaPeriod == 1) {
            series.ema[i] = value;
        } else if (emaPeriod > 1) {
            ++run.emaSeen;
            if (run.emaSeen < emaPeriod) {
                run.emaSum += value;
            } else {
                if (run.emaSeen == emaPeriod) {
                    run.emaSum += value;
                    run.ema = run.emaSum / emaPeriod;
                } else {
                    run.ema = value * k + run.ema * (1 - k);
                }
                series.ema[i] = run.ema;
            }
        }
        run.after = i;
    }
    return beforeLast;
}
