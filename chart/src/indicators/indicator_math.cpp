#include "chart/src/indicators/indicator_math.h"

#include <algorithm>
#include <array>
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

// The entries of a series about to be written whole: resized to n, its
// storage kept when it has room and nobody shares it.
std::optional<double> *overwrite(IndicatorSeries &series, qsizetype n)
{
    series.resize(n);
    return series.data();
}

// Marks entries absent with plain stores (a whole optional copied), not
// through reset, which tests each entry first.
void markAbsent(std::optional<double> *first, std::optional<double> *last)
{
    std::fill(first, last, std::optional<double>());
}

// Work arrays of the history's length reused from one computation to the
// next on this thread: a recomputation over a long history neither
// allocates nor touches fresh pages.
std::span<double> scratch(size_t slot, qsizetype n)
{
    thread_local std::array<std::vector<double>, 2> buffers;
    std::vector<double> &buffer = buffers.at(slot);
    if (buffer.size() < size_t(n))
        buffer.resize(size_t(n));
    return std::span<double>(buffer.data(), size_t(n));
}

struct Greater {
    bool operator()(double a, double b) const { return a > b; }
    static constexpr double identity = -std::numeric_limits<double>::infinity();
};
struct Less {
    bool operator()(double a, double b) const { return a < b; }
    static constexpr double identity = std::numeric_limits<double>::infinity();
};

// The extreme value over the window of `period` bars ending at each bar
// (growing at the start), NaN values left out, in constant time per bar and
// without branches on the prices: the bars are cut into blocks of `period`,
// and a window is the tail of one block and the head of the next, whose
// extremes are kept (van Herk / Gil-Werman). Equal values are not told
// apart, so a zero may be either of the two zeros.
template <class Better, class Pick>
class BlockExtreme {
public:
    BlockExtreme(CandleSpan bars, qsizetype period, Pick pick)
        : m_bars(bars), m_period(period), m_pick(pick), m_tails(size_t(period))
    {
    }

    // The extreme over bars max(0, i - period + 1) .. i, for i = 0, 1, 2 ...
    double next(qsizetype i)
    {
        if (m_offset == m_period) {
            // A new block: the extremes of the last one's tails, right to left.
            double tail = Better::identity;
            for (qsizetype k = m_period - 1; k >= 0; --k) {
                tail = pick(i - m_period + k, tail);
                m_tails[size_t(k)] = tail;
            }
            m_offset = 0;
            m_head = Better::identity;
        }
        m_head = pick(i, m_head);
        const qsizetype offset = m_offset++;
        if (i < m_period || offset == m_period - 1)
            return m_head;
        return extreme(m_tails[size_t(offset + 1)], m_head);
    }

private:
    static double extreme(double a, double b) { return Better{}(a, b) ? a : b; }
    double pick(qsizetype bar, double with) const
    {
        const double value = m_pick(m_bars[size_t(bar)]);
        return extreme(std::isnan(value) ? Better::identity : value, with);
    }

    CandleSpan m_bars;
    qsizetype m_period;
    Pick m_pick;
    std::vector<double> m_tails;
    qsizetype m_offset = 0;
    double m_head = Better::identity;
};

// The scan of the definitions: from bar i's own value over the bars first ..
// i - 1, taking each strictly better value. It ends on the bar's own value
// when that is one of the extremes, else on the earliest of them; NaN values
// of the earlier bars are passed over.
template <class Better, class Pick>
double scanWindow(CandleSpan bars, qsizetype first, qsizetype i, Pick pick)
{
    double extreme = pick(bars[size_t(i)]);
    for (qsizetype j = first; j < i; ++j) {
        const double value = pick(bars[size_t(j)]);
        if (Better{}(value, extreme))
            extreme = value;
    }
    return extreme;
}

// The window's extreme as scanWindow gives it, from the block extreme: a
// value other than zero has one bit pattern, so only a zero (which may be
// +0 or -0) is scanned for. NaN for a NaN own value.
template <class Better, class Pick>
double windowValue(CandleSpan bars, qsizetype first, qsizetype i, Pick pick, double blockExtreme)
{
    const double own = pick(bars[size_t(i)]);
    if (std::isnan(own))
        return own;
    return blockExtreme == 0 ? scanWindow<Better>(bars, std::max<qsizetype>(first, 0), i, pick) : blockExtreme;
}

