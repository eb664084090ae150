#include "strategy/indicators/blueprint_indicator_registry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

using namespace BlueprintIndicatorUtils;

namespace {

constexpr double tiny = 0.0000001;

struct PriceSeries {
    Series close;
    Series high;
    Series low;
};

// The "close", "high" and "low" ports (each else "series"); high and low fall
// back to the closes.
PriceSeries priceSeries(const BlueprintIndicatorContext &context)
{
    static const QString seriesPort = QStringLiteral("series");
    static const QString closePort = QStringLiteral("close");
    static const QString highPort = QStringLiteral("high");
    static const QString lowPort = QStringLiteral("low");
    const auto read = [&context](const QString &port, const Series &fallback) {
        // A port with a published series holds its list in the inputs: that series is what it reads.
        if (context.typedInputs) {
            if (const BlueprintRuntimeTypedPorts::Series typed = context.typedInputs->series(port))
                return *typed;
        }
        const QCborValue value = context.inputs.value(port);
        return context.portSeries(value.isNull() || value.isUndefined() ? seriesPort : port, port, fallback);
    };
    PriceSeries prices;
    prices.close = read(closePort, defaultSeries());
    prices.high = read(highPort, prices.close);
    prices.low = read(lowPort, prices.close);
    return prices;
}

double trueRange(double high, double low, double previousClose)
{
    return std::max({high - low, std::fabs(high - previousClose), std::fabs(low - previousClose)});
}

Series wilderAtrSeries(const PriceSeries &prices, qint64 period)
{
    const qsizetype m = std::min({prices.close.size(), prices.high.size(), prices.low.size()});
    if (m == 0)
        return {};
    Series ranges{std::fabs(prices.high.at(0) - prices.low.at(0))};
    for (qsizetype i = 1; i < m; ++i)
        ranges.append(std::max(std::fabs(prices.high.at(i) - prices.low.at(i)),
                               trueRange(prices.high.at(i), prices.low.at(i), prices.close.at(i - 1))));
    if (m < period)
        return {sma(ranges, m)};
    Series atrValues{sma(ranges.first(period), period)};
    for (qsizetype j = period; j < m; ++j)
        atrValues.append((atrValues.last() * double(period - 1) + ranges.at(j)) / double(period));
    return atrValues;
}

double median(Series values)
{
    if (values.isEmpty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const qsizetype mid = values.size() / 2;
    return values.size() % 2 ? values.at(mid) : (values.at(mid - 1) + values.at(mid)) / 2;
}

// A window's values with room after them: moving the window on by some
// bars drops its first values and takes as many new last ones, and the
// values go back to the front only once the room is used up.
class SlidingValues {
public:
    void reset(qsizetype size)
    {
        m_values.resize(size_t(2 * size));
        m_first = 0;
        m_size = size;
    }
    double *data() { return m_values.data() + m_first; }
    // Moves the window on by `bars` (fewer than its size); its new last values are the caller's to write.
    void slide(qsizetype bars)
    {
        if (m_first + m_size + bars <= qsizetype(m_values.size())) {
            m_first += bars;
            return;
        }
        std::memmove(m_values.data(), data() + bars, size_t(m_size - bars) * sizeof(double));
        m_first = 0;
    }

private:
    std::vector<double> m_values;
    qsizetype m_first = 0;
    qsizetype m_size = 0;
};

struct Moves {
    const double *ranges;
    const double *pluses;
    const double *minuses;
};

// Move j of the closes, highs and lows (from bar j to j + 1), written at j of
// the true ranges, plus and minus movements.
Q_ALWAYS_INLINE void writeMoveOf(const std::array<const double *, 3> &series, qsizetype j,
                                 const std::array<double *, 3> &moves)
{
    const double *const closes = series[0];
    const double *const highs = series[1];
    const double *const lows = series[2];
    const double up = highs[j + 1] - highs[j];
    const double down = lows[j] - lows[j + 1];
    moves[1][j] = up > down && up > 0 ? up : 0.0;
    moves[2][j] = down > up && down > 0 ? down : 0.0;
    moves[0][j] = trueRange(highs[j + 1], lows[j + 1], closes[j]);
}

// The moves of an ADX's last windows, with the prices they were worked out
// from: a window moved on by a few bars shares all its moves but its newest
// with the last one's (a watched run asks every bar, a hidden one on each
// close). The prices are compared, not trusted: the same prices make the
// same moves to the bit, so only the newest are worked out.
struct KeptMoves {
    // The farthest a window is looked for as moved on.
    static constexpr qsizetype maxShift = 64;

    qsizetype bars = 0;
    // The closes, highs and lows, `bars` each.
    std::array<SlidingValues, 3> prices;
    // The true ranges, plus and minus movements, `bars - 1` each.
    std::array<SlidingValues, 3> moves;

    bool holds(const std::array<const double *, 3> &series, qsizetype shift)
    {
        for (size_t s = 0; s < series.size(); ++s) {
            if (std::memcmp(series[s], prices[s].data() + shift, size_t(bars - shift) * sizeof(double)) != 0)
                return false;
        }
        return true;
    }
    // How many bars the window moved on since this one, -1 when it is not this one moved.
    qsizetype shiftTo(const std::array<const double *, 3> &series)
    {
        // Told by the first close's bits first: a window moved on starts at one of the kept ones.
        const auto bits = [](const double *value) {
            quint64 bits;
            std::memcpy(&bits, value, sizeof bits);
            return bits;
        };
        const quint64 first = bits(series[0]);
        const double *const closes = prices[0].data();
        for (qsizetype shift = 0; shift <= std::min(maxShift, bars - 2); ++shift) {
            if (bits(closes + shift) == first && holds(series, shift))
                return shift;
        }
        return -1;
    }
    void writeMove(const std::array<const double *, 3> &series, qsizetype j)
    {
        writeMoveOf(series, j, {moves[0].data(), moves[1].data(), moves[2].data()});
    }
    Moves made() { return {moves[0].data(), moves[1].data(), moves[2].data()}; }
};

// The m bars' m - 1 moves (move j from bar j to j + 1).
Moves keptMoves(const double *closes, const double *highs, const double *lows, qsizetype m)
{
    // A few, for the ADX nodes a plan has; each thread its own.
    thread_local std::array<KeptMoves, 4> kept;
    thread_local size_t nextKept = 0;
    const qsizetype count = m - 1;
    const std::array<const double *, 3> series{closes, highs, lows};
    for (KeptMoves &entry : kept) {
        const qsizetype shift = entry.bars == m ? entry.shiftTo(series) : -1;
        if (shift < 0)
            continue;
        for (size_t s = 0; s < series.size() && shift > 0; ++s) {
            entry.prices[s].slide(shift);
            std::memcpy(entry.prices[s].data() + m - shift, series[s] + m - shift, size_t(shift) * sizeof(double));
            entry.moves[s].slide(shift);
        }
        for (qsizetype j = count - shift; j < count; ++j)
            entry.writeMove(series, j);
        return entry.made();
    }
    KeptMoves &entry = kept[nextKept];
    nextKept = (nextKept + 1) % kept.size();
    entry.bars = m;
    for (size_t s = 0; s < series.size(); ++s) {
        entry.prices[s].reset(m);
        std::memcpy(entry.prices[s].data(), series[s], size_t(m) * sizeof(double));
        entry.moves[s].reset(count);
    }
    for (qsizetype j = 0; j < count; ++j)
        entry.writeMove(series, j);
    return entry.made();
}

// Wilder's sums of the m bars' moves and the average of their directional
// indices: adx over a window of m bars, m - 1 >= p.
double adxOfMoves(const Moves &moves, qsizetype m, qint64 p)
{
    const double *const ranges = moves.ranges;
    const double *const pluses = moves.pluses;
    const double *const minuses = moves.minuses;
    const auto plusDm = [pluses](qsizetype j) { return pluses[j]; };
    const auto minusDm = [minuses](qsizetype j) { return minuses[j]; };
    const auto range = [ranges](qsizetype j) { return ranges[j]; };
    double sumTr = 0.0, sumPlus = 0.0, sumMinus = 0.0;
    for (qsizetype j = 0; j < p; ++j) {
        sumTr += range(j);
        sumPlus += plusDm(j);
        sumMinus += minusDm(j);
    }
    // Wilder's smoothing of the sums by move j, then the directional index of the sums.
    const auto smooth = [&](qsizetype j) {
        sumTr = sumTr - sumTr / double(p) + range(j);
        sumPlus = sumPlus - sumPlus / double(p) + plusDm(j);
        sumMinus = sumMinus - sumMinus / double(p) + minusDm(j);
    };
    const auto directionalIndex = [&] {
        double value = 0.0;
        if (sumTr > tiny) {
            const double plusDi = 100 * sumPlus / sumTr;
            const double minusDi = 100 * sumMinus / sumTr;
            if (plusDi + minusDi > tiny)
                value = std::clamp(100 * std::fabs(plusDi - minusDi) / (plusDi + minusDi), 0.0, 100.0);
        }
        return value;
    };
    // The m - p directional indices, one after each move from p - 1 on, are
    // averaged as they come: their plain mean while fewer than p, then
    // Wilder's smoothing seeded by the mean of the first p (each phase its
    // own loop, so a move's step tests nothing but its end).
    const qsizetype dxCount = m - p;
    double dxSum = 0.0;
    dxSum += directionalIndex();
    qsizetype j = p;
    for (const qsizetype meanEnd = std::min<qsizetype>(m - 2, 2 * p - 2); j <= meanEnd; ++j) {
        smooth(j);
        dxSum += directionalIndex();
    }
    if (dxCount < p)
        return dxSum / double(dxCount);
    double average = dxSum / double(p);
    for (; j <= m - 2; ++j) {
        smooth(j);
        average = (average * double(p - 1) + directionalIndex()) / double(p);
    }
    return std::clamp(average, 0.0, 100.0);
}

// The lanes' helpers are inlined into their callers, whose targets they take,
// so no call passes a vector by either ABI.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wpsabi"

// Four windows' values side by side, and the masks their comparisons give.
using Lanes = double __attribute__((vector_size(4 * sizeof(double))));
using LaneMask = qint64 __attribute__((vector_size(4 * sizeof(qint64))));
constexpr int kAdxLanes = 4;

Q_ALWAYS_INLINE Lanes lanesOf(double value)
{
    return Lanes{value, value, value, value};
}

Q_ALWAYS_INLINE Lanes chosen(LaneMask mask, Lanes yes, Lanes no)
{
    return (Lanes)((mask & (LaneMask)yes) | (~mask & (LaneMask)no));
}

// std::fabs lane by lane: the sign bit cleared.
Q_ALWAYS_INLINE Lanes absolute(Lanes x)
{
    constexpr qint64 bits = std::numeric_limits<qint64>::max();
    return (Lanes)((LaneMask)x & LaneMask{bits, bits, bits, bits});
}

// std::clamp(x, 0.0, 100.0) lane by lane (a NaN stays NaN, as there).
Q_ALWAYS_INLINE Lanes clampedPercent(Lanes x)
{
    const Lanes zero = lanesOf(0.0);
    const Lanes hundred = lanesOf(100.0);
    return chosen(x < zero, zero, chosen(hundred < x, hundred, x));
}

// adxOfMoves of four windows at once, window k's move j at offsets[k] + j:
// the same operations in the same order, lane by lane, so each lane is the
// double adxOfMoves gives for its window (the build contracts no multiply
// and add into one).
Q_ALWAYS_INLINE void adxLanesOf(const Moves &moves, const std::array<qsizetype, kAdxLanes> &offsets, qsizetype m,
                                qint64 p, double *out)
{
    const auto load = [&offsets](const double *values, qsizetype j) {
        return Lanes{values[offsets[0] + j], values[offsets[1] + j], values[offsets[2] + j], values[offsets[3] + j]};
    };
    const Lanes periods = lanesOf(double(p));
    const Lanes hundred = lanesOf(100.0);
    const Lanes tinyLanes = lanesOf(tiny);
    Lanes sumTr = lanesOf(0.0), sumPlus = lanesOf(0.0), sumMinus = lanesOf(0.0);
    for (qsizetype j = 0; j < p; ++j) {
        sumTr += load(moves.ranges, j);
        sumPlus += load(moves.pluses, j);
        sumMinus += load(moves.minuses, j);
    }
    const auto smooth = [&](qsizetype j) {
        sumTr = sumTr - sumTr / periods + load(moves.ranges, j);
        sumPlus = sumPlus - sumPlus / periods + load(moves.pluses, j);
        sumMinus = sumMinus - sumMinus / periods + load(moves.minuses, j);
    };
    // Where adxOfMoves gives 0 without working the indices out, the lanes
    // work them out and take 0 instead.
    const auto directionalIndex = [&] {
        const Lanes plusDi = hundred * sumPlus / sumTr;
        const Lanes minusDi = hundred * sumMinus / sumTr;
        const Lanes value = clampedPercent(hundred * absolute(plusDi - minusDi) / (plusDi + minusDi));
        return chosen((sumTr > tinyLanes) & (plusDi + minusDi > tinyLanes), value, lanesOf(0.0));
    };
    const qsizetype dxCount = m - p;
    Lanes dxSum = lanesOf(0.0);
    dxSum += directionalIndex();
    qsizetype j = p;
    for (const qsizetype meanEnd = std::min<qsizetype>(m - 2, 2 * p - 2); j <= meanEnd; ++j) {
        smooth(j);
        dxSum += directionalIndex();
    }
    Lanes result;
    if (dxCount < p) {
        result = dxSum / lanesOf(double(dxCount));
    } else {
        const Lanes keep = lanesOf(double(p - 1));
        Lanes average = dxSum / periods;
        for (; j <= m - 2; ++j) {
            smooth(j);
            average = (average * keep + directionalIndex()) / periods;
        }
        result = clampedPercent(average);
    }
    for (int k = 0; k < kAdxLanes; ++k)
        out[k] = result[k];
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
Q_NEVER_INLINE __attribute__((target("avx"))) void adxLanesWide(const Moves &moves,
                                                                const std::array<qsizetype, kAdxLanes> &offsets,
                                                                qsizetype m, qint64 p, double *out)
{
    adxLanesOf(moves, offsets, m, p, out);
}
#endif

Q_NEVER_INLINE void adxLanesNarrow(const Moves &moves, const std::array<qsizetype, kAdxLanes> &offsets, qsizetype m,
                                   qint64 p, double *out)
{
    adxLanesOf(moves, offsets, m, p, out);
}

void adxLanes(const Moves &moves, const std::array<qsizetype, kAdxLanes> &offsets, qsizetype m, qint64 p, double *out)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (wideVectors())
        return adxLanesWide(moves, offsets, m, p, out);
#endif
    adxLanesNarrow(moves, offsets, m, p, out);
}

#pragma clang diagnostic pop

// The ADX of windows over noted buffers (see noteWrittenBuffer), with those
// of the next asks where they come a fixed number of bars apart (a watched
// run every bar, a table on each 15-minute close): the asked window and as
// many of the next three as the buffers hold written are worked out as
// lanes, and those wait for their asks. The lists asked last are held, so
// their buffers stay and a window at a place of them is one of them, its
// values the ones worked out over.
struct AdxAhead {
    // The farthest apart the windows worked out together lie.
    static constexpr qsizetype maxShift = 64;

    // The close, high and low lists of the window the values start at.
    std::array<Series, 3> held;
    qint64 period = 0;
    // The windows worked out lie `shift` places apart from the held one;
    // `worked` of them, the held one's value first.
    qsizetype shift = 0;
    int worked = 0;
    std::array<double, kAdxLanes> values{};
    // Which of them was asked last.
    int lastAsked = 0;
    // The moves of the buffers' bars from `movesFrom` on (move j from bar j
    // to j + 1 past it), `movesCount` of them from `movesFirst` on in
    // `moves`: the written values of the buffers stay, and so do their moves.
    std::array<std::vector<double>, 3> moves;
    std::array<const double *, 3> movesFrom{};
    qsizetype movesFirst = 0;
    qsizetype movesCount = 0;

    // The moves of the bars from `starts` on, `bars` of them written, taken
    // from those kept where they lie past the kept ones' first (which the held
    // lists' buffers hold, so bars lying there are theirs). Asked before the
    // held lists are replaced.
    Moves movesOf(const std::array<const double *, 3> &starts, qsizetype bars)
    {
        const qsizetype needed = bars - 1;
        qsizetype offset = movesCount > 0 ? placesBetween(movesFrom[0], starts[0]) : -1;
        for (size_t s = 0; s < starts.size() && offset >= 0; ++s) {
            if (placesBetween(movesFrom[s], starts[s]) != offset || offset > movesCount)
                offset = -1;
        }
        if (offset < 0) {
            movesFirst = 0;
            movesCount = 0;
        } else {
            movesFirst += offset;
            movesCount -= offset;
        }
        movesFrom = starts;
        if (movesFirst + needed > qsizetype(moves[0].size())) {
            for (std::vector<double> &values : moves) {
                if (movesFirst > 0)
                    std::copy(values.begin() + movesFirst, values.begin() + movesFirst + movesCount, values.begin());
                values.resize(std::max(values.size(), size_t(2 * needed)));
            }
            movesFirst = 0;
        }
        const std::array<double *, 3> at{moves[0].data() + movesFirst, moves[1].data() + movesFirst,
                                         moves[2].data() + movesFirst};
        for (qsizetype j = movesCount; j < needed; ++j)
            writeMoveOf(starts, j, at);
        movesCount = std::max(movesCount, needed);
        return {at[0], at[1], at[2]};
    }

    static qsizetype placesBetween(const double *from, const double *to)
    {
        return qsizetype((qint64(reinterpret_cast<quintptr>(to)) - qint64(reinterpret_cast<quintptr>(from)))
                         / qint64(sizeof(double)));
    }

    // How many places past the held window `prices` lie, the same for the
    // three lists of its length; none otherwise. A window within the span
    // the values were worked out over (held and alive) is one of the held
    // buffers', as no other list's data can lie there.
    std::optional<qsizetype> placesPast(const std::array<const Series *, 3> &prices) const
    {
        if (worked == 0)
            return std::nullopt;
        const qsizetype delta = placesBetween(held[0].constData(), prices[0]->constData());
        for (size_t s = 0; s < prices.size(); ++s) {
            if (prices[s]->size() != held[s].size()
                || placesBetween(held[s].constData(), prices[s]->constData()) != delta)
                return std::nullopt;
        }
        return delta;
    }
};

struct AdxAheadChains {
    std::array<AdxAhead, 4> chains;
    size_t next = 0;

    // adx over the window of m bars (the three lists of m each, m - 1 >= p).
    double adxOf(const std::array<const Series *, 3> &prices, qsizetype m, qint64 p)
    {
        AdxAhead *chain = nullptr;
        qsizetype shift = 0;
        for (AdxAhead &candidate : chains) {
            if (candidate.period != p)
                continue;
            const std::optional<qsizetype> delta = candidate.placesPast(prices);
            if (!delta)
                continue;
            for (int k = 0; k < candidate.worked; ++k) {
                if (*delta == qsizetype(k) * candidate.shift) {
                    candidate.lastAsked = k;
                    return candidate.values[size_t(k)];
                }
            }
            // The window the node asks next lies as far past this one as this one past its last.
            const qsizetype step = *delta - qsizetype(candidate.lastAsked) * candidate.shift;
            if (!chain && step >= 1 && step <= AdxAhead::maxShift) {
                chain = &candidate;
                shift = step;
            }
        }
        if (!chain) {
            chain = &chains[next];
            next = (next + 1) % chains.size();
        }
        qsizetype past = std::numeric_limits<qsizetype>::max();
        for (const Series *series : prices)
            past = std::min(past, valuesWrittenPast(*series));
        // As many of the next asks' windows as the buffers hold written, in
        // one pass over the moves of the bars they span.
        const int lanes = shift >= 1 && shift <= AdxAhead::maxShift
                              ? int(std::min<qsizetype>(kAdxLanes - 1, past / shift)) + 1
                              : 1;
        const std::array<const double *, 3> starts{prices[0]->constData(), prices[1]->constData(),
                                                   prices[2]->constData()};
        const Moves moves = chain->movesOf(starts, m + (lanes - 1) * shift);
        chain->period = p;
        chain->lastAsked = 0;
        chain->worked = lanes;
        chain->shift = lanes > 1 ? shift : 0;
        for (size_t s = 0; s < prices.size(); ++s)
            chain->held[s] = *prices[s];
        if (lanes == 1) {
            chain->values[0] = adxOfMoves(moves, m, p);
            return chain->values[0];
        }
        // Lanes past those written work the asked window out again, their values unused.
        std::array<qsizetype, kAdxLanes> offsets{};
        for (int k = 1; k < lanes; ++k)
            offsets[size_t(k)] = k * shift;
        adxLanes(moves, offsets, m, p, chain->values.data());
        return chain->values[0];
    }
};

} // namespace

namespace BlueprintIndicatorUtils {

double adxApprox(const Series &close, qint64 period)
{
    const qsizetype n = close.size();
    if (n <= 2)
        return 0.0;
    const qsizetype w = std::min<qint64>(std::max<qint64>(period, 2), n - 1);
    double total = 0.0, up = 0.0, down = 0.0;
    for (qsizetype i = n - w; i < n; ++i) {
        const double change = close.at(i) - close.at(i - 1);
        total += std::fabs(change);
        if (change > 0)
            up += change;
        else
            down += std::fabs(change);
    }
    if (total <= tiny)
        return 0.0;
    const double u = 100 * up / total;
    const double d = 100 * down / total;
    if (u + d <= tiny)
        return 0.0;
    return std::clamp(100 * std::fabs(u - d) / (u + d), 0.0, 100.0);
}

double adx(const Series &close, const Series &high, const Series &low, qint64 period)
{
    const qsizetype m = std::min({close.size(), high.size(), low.size()});
    if (m < 3)
        return 0.0;
    const qint64 p = std::clamp<qint64>(period, 2, 300);
    // There are m - 1 directional moves and true ranges, move j from bar j to j + 1.
    if (m - 1 < p)
        return adxApprox(close, p);
    // Windows of noted buffers, each as long as the others, may have theirs waiting.
    if (close.size() == m && high.size() == m && low.size() == m && valuesWrittenPast(close) >= 0
        && valuesWrittenPast(high) >= 0 && valuesWrittenPast(low) >= 0) {
        thread_local AdxAheadChains ahead;
        return ahead.adxOf({&close, &high, &low}, m, p);
    }
    // The moves are worked out in one pass over the prices before Wilder's
    // sums read them in turn; a window moved on by a few bars works out only its newest.
    return adxOfMoves(keptMoves(close.constData(), high.constData(), low.constData(), m), m, p);
}

double chop(const Series &close, const Series &high, const Series &low, qint64 period)
{
    const qsizetype n = close.size();
    if (n <= 1)
        return 50.0;
    const qsizetype w = std::clamp<qint64>(period, 2, n);
    double maxHigh = -INFINITY, minLow = INFINITY, sumTr = 0.0;
    for (qsizetype i = n - w; i < n; ++i) {
        const double h = i < high.size() ? high.at(i) : close.at(i);
        const double l = i < low.size() ? low.at(i) : close.at(i);
        const double previousClose = close.at(i > 0 ? i - 1 : 0);
        maxHigh = std::max(maxHigh, h);
        minLow = std::min(minLow, l);
        sumTr += trueRange(h, l, previousClose);
    }
    if (maxHigh - minLow <= tiny || sumTr <= tiny)
        return 100.0;
    const double g = std::log10(double(w));
    if (std::fabs(g) <= tiny)
        return 50.0;
    return std::clamp(100 * std::log10(sumTr / (maxHigh - minLow)) / g, 0.0, 100.0);
}

} // namespace BlueprintIndicatorUtils

namespace BlueprintIndicators {

constinit const BlueprintIndicatorNewest atrNewest{{BlueprintIndicatorParsedParams::Read{"period", true, 14, 300, 2}},
                                                   1,
                                                   {QLatin1StringView("value")},
                                                   1,
                                                   true,
                                                   true,
                                                   [](const Series &x, const double *params, double *values) {
                                                       values[0] = atr(x, qint64(params[0]));
                                                   }};

constinit const BlueprintIndicatorPriceNewest adxNewest{BlueprintIndicatorParsedParams::Read{"period", true, 14, 300,
                                                                                             2},
                                                        BlueprintIndicatorUtils::adx};

constinit const BlueprintIndicatorPriceNewest chopNewest{BlueprintIndicatorParsedParams::Read{"period", true, 14, 300,
                                                                                              2},
                                                         BlueprintIndicatorUtils::chop};

QCborMap evaluateAtrIndicator(const BlueprintIndicatorContext &context)
{
    return newestOutputs(atrNewest, context);
}

QCborMap evaluateAtrMedianIndicator(const BlueprintIndicatorContext &context)
{
    const Series values = wilderAtrSeries(priceSeries(context), context.intParam("atrPeriod", 14, 300, 2));
    return {{QStringLiteral("atr"), lastValue(values)},
            {QStringLiteral("median"), median(tailWindow(values, context.intParam("medianPeriod", 50, 500, 5)))}};
}

QCborMap evaluateAdxIndicator(const BlueprintIndicatorContext &context)
{
    const PriceSeries prices = priceSeries(context);
    return indicatorNumberOutput(adx(prices.close, prices.high, prices.low, context.intParam("period", 14, 300, 2)));
}

QCborMap evaluateChopIndicator(const BlueprintIndicatorContext &context)
{
    const PriceSeries prices = priceSeries(context);
    return indicatorNumberOutput(chop(prices.close, prices.high, prices.low, context.intParam("period", 14, 300, 2)));
}

QCborMap evaluateSupertrendIndicator(const BlueprintIndicatorContext &context)
{
    const Series x = context.seriesInput();
    const Series ranges = atrSeries(x, context.intParam("period", 10, 300, 2));
    const double factor = context.doubleParam("multiplier", 3.0, 20.0, 0.1);
    double upper = x.isEmpty() ? 0.0 : x.first() + ranges.first() * factor;
    double lower = x.isEmpty() ? 0.0 : x.first() - ranges.first() * factor;
    double trend = 1.0;
    Series line, trends;
    for (qsizetype i = 0; i < x.size(); ++i) {
        const double previousClose = x.at(i > 0 ? i - 1 : 0);
        double bandUp = x.at(i) + ranges.at(i) * factor;
        double bandDown = x.at(i) - ranges.at(i) * factor;
        if (previousClose <= upper)
            bandUp = std::min(bandUp, upper);
        if (previousClose >= lower)
            bandDown = std::max(bandDown, lower);
        if (x.at(i) > bandUp)
            trend = 1.0;
        else if (x.at(i) < bandDown)
            trend = -1.0;
        line.append(trend < 0 ? bandUp : bandDown);
        trends.append(trend);
        upper = bandUp;
        lower = bandDown;
    }
    context.state.insert(QStringLiteral("indicator.supertrend.trend.") + context.nodeId, lastValue(trends, 1.0));
    context.state.insert(QStringLiteral("indicator.supertrend.upper.") + context.nodeId, upper);
    context.state.insert(QStringLiteral("indicator.supertrend.lower.") + context.nodeId, lower);
    return {{QStringLiteral("value"), indicatorSeriesValue(line, lastValue(x))},
            {QStringLiteral("trend"), indicatorSeriesValue(trends, 1.0)}};
}

QCborMap evaluateParabolicSarIndicator(const BlueprintIndicatorContext &context)
{
    const QString sarKey = QStringLiteral("indicator.psar.sar.") + context.nodeId;
    const QString epKey = QStringLiteral("indicator.psar.ep.") + context.nodeId;
    const QString afKey = QStringLiteral("indicator.psar.af.") + context.nodeId;
    const QString trendKey = QStringLiteral("indicator.psar.trend.") + context.nodeId;
    context.beginBar({sarKey, epKey, afKey, trendKey});
    const double afStart = context.doubleParam("afStart", 0.02, 1.0, 0.001);
    const double afStep = context.doubleParam("afStep", 0.02, 1.0, 0.001);
    const double afMax = context.doubleParam("afMax", 0.2, 2.0, 0.01);
    const Series x = context.seriesInput();
    const double close = lastValue(x);
    const double previous = x.size() > 1 ? x.at(x.size() - 2) : close;
    qint64 trend = parseInt(context.state.value(trendKey), close >= previous ? 1 : -1);
    double ep = parseDouble(context.state.value(epKey),
                            trend < 0 ? std::min(close, previous) : std::max(close, previous));
    double sar = parseDouble(context.state.value(sarKey), previous);
    double af = parseDouble(context.state.value(afKey), afStart);
    sar = sar + (ep - sar) * af;
    if (trend < 0) {
        sar = std::max(sar, previous);
        if (close > sar) {
            trend = 1;
            sar = ep;
            ep = close;
            af = afStart;
        } else if (close < ep) {
            ep = close;
            af = std::min(af + afStep, afMax);
        }
    } else {
        sar = std::min(sar, previous);
        if (close < sar) {
            trend = -1;
            sar = ep;
            ep = close;
            af = afStart;
        } else if (close > ep) {
            ep = close;
            af = std::min(af + afStep, afMax);
        }
    }
    context.state.insert(sarKey, sar);
    context.state.insert(epKey, ep);
    context.state.insert(afKey, af);
    context.state.insert(trendKey, trend);
    return {{QStringLiteral("value"), sar}, {QStringLiteral("trend"), double(trend)}};
}

} // namespace BlueprintIndicators