// Largest (or smallest) of a field over the window ending at each bar, as a
// scan of the window keeping the first strictly better value; a NaN in the
// window gives the earliest NaN.
template <class Better, class Pick>
void windowExtreme(CandleSpan bars, int period, Pick pick, IndicatorSeries &into)
{
    const qsizetype n = qsizetype(bars.size());
    std::optional<double> *out = overwrite(into, n);
    const qsizetype p = std::max(period, 1);
    BlockExtreme<Better, Pick> block(bars, p, pick);
    std::vector<qsizetype> notNumbers; // bars whose value is NaN, in order
    size_t firstNotNumber = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double extreme = block.next(i);
        if (std::isnan(pick(bars[size_t(i)])))
            notNumbers.push_back(i);
        while (firstNotNumber < notNumbers.size() && notNumbers[firstNotNumber] <= i - p)
            ++firstNotNumber;
        if (firstNotNumber < notNumbers.size())
            out[i] = pick(bars[size_t(notNumbers[firstNotNumber])]);
        else
            out[i] = windowValue<Better>(bars, i - p + 1, i, pick, extreme);
    }
}

// The sum of values over a window sliding one bar at a time (bars
// max(0, i - period + 1) .. i), kept by adding the new value and removing the
// one that leaves. Removing leaves rounding residue of the order of the
// largest values that passed through, which would stand in for an empty
// window; when the sum falls to a small fraction of those values it is
// summed afresh from the window, so a window of zeros sums to exactly 0.
class WindowSum {
public:
    WindowSum(std::span<const double> values, int period) : m_values(values), m_period(period) {}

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

    std::span<const double> m_values;
    const qsizetype m_period;
    double m_sum = 0;
    double m_scale = 0;
};

// CCI of the `lanes` windows of `period` typical prices ending at bars
// last .. last + lanes - 1. Each window is summed on its own (the deviation
// walks it anyway): prefix sums would leave residue of the whole history's
// size, which reads as a deviation on a flat window.
template <int lanes>
void cciWindows(std::span<const double> tp, int period, qsizetype last, std::optional<double> *out)
{
    const qsizetype first = last - period + 1;
    std::array<double, lanes> sum{};
    std::array<bool, lanes> flat;
    flat.fill(true);
    for (qsizetype j = 0; j < period; ++j) {
        for (int lane = 0; lane < lanes; ++lane) {
            const double value = tp[size_t(first + lane + j)];
            sum[lane] += value;
            if (!(value == tp[size_t(first + lane)]))
                flat[lane] = false;
        }
    }
    std::array<double, lanes> sma;
    for (int lane = 0; lane < lanes; ++lane)
        sma[lane] = sum[lane] / period;
    std::array<double, lanes> deviation{};
    for (qsizetype j = 0; j < period; ++j) {
        for (int lane = 0; lane < lanes; ++lane)
            deviation[lane] += std::abs(tp[size_t(first + lane + j)] - sma[lane]);
    }
    for (int lane = 0; lane < lanes; ++lane) {
        const double meanDeviation = deviation[lane] / period;
        // A deviation within the rounding of the window's own mean is none.
        const double tolerance = std::max(1e-12, kCciRounding * double(period) * std::abs(sma[lane]));
        const double price = tp[size_t(last + lane)];
        out[last + lane] = std::optional(
            !flat[lane] && meanDeviation > tolerance ? (price - sma[lane]) / (0.015 * meanDeviation) : 0.0);
    }
}

} // namespace

IndicatorSeries IndicatorMath::movingAverage(CandleSpan bars, int period, PriceSource source)
{
    IndicatorSeries result;
    movingAverage(bars, period, source, result);
    return result;
}

void IndicatorMath::movingAverage(CandleSpan bars, int period, PriceSource source, IndicatorSeries &into)
{
    const qsizetype n = qsizetype(bars.size());
    std::optional<double> *out = overwrite(into, n);
    if (period <= 0) {
        markAbsent(out, out + n);
        return;
    }
    double sum = 0;
    qsizetype count = 0;
    for (qsizetype i = 0; i < n; ++i) {
        sum += priceOf(bars[size_t(i)], source);
        if (count == period)
            sum -= priceOf(bars[size_t(i - period)], source);
        else
            ++count;
        out[i] = std::optional(sum / double(count));
    }
}

IndicatorSeries IndicatorMath::exponentialAverage(CandleSpan bars, int period, PriceSource source)
{
    IndicatorSeries result;
    exponentialAverage(bars, period, source, result);
    return result;
}

void IndicatorMath::exponentialAverage(CandleSpan bars, int period, PriceSource source, IndicatorSeries &into)
{
    const qsizetype n = qsizetype(bars.size());
    std::optional<double> *out = overwrite(into, n);
    if (n == 0 || period < 1) {
        markAbsent(out, out + n);
        return;
    }
    const double k = 2.0 / (period + 1);
    double previous = priceOf(bars[0], source);
    out[0] = std::optional(previous);
    for (qsizetype i = 1; i < n; ++i) {
        previous = priceOf(bars[size_t(i)], source) * k + previous * (1 - k);
        out[i] = std::optional(previous);
    }
}

void IndicatorMath::movingAverageFrom(CandleSpan bars, int period, PriceSource source, IndicatorSeries &into,
                                      QList<double> &sums, qsizetype first)
{
    const qsizetype n = qsizetype(bars.size());
    if (period <= 0) {
        movingAverage(bars, period, source, into);
        sums.clear();
        return;
    }
    if (first <= 0 || first > sums.size() || first > into.size() || first > n)
        first = 0;
    into.resize(n);
    sums.resize(n);
    // The state a whole computation has after bar first - 1.
    double sum = first > 0 ? sums.at(first - 1) : 0;
    qsizetype count = std::min<qsizetype>(first, period);
    for (qsizetype i = first; i < n; ++i) {
        sum += priceOf(bars[size_t(i)], source);
        if (count == period)
            sum -= priceOf(bars[size_t(i - period)], source);
        else
            ++count;
        into[i] = std::optional(sum / double(count));
        sums[i] = sum;
    }
}

void IndicatorMath::exponentialAverageFrom(CandleSpan bars, int period, PriceSource source, IndicatorSeries &into,
                                           qsizetype first)
{
    const qsizetype n = qsizetype(bars.size());
    if (first <= 0 || first > into.size() || first > n || period < 1 || !into.at(first - 1)) {
        exponentialAverage(bars, period, source, into);
        return;
    }
    into.resize(n);
    const double k = 2.0 / (period + 1);
    double previous = *into.at(first - 1);
    for (qsizetype i = first; i < n; ++i) {
        previous = priceOf(bars[size_t(i)], source) * k + previous * (1 - k);
        into[i] = std::optional(previous);
    }
}

IndicatorSeries IndicatorMath::weightedAverage(CandleSpan bars, int period, PriceSource source)
{
    IndicatorSeries result;
    weightedAverage(bars, period, source, result);
    return result;
}

void IndicatorMath::weightedAverage(CandleSpan bars, int period, PriceSource source, IndicatorSeries &into)
{
    const qsizetype n = qsizetype(bars.size());
    std::optional<double> *out = overwrite(into, n);
    if (period <= 0) {
        markAbsent(out, out + n);
        return;
    }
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
        out[i] = std::optional(weighted / (double(size) * double(size + 1) / 2));
    }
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

SeededEma::SeededEma(int period) : m_period(period), m_k(2.0 / (period + 1)) {}

std::optional<double> SeededEma::next(double value)
{
    if (m_period == 1)
        return value;
    ++m_seen;
    if (m_seen < m_period) {
        m_sum += value;
        return std::nullopt;
    }
    if (m_seen == m_period) {
        m_sum += value;
        m_previous = m_sum / m_period;
    } else {
        m_previous = value * m_k + m_previous * (1 - m_k);
    }
    return m_previous;
}

IndicatorSeries IndicatorMath::seededEma(const IndicatorSeries &values, int period)
{
    if (period == 1)
        return values;
    IndicatorSeries result = absentSeries(values.size());
    if (period <= 0)
        return result;
    SeededEma ema(period);
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (values.at(i))
            result[i] = ema.next(*values.at(i));
    }
    return result;
}

BandSeries IndicatorMath::bollinger(CandleSpan bars, int period, double multiplier)
{
    BandSeries bands;
    bollinger(bars, period, multiplier, bands);
    return bands;
}

void IndicatorMath::bollinger(CandleSpan bars, int period, double multiplier, BandSeries &into)
{
    const qsizetype n = qsizetype(bars.size());
    std::optional<double> *lower = overwrite(into.lower, n);
    std::optional<double> *middle = overwrite(into.middle, n);
    std::optional<double> *upper = overwrite(into.upper, n);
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
        middle[i] = mean;
        upper[i] = mean + d;
        lower[i] = mean - d;
    }
}

IndicatorSeries IndicatorMath::highestHigh(CandleSpan bars, int period)
{
    IndicatorSeries result;
    highestHigh(bars, period, result);
    return result;
}

void IndicatorMath::highestHigh(CandleSpan bars, int period, IndicatorSeries &into)
{
    windowExtreme<Greater>(
        bars, period, [](const KLineEntity &bar) { return bar.high; }, into);
}

IndicatorSeries IndicatorMath::lowestLow(CandleSpan bars, int period)
{
    IndicatorSeries result;
    lowestLow(bars, period, result);
    return result;
}

void IndicatorMath::lowestLow(CandleSpan bars, int period, IndicatorSeries &into)
{
    windowExtreme<Less>(
        bars, period, [](const KLineEntity &bar) { return bar.low; }, into);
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
    MacdSeries result;
    macd(bars, shortPeriod, longPeriod, signalPeriod, source, result);
    return result;
}

void IndicatorMath::macd(CandleSpan bars, int shortPeriod, int longPeriod, int signalPeriod, PriceSource source,
                         MacdSeries &into)
{
    continueMacd(bars, shortPeriod, longPeriod, signalPeriod, source, 0, MacdRun{}, into);
}

MacdRuns IndicatorMath::continueMacd(CandleSpan bars, int shortPeriod, int longPeriod, int signalPeriod,
                                     PriceSource source, qsizetype from, const MacdRun &run, MacdSeries &into)
{
    // The averages of seededEma, all three in one pass. A period of 1 or
    // less means no smoothing.
    const qsizetype n = qsizetype(bars.size());
    MacdRun state = run;
    if (from <= 0 || from > n || run.after != from - 1 || into.macd.size() < from) {
        from = 0;
        state = {-1, SeededEma(std::max(shortPeriod, 1)), SeededEma(std::max(longPeriod, 1)),
                 SeededEma(std::max(signalPeriod, 1))};
    }
    std::optional<double> *dif = overwrite(into.dif, n);
    std::optional<double> *dea = overwrite(into.dea, n);
    std::optional<double> *histogram = overwrite(into.macd, n);
    MacdRuns runs{state, state};
    for (qsizetype i = from; i < n; ++i) {
        if (i == n - 1)
            runs.beforeLast = state;
        const double price = priceOf(bars[size_t(i)], source);
        const std::optional<double> fastValue = state.fast.next(price);
        const std::optional<double> slowValue = state.slow.next(price);
        state.after = i;
        dif[i] = std::nullopt;
        dea[i] = std::nullopt;
        histogram[i] = std::nullopt;
        if (!fastValue || !slowValue)
            continue;
        const double difference = *fastValue - *slowValue;
        dif[i] = difference;
        dea[i] = state.signal.next(difference);
        if (dea[i])
            histogram[i] = difference - *dea[i];
    }
    runs.last = state;
    return runs;
}

KdjSeries IndicatorMath::kdj(CandleSpan bars, int period, int ma1, int ma2)
{
    KdjSeries result;
    kdj(bars, period, ma1, ma2, result);
    return result;
}

void IndicatorMath::kdj(CandleSpan bars, int period, int ma1, int ma2, KdjSeries &into)
{
    const qsizetype n = qsizetype(bars.size());
    std::optional<double> *kOut = overwrite(into.k, n);
    std::optional<double> *dOut = overwrite(into.d, n);
    std::optional<double> *jOut = overwrite(into.j, n);
    const qsizetype p = std::max(period, 1);
    const double m1 = std::max(ma1, 1);
    const double m2 = std::max(ma2, 1);
    // The window's low and high as std::min and std::max from the bar's own
    // values over the earlier bars give them: NaN only from the bar itself.
    const auto lowOf = [](const KLineEntity &bar) { return bar.low; };
    const auto highOf = [](const KLineEntity &bar) { return bar.high; };
    BlockExtreme<Less, decltype(lowOf)> lows(bars, p, lowOf);
    BlockExtreme<Greater, decltype(highOf)> highs(bars, p, highOf);
    double k = 50;
    double d = 50;
    for (qsizetype i = 0; i < n; ++i) {
        const KLineEntity &bar = bars[size_t(i)];
        const double low = windowValue<Less>(bars, i - p + 1, i, lowOf, lows.next(i));
        const double high = windowValue<Greater>(bars, i - p + 1, i, highOf, highs.next(i));
        const double spread = high - low;
        const double rsv = std::abs(spread) < 1e-12 ? 50.0 : (bar.close - low) / spread * 100;
        k = (k * (m1 - 1) + rsv) / m1;
        d = (d * (m2 - 1) + k) / m2;
        kOut[i] = k;
        dOut[i] = d;
        jOut[i] = 3 * k - 2 * d;
    }
}

IndicatorSeries IndicatorMath::rsi(CandleSpan bars, int period)
{
    IndicatorSeries result;
    rsi(bars, period, result);
    return result;
}

void IndicatorMath::rsi(CandleSpan bars, int period, IndicatorSeries &into)
{
    QList<IndicatorSeries> lines{std::move(into)};
    rsi(bars, {period}, lines);
    into = std::move(lines.first());
}

void IndicatorMath::rsi(CandleSpan bars, const QList<int> &periods, QList<IndicatorSeries> &into)
{
    // The lines side by side, bar by bar: their smoothing chains interleave.
    struct Line {
        int period;
        qsizetype first; // the first bar after the seed
        double avgGain;
        double avgLoss;
        std::optional<double> *out;
    };
    const auto strength = [](double gain, double loss) { return loss != 0 ? 100 - 100 / (1 + gain / loss) : 100.0; };
    const qsizetype n = qsizetype(bars.size());
    into.resize(periods.size());
    std::vector<Line> lines;
    for (qsizetype l = 0; l < periods.size(); ++l) {
        const int period = periods.at(l);
        std::optional<double> *out = overwrite(into[l], n);
        if (n < 2 || period <= 0) {
            markAbsent(out, out + n);
            continue;
        }
        const qsizetype m = std::min<qsizetype>(period, n - 1);
        markAbsent(out, out + m);
        double gains = 0;
        double losses = 0;
        for (qsizetype j = 1; j <= m; ++j) {
            const double change = bars[size_t(j)].close - bars[size_t(j - 1)].close;
            if (change > 0)
                gains += change;
            else
                losses -= change;
        }
        const double avgGain = gains / double(m);
        const double avgLoss = losses / double(m);
        out[m] = strength(avgGain, avgLoss);
        lines.push_back({period, m + 1, avgGain, avgLoss, out});
    }
    for (qsizetype i = 2; i < n; ++i) {
        const double change = bars[size_t(i)].close - bars[size_t(i - 1)].close;
        const double gain = change > 0 ? change : 0;
        const double loss = change < 0 ? -change : 0;
        for (Line &line : lines) {
            if (i < line.first)
                continue;
            line.avgLoss = (line.avgLoss * (line.period - 1) + loss) / line.period;
            line.avgGain = (line.avgGain * (line.period - 1) + gain) / line.period;
            line.out[i] = std::optional(strength(line.avgGain, line.avgLoss));
        }
    }
}

IndicatorSeries IndicatorMath::mfi(CandleSpan bars, int period)
{
    IndicatorSeries result;
    mfi(bars, period, result);
    return result;
}

void IndicatorMath::mfi(CandleSpan bars, int period, IndicatorSeries &into)
{
    QList<IndicatorSeries> lines{std::move(into)};
    mfi(bars, {period}, lines);
    into = std::move(lines.first());
}

void IndicatorMath::mfi(CandleSpan bars, const QList<int> &periods, QList<IndicatorSeries> &into)
{
    const qsizetype n = qsizetype(bars.size());
    into.resize(periods.size());
    for (qsizetype line = 0; line < periods.size(); ++line) {
        // Lines with a period are written whole below.
        std::optional<double> *out = overwrite(into[line], n);
        if (n < 2 || periods.at(line) <= 0)
            markAbsent(out, out + n);
    }
    if (n < 2)
        return;
    // The money flows, the same for every period.
    const std::span<double> positive = scratch(0, n);
    const std::span<double> negative = scratch(1, n);
    positive[0] = 0;
    negative[0] = 0;
    double previous = typicalPrice(bars[0]);
    for (qsizetype i = 1; i < n; ++i) {
        const double tp = typicalPrice(bars[size_t(i)]);
        const double flow = bars[size_t(i)].volume * tp;
        positive[size_t(i)] = tp > previous ? flow : 0.0;
        negative[size_t(i)] = tp < previous ? flow : 0.0;
        previous = tp;
    }
    for (qsizetype line = 0; line < periods.size(); ++line) {
        const int period = periods.at(line);
        if (period <= 0)
            continue;
        std::optional<double> *out = into[line].data();
        WindowSum up(positive, period);
        WindowSum down(negative, period);
        for (qsizetype i = 0; i < n; ++i) {
            const double upFlow = up.slide(i);
            const double total = upFlow + down.slide(i);
            out[i] = i >= period ? std::optional(total == 0 ? 50.0 : upFlow * 100 / total) : std::nullopt;
        }
    }
}

IndicatorSeries IndicatorMath::cci(CandleSpan bars, int period)
{
    const qsizetype n = qsizetype(bars.size());
    IndicatorSeries result;
    std::optional<double> *out = overwrite(result, n);
    markAbsent(out, out + n);
    if (n == 0 || period <= 0 || n < period)
        return result;
    const std::span<double> tp = scratch(0, n);
    for (qsizetype i = 0; i < n; ++i)
        tp[size_t(i)] = typicalPrice(bars[size_t(i)]);
    // Four windows side by side: their sums, each in its own order, interleave.
    qsizetype last = period - 1;
    for (; last + 3 < n; last += 4)
        cciWindows<4>(tp, period, last, out);
    for (; last < n; ++last)
        cciWindows<1>(tp, period, last, out);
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
    // The arithmetic of onBalanceVolume, seriesAverage and seededEma, bar by
    // bar; every entry from `from` on is written, the storage kept.
    const qsizetype n = qsizetype(bars.size());
    if (from <= 0 || from > n || run.after != from - 1) {
        from = 0;
        run = {};
    }
    std::optional<double> *obv = overwrite(series.obv, n);
    std::optional<double> *ma = overwrite(series.ma, n);
    std::optional<double> *ema = overwrite(series.ema, n);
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
        obv[i] = std::optional(value);
        std::optional<double> average;
        if (maPeriod > 0) {
            run.maSum += value;
            if (i - maPeriod >= 0 && obv[i - maPeriod])
                run.maSum -= *obv[i - maPeriod];
            if (i >= maPeriod - 1)
                average = run.maSum / maPeriod;
        }
        ma[i] = average;
        std::optional<double> smoothed;
        if (emaPeriod == 1) {
            smoothed = value;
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
                smoothed = run.ema;
            }
        }
        ema[i] = smoothed;
        run.after = i;
    }
    return beforeLast;
}
