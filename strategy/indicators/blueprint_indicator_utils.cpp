#include "strategy/indicators/blueprint_indicator_utils.h"

#include "strategy/runtime/blueprint_runtime_same_bits.h"
#include "strategy/runtime/blueprint_runtime_typed_ports.h"
#include "strategy/runtime/blueprint_runtime_values.h"

#include <QCborArray>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace BlueprintIndicatorUtils {

namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// The EMA's smoothing factor.
double emaAlpha(qint64 period)
{
    return 2.0 / (double(std::max<qint64>(period, 1)) + 1.0);
}

// The window length of `period` over `length` values: 1 .. length.
qsizetype windowLength(qint64 period, qsizetype length)
{
    return qsizetype(std::clamp<qint64>(period, 1, length));
}

using View = std::span<const double>;

View view(const Series &series)
{
    return View(series.constData(), std::size_t(series.size()));
}

// The last `period` values (1 .. all of them) as a view: no copy.
View tail(View series, qint64 period)
{
    if (series.empty())
        return {};
    return series.last(std::size_t(windowLength(period, qsizetype(series.size()))));
}

// Element i is the statistic of the prefix up to i; the prefixes are views,
// so a series costs the statistic's arithmetic and nothing more.
template <class Statistic>
Series prefixSeries(const Series &series, qint64 period, Statistic statistic)
{
    const View all = view(series);
    Series result;
    result.resize(series.size());
    double *out = result.data();
    for (std::size_t i = 0; i < all.size(); ++i)
        out[i] = statistic(all.first(i + 1), period);
    return result;
}

// Scans oldest to newest, replacing the running value only on a strictly
// better element; 0 for an empty window.
template <class Better>
double extremeOf(View window, Better better)
{
    if (window.empty())
        return 0.0;
    double best = window.front();
    for (double v : window) {
        if (better(v, best))
            best = v;
    }
    return best;
}

double highestOf(View series, qint64 period)
{
    return extremeOf(tail(series, period), [](double candidate, double best) { return candidate > best; });
}

double lowestOf(View series, qint64 period)
{
    return extremeOf(tail(series, period), [](double candidate, double best) { return candidate < best; });
}

double meanOf(View window)
{
    double sum = 0.0;
    for (double v : window)
        sum += v;
    return sum / double(window.size());
}

double smaOf(View series, qint64 period)
{
    const View window = tail(series, period);
    return window.empty() ? 0.0 : meanOf(window);
}

double stddevOf(View series, qint64 period)
{
    const View window = tail(series, period);
    if (window.empty())
        return 0.0;
    const double mean = meanOf(window);
    double sum = 0.0;
    for (double v : window)
        sum += (v - mean) * (v - mean);
    return std::sqrt(sum / double(window.size()));
}

double atrOf(View series, qint64 period)
{
    const qsizetype size = qsizetype(series.size());
    if (size < 2)
        return 0.0;
    const qsizetype w = windowLength(period, size - 1);
    double sum = 0.0;
    for (qsizetype j = size - w; j < size; ++j)
        sum += std::fabs(series[j] - series[j - 1]);
    return sum / double(w);
}

double rsiOf(View series, qint64 period)
{
    const qsizetype size = qsizetype(series.size());
    if (size < 2)
        return 50.0;
    const qsizetype w = windowLength(period, size - 1);
    double gains = 0.0;
    double losses = 0.0;
    for (qsizetype j = size - w; j < size; ++j) {
        const double change = series[j] - series[j - 1];
        if (change >= 0)
            gains += change;
        else if (change < 0)
            losses += -change;
    }
    if (!(losses <= 0.0000001))
        return 100.0 - 100.0 / ((gains / double(w)) / (losses / double(w)) + 1.0);
    return 100.0;
}

double vwapApproxOf(View series, qint64 period)
{
    if (series.empty())
        return 0.0;
    const View window = series.last(std::size_t(std::min<qint64>(std::max<qint64>(period, 1), qint64(series.size()))));
    double weighted = 0.0;
    double weights = 0.0;
    for (std::size_t k = 0; k < window.size(); ++k) {
        weighted += double(k + 1) * window[k];
        weights += double(k + 1);
    }
    return weights <= 0.0000001 ? window.back() : weighted / weights;
}

} // namespace

double parseDouble(const QCborValue &value, double fallback)
{
    if (value.isDouble() || value.isInteger() || value.isString() || value.isBool())
        return BlueprintRuntimeValues::toDouble(value, fallback);
    return fallback;
}

qint64 parseInt(const QCborValue &value, qint64 fallback)
{
    return BlueprintRuntimeValues::toInt(value, fallback);
}

const Series &defaultSeries()
{
    static const Series fallback{100.0, 101.0, 102.0};
    return fallback;
}

Series parseSeries(const QCborValue &value, const QString &source, const Series &fallback)
{
    if (value.isMap()) {
        const QCborMap map = value.toMap();
        for (const QString &key : {source.trimmed().toLower(), source, QStringLiteral("close"),
                                   QStringLiteral("series"), QStringLiteral("closes")}) {
            const QCborValue candidate = map.value(key);
            if (candidate.isNull() || candidate.isUndefined())
                continue;
            const Series parsed = parseSeries(candidate, QStringLiteral("close"), {});
            return parsed.isEmpty() ? fallback : parsed;
        }
        return fallback;
    }
    if (!value.isArray())
        return fallback;
    const QCborArray array = value.toArray();
    Series series;
    series.reserve(array.size());
    for (const QCborValue &element : array) {
        const double number = parseDouble(element, nan);
        if (element.isDouble() || element.isInteger() || !std::isnan(number))
            series.append(number);
    }
    return series.isEmpty() ? fallback : series;
}

Series readStateSeries(BlueprintRuntimeState &state, const QString &key)
{
    return BlueprintRuntimeValues::stateSeries(state, key);
}

double lastValue(const Series &series, double fallback)
{
    return series.isEmpty() ? fallback : series.last();
}

Series tailWindow(const Series &series, qint64 period)
{
    if (series.isEmpty())
        return {};
    return series.last(windowLength(period, series.size()));
}

double highestValue(const Series &series, qint64 period)
{
    return highestOf(view(series), period);
}

double lowestValue(const Series &series, qint64 period)
{
    return lowestOf(view(series), period);
}

double safeDivide(double a, double b)
{
    return std::fabs(b) <= 0.0000001 ? 0.0 : a / b;
}

double meanAbsoluteDeviation(const Series &series, double mean)
{
    if (series.isEmpty())
        return 0.0;
    double sum = 0.0;
    for (double v : series)
        sum += std::fabs(v - mean);
    return sum / double(series.size());
}

double ema(const Series &series, qint64 period)
{
    return lastValue(emaSeries(series, period));
}

Series emaSeries(const Series &series, qint64 period)
{
    if (series.isEmpty())
        return {};
    const double alpha = emaAlpha(period);
    Series result;
    result.resize(series.size());
    const double *in = series.constData();
    double *out = result.data();
    out[0] = in[0];
    for (qsizetype i = 1; i < series.size(); ++i)
        out[i] = in[i] * alpha + out[i - 1] * (1.0 - alpha);
    return result;
}

namespace {

// Two EMAs over one window, such as a fast and a slow line, are asked one
// after the other on every bar. Each is a chain of dependent multiplies and
// adds, so once such a pair is seen the second is worked out in the first's
// loop, where the two chains run side by side; each keeps its own operations,
// so both values are the ones a loop of their own gives. The second's value
// waits here for its ask.
struct EmaPairing {
    // The window of an ask, held until the next ask: while it is shared no one
    // can write it in place, so its data is the one compared. Let go at the
    // next ask, so its owner writes the next bar's window in place again.
    Series window;
    qint64 windowPeriod = 0;
    // After an ask of `first` over a window comes one of `second` over it.
    qint64 first = 0;
    qint64 second = 0;
    // The value of `second` over `window`, when worked out beside `first`.
    std::optional<double> waiting;
    // Held windows in a row that no second ask followed. At the limit the pair
    // is forgotten, and a lone EMA's window is held only now and then to look
    // for a pair again, so its owner mostly writes in place.
    int unanswered = 0;
    quint32 lonelyAsks = 0;

    void noteUnanswered();
    void lookForPair(const Series &series, qint64 period);
    void notePairWith(qint64 period);
};

constexpr int kUnansweredLimit = 8;
constexpr quint32 kLonelyAsksBetweenLooks = 1024;

// A held window that no second ask followed: at the limit the pair is forgotten.
void EmaPairing::noteUnanswered()
{
    if (unanswered < kUnansweredLimit && ++unanswered == kUnansweredLimit)
        first = second = 0;
}

// A lone ask holds its window while no pair is known: at every ask until the
// limit, then now and then.
void EmaPairing::lookForPair(const Series &series, qint64 period)
{
    if (first == second && (unanswered < kUnansweredLimit || ++lonelyAsks % kLonelyAsksBetweenLooks == 0)) {
        window = series;
        windowPeriod = period;
    }
}

// An ask of `period` over the held window: the held one's period and it are a pair.
void EmaPairing::notePairWith(qint64 period)
{
    if (windowPeriod != period) {
        first = windowPeriod;
        second = period;
    }
}

// emaSeries' recurrence, keeping only the newest value.
double emaNewest(const Series &series, qint64 period)
{
    const double alpha = emaAlpha(period);
    double last = series.first();
    for (qsizetype i = 1; i < series.size(); ++i)
        last = series.at(i) * alpha + last * (1.0 - alpha);
    return last;
}

// emaNewest of two periods in one loop, the chains side by side; the
// second's value is left in `second`.
double emaPairNewest(const Series &series, double alpha, double alphaSecond, double &second)
{
    double last = series.first();
    second = last;
    for (qsizetype i = 1; i < series.size(); ++i) {
        const double x = series.at(i);
        last = x * alpha + last * (1.0 - alpha);
        second = x * alphaSecond + second * (1.0 - alphaSecond);
    }
    return last;
}

// A noted buffer, held so its address is not reused while it is known here,
// with where its written places lie. While it is held,
// a list whose data lies in it is one of its windows (no other allocation can
// be there), so a window is told by its address.
struct WrittenBuffer {
    QArrayDataPointer<double> held;
    // The addresses of the written places, [base, end).
    quintptr base = 0, end = 0;

    bool holds(const double *start, qsizetype size) const
    {
        const auto at = reinterpret_cast<quintptr>(start);
        return at >= base && at + quintptr(size) * sizeof(double) <= end && base != end;
    }
};

constexpr int kWrittenBuffers = 16;

struct WrittenBuffers {
    std::array<WrittenBuffer, kWrittenBuffers> entries;
    // Entries taken so far; the next one taken.
    int used = 0;
    int next = 0;
};

// The noted buffer `series` is a window of; null for any other list.
const WrittenBuffer *writtenBufferOf(const WrittenBuffers &noted, const Series &series)
{
    for (int i = 0; i < noted.used; ++i) {
        if (noted.entries[size_t(i)].holds(series.constData(), series.size()))
            return &noted.entries[size_t(i)];
    }
    return nullptr;
}

// Windows worked out per ask where the buffer has their values: the asked
// one and those of the bars after it. With 256-bit vectors (the same
// operations on each lane, so the same bits) twelve fill the units; with
// 128-bit ones six do.
constexpr int kMaxAhead = int(barsWorkedAhead) + 1;
constexpr int kWideAhead = kMaxAhead;
constexpr int kNarrowAhead = 6;
static_assert(kNarrowAhead <= kWideAhead);

std::atomic<bool> g_wideVectorsAllowed{true};

bool hasWideVectors()
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    static const bool wide = __builtin_cpu_supports("avx");
    return wide && g_wideVectorsAllowed.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

// The EMA of one period over the windows of the next bars of a noted buffer:
// window j is (start, length + j) while the windows grow, else (start + j, length).
struct EmaAhead {
    // The window worked out over: it holds the buffer, so no other can take
    // its address while values wait, and a window at a place of it is one of it.
    Series held;
    qint64 period = 0;
    bool grows = false;
    int count = 0;
    std::array<double, kMaxAhead> values{};

    // How many places past the held window's start `series` starts, within
    // the windows worked out (-1: anywhere else).
    qsizetype placeOf(const Series &series) const
    {
        if (count == 0)
            return -1;
        const auto start = reinterpret_cast<quintptr>(held.constData());
        const auto at = reinterpret_cast<quintptr>(series.constData());
        return at >= start && at < start + quintptr(count) * sizeof(double) ? qsizetype((at - start) / sizeof(double))
                                                                            : -1;
    }
    bool over(const WrittenBuffer &buffer) const { return count > 0 && buffer.holds(held.constData(), held.size()); }
    const double *find(const Series &series, qint64 asked) const
    {
        if (asked != period)
            return nullptr;
        const qsizetype place = placeOf(series);
        const qsizetype j = grows ? (place == 0 ? series.size() - held.size() : -1)
                                  : (series.size() == held.size() ? place : -1);
        return j >= 0 && j < count ? &values[size_t(j)] : nullptr;
    }
};

using AheadValues = std::array<std::array<double, kMaxAhead>, 2>;

// `periods` chains over each of `windows` windows of `length` values, the
// window j starting j places after `start`. Each chain keeps emaNewest's
// operations in its order, so each value is the one a loop of its own gives.
// A value's product with a period's alpha is the same in every window that
// holds it, so it is worked out once (see SlidingProducts): row p of
// `products` (`stride` apart) holds at k the product of start[k], and each
// window's step adds it to its own chain's product with the keep: the same
// operations on the same operands, so the same bits, with a multiply less a
// step. Two steps a turn of the loop, each lane's in its order (four made
// the compiler keep the chains in memory).
template <int periods, int windows>
Q_ALWAYS_INLINE void emaSlidingShared(const double *start, qsizetype length, const double *alphas,
                                      const double *products, qsizetype stride, AheadValues &out)
{
    std::array<double, periods> keep;
    std::array<std::array<double, windows>, periods> last;
    for (int p = 0; p < periods; ++p) {
        keep[size_t(p)] = 1.0 - alphas[p];
        for (int j = 0; j < windows; ++j)
            last[size_t(p)][size_t(j)] = start[j];
    }
    const auto step = [&](qsizetype i) __attribute__((always_inline))
    {
        for (int p = 0; p < periods; ++p) {
            const double *product = products + p * stride + i;
            for (int j = 0; j < windows; ++j)
                last[size_t(p)][size_t(j)] = product[j] + last[size_t(p)][size_t(j)] * keep[size_t(p)];
        }
    };
    qsizetype i = 1;
    for (; i + 1 < length; i += 2) {
        step(i);
        step(i + 1);
    }
    if (i < length)
        step(i);
    for (int p = 0; p < periods; ++p) {
        for (int j = 0; j < windows; ++j)
            out[size_t(p)][size_t(j)] = last[size_t(p)][size_t(j)];
    }
}

template <int periods>
Q_NEVER_INLINE void emaSlidingNarrow(const double *start, qsizetype length, const double *alphas,
                                     const double *products, qsizetype stride, AheadValues &out)
{
    emaSlidingShared<periods, kNarrowAhead>(start, length, alphas, products, stride, out);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Multiplies and adds only (no fused form exists in this target), lane by lane.
template <int periods>
Q_NEVER_INLINE __attribute__((target("avx"))) void emaSlidingWide(const double *start, qsizetype length,
                                                                  const double *alphas, const double *products,
                                                                  qsizetype stride, AheadValues &out)
{
    emaSlidingShared<periods, kWideAhead>(start, length, alphas, products, stride, out);
}
#else
template <int periods>
void emaSlidingWide(const double *start, qsizetype length, const double *alphas, const double *products,
                    qsizetype stride, AheadValues &out)
{
    emaSlidingShared<periods, kWideAhead>(start, length, alphas, products, stride, out);
}
#endif

// The sliding windows, as many as `windows` (kWideAhead, kNarrowAhead or 1).
template <int periods>
void emaSlidingWindows(const double *start, qsizetype length, int windows, const double *alphas, const double *products,
                       qsizetype stride, AheadValues &out)
{
    if (windows == kWideAhead)
        return emaSlidingWide<periods>(start, length, alphas, products, stride, out);
    if (windows == kNarrowAhead)
        return emaSlidingNarrow<periods>(start, length, alphas, products, stride, out);
    emaSlidingShared<periods, 1>(start, length, alphas, products, stride, out);
}

// The products of a noted buffer's values with the alphas the sliding
// windows' loops read, kept from ask to ask: the next asks' windows lie a
// few places on in the same buffer, so only the products of the places past
// those made before are made. Its places never change while it lives (held
// here), so a kept product is the one made anew.
struct SlidingProducts {
    // A window of the buffer, holding it while its products are kept.
    Series held;
    // The places whose products the rows hold, [from, to), from at index 0 of each row.
    quintptr from = 0, to = 0;
    std::array<double, 2> alphas{};
    int periods = 0;
    qsizetype stride = 0;
    std::vector<double> rows;

    // Row p (`stride` apart) holds at k the product of start[k] with alphas[p], for k < span.
    const double *over(const Series &window, qsizetype span, int count, const double *asked)
    {
        const double *start = window.constData();
        const auto at = reinterpret_cast<quintptr>(start);
        const auto end = at + quintptr(span) * sizeof(double);
        const bool kept = count == periods && at >= from && at < to && span <= stride
                          && BlueprintRuntimeValues::sameBits(alphas[0], asked[0])
                          && (count == 1 || BlueprintRuntimeValues::sameBits(alphas[1], asked[1]));
        if (!kept) {
            held = window;
            periods = count;
            std::copy(asked, asked + count, alphas.begin());
            stride = std::max(stride, span * 4);
            rows.resize(size_t(periods) * size_t(stride));
            from = to = at;
        } else if (qsizetype((end - from) / sizeof(double)) > stride) {
            // Past the rows' end: the kept products go to their front.
            const auto keptCount = qsizetype((std::min(to, end) - at) / sizeof(double));
            const auto shift = qsizetype((at - from) / sizeof(double));
            for (int p = 0; p < periods; ++p) {
                double *row = rows.data() + p * stride;
                std::copy(row + shift, row + shift + keptCount, row);
            }
            from = at;
            to = at + quintptr(keptCount) * sizeof(double);
        }
        if (end > to) {
            const double *first = reinterpret_cast<const double *>(to);
            const auto count = qsizetype((end - to) / sizeof(double));
            const auto index = qsizetype((to - from) / sizeof(double));
            for (int p = 0; p < periods; ++p) {
                const double alpha = alphas[size_t(p)];
                double *row = rows.data() + p * stride + index;
                for (qsizetype k = 0; k < count; ++k)
                    row[k] = first[k] * alpha;
            }
            to = end;
        }
        return rows.data() + (at - from) / sizeof(double);
    }
};

// The same over the windows (start, length + j): one chain each, its value
// taken at every window's end.
template <int periods>
void emaGrowingWindows(const double *start, qsizetype length, int windows, const double *alphas, AheadValues &out)
{
    std::array<double, periods> alpha;
    std::array<double, periods> keep;
    std::array<double, periods> last;
    for (int p = 0; p < periods; ++p) {
        alpha[size_t(p)] = alphas[p];
        keep[size_t(p)] = 1.0 - alphas[p];
        last[size_t(p)] = start[0];
    }
    qsizetype i = 1;
    for (; i < length; ++i) {
        for (int p = 0; p < periods; ++p)
            last[size_t(p)] = start[i] * alpha[size_t(p)] + last[size_t(p)] * keep[size_t(p)];
    }
    for (int j = 0;; ++j, ++i) {
        for (int p = 0; p < periods; ++p)
            out[size_t(p)][size_t(j)] = last[size_t(p)];
        if (j + 1 == windows)
            break;
        for (int p = 0; p < periods; ++p)
            last[size_t(p)] = start[i] * alpha[size_t(p)] + last[size_t(p)] * keep[size_t(p)];
    }
}

// The EMAs over windows of noted buffers: each ask works out its period (and
// its pair's, once a pair is seen) over the next bars' windows too, and those
// values wait for their asks.
struct EmaAheadChains {
    std::array<EmaAhead, 4> chains;
    size_t next = 0;
    // The values' products with the alphas, for the sliding windows' loops.
    SlidingProducts products;

    // The chains that answered the last two periods asked, tried first: the
    // asks of a pair come in turns, each mostly answered where it was last.
    std::array<std::pair<qint64, size_t>, 2> answered{};

    // The waiting value of the chain that answered the period last, if it has one.
    Q_ALWAYS_INLINE const double *findAnswered(const Series &series, qint64 period) const
    {
        for (const auto &[asked, at] : answered) {
            if (asked == period)
                return chains[at].find(series, period);
        }
        return nullptr;
    }
    // A waiting value of any chain, which then answers the period first.
    const double *find(const Series &series, qint64 period)
    {
        for (size_t at = 0; at < chains.size(); ++at) {
            if (const double *value = chains[at].find(series, period)) {
                if (answered[0].first != period)
                    answered[1] = answered[0];
                answered[0] = {period, at};
                return value;
            }
        }
        return nullptr;
    }
    // The chain of `period` over `buffer`, else the one whose turn it is to
    // be replaced (not `kept`).
    EmaAhead &chainFor(const WrittenBuffer &buffer, qint64 period, const EmaAhead *kept)
    {
        for (EmaAhead &chain : chains) {
            if (&chain != kept && chain.period == period && chain.over(buffer))
                return chain;
        }
        for (;;) {
            EmaAhead &chain = chains[next];
            next = (next + 1) % chains.size();
            if (&chain != kept)
                return chain;
        }
    }
    // Works out `periods` (one or two) over the window `series` and the next
    // bars' windows, as far as the buffer is written; gives the first's value.
    double work(const Series &series, const WrittenBuffer &buffer, std::span<const qint64> periods)
    {
        const double *start = series.constData();
        const qsizetype length = series.size();
        EmaAhead &firstChain = chainFor(buffer, periods[0], nullptr);
        const bool known = firstChain.period == periods[0] && firstChain.over(buffer);
        const double *before = firstChain.held.constData();
        const qsizetype beforeLength = firstChain.held.size();
        // The windows grow while each ask's window starts where its chain's
        // did and is longer.
        const bool grows = known && before == start && beforeLength < length;
        // The next bars' windows are worked out only while the asks come bar
        // after bar (each the window right past those worked out last), so an
        // EMA asked now and then works out its own window alone.
        const bool follows = known
                             && (grows ? length == beforeLength + firstChain.count
                                       : length == beforeLength && start == before + firstChain.count);
        const auto past = qsizetype((buffer.end - reinterpret_cast<quintptr>(start + length)) / sizeof(double));
        const int wide = hasWideVectors() ? kWideAhead : kNarrowAhead;
        const int windows = follows && past + 1 >= wide ? wide : 1;
        std::array<EmaAhead *, 2> targets{&firstChain, nullptr};
        if (periods.size() > 1)
            targets[1] = &chainFor(buffer, periods[1], &firstChain);
        std::array<double, 2> alphas{emaAlpha(periods[0]), periods.size() > 1 ? emaAlpha(periods[1]) : 0.0};
        AheadValues values;
        if (windows == 1) {
            if (periods.size() > 1)
                values[0][0] = emaPairNewest(series, alphas[0], alphas[1], values[1][0]);
            else
                values[0][0] = emaNewest(series, periods[0]);
        } else if (periods.size() > 1) {
            if (grows)
                emaGrowingWindows<2>(start, length, windows, alphas.data(), values);
            else
                emaSlidingWindows<2>(start, length, windows, alphas.data(),
                                     products.over(series, length + windows - 1, 2, alphas.data()), products.stride,
                                     values);
        } else if (grows) {
            emaGrowingWindows<1>(start, length, windows, alphas.data(), values);
        } else {
            emaSlidingWindows<1>(start, length, windows, alphas.data(),
                                 products.over(series, length + windows - 1, 1, alphas.data()), products.stride,
                                 values);
        }
        for (size_t p = 0; p < periods.size(); ++p) {
            EmaAhead &chain = *targets[p];
            chain.held = series;
            chain.period = periods[p];
            chain.grows = grows;
            chain.count = windows;
            chain.values = values[p];
        }
        return values[0][0];
    }
};

// lastEma over a window of a noted buffer: the pairs are seen as over any
// list, and every value is worked out with those of the next bars' windows.
double lastEmaOverWritten(EmaPairing &pairing, EmaAheadChains &ahead, const Series &series, qint64 period,
                          const WrittenBuffer &buffer)
{
    if (!pairing.window.isEmpty()) {
        const Series held = std::exchange(pairing.window, Series());
        pairing.waiting.reset();
        if (BlueprintRuntimeValues::sameData(held, series)) {
            pairing.unanswered = 0;
            pairing.notePairWith(period);
            const qint64 alone[] = {period};
            return ahead.work(series, buffer, alone);
        }
        pairing.noteUnanswered();
    }
    const bool paired = pairing.first != pairing.second && (period == pairing.first || period == pairing.second);
    if (!paired) {
        pairing.lookForPair(series, period);
        const qint64 alone[] = {period};
        return ahead.work(series, buffer, alone);
    }
    pairing.window = series;
    pairing.windowPeriod = period;
    const qint64 pair[] = {period, period == pairing.first ? pairing.second : pairing.first};
    return ahead.work(series, buffer, pair);
}

// What the EMAs keep on a thread, found once per ask.
struct EmaThreadState {
    EmaPairing pairing;
    EmaAheadChains ahead;
    WrittenBuffers written;
};

// The thread's state once made: a plain pointer needs no guard of its
// making on each read, so an ask its chains answer makes no call at all.
// This library is loaded with the program, so the initial-exec model
// reaches it without a call.
__attribute__((tls_model("initial-exec"))) constinit thread_local EmaThreadState *t_emaThreadState = nullptr;

Q_NEVER_INLINE EmaThreadState &madeEmaThreadState()
{
    thread_local EmaThreadState state;
    t_emaThreadState = &state;
    return state;
}

// Asked twice a bar by each EMA.
Q_ALWAYS_INLINE EmaThreadState &emaThreadState()
{
    if (EmaThreadState *state = t_emaThreadState) [[likely]]
        return *state;
    return madeEmaThreadState();
}

} // namespace

void allowWideVectors(bool allowed)
{
    g_wideVectorsAllowed.store(allowed, std::memory_order_relaxed);
}

bool wideVectors()
{
    return hasWideVectors();
}

int noteWrittenBuffer(const QArrayDataPointer<double> &buffer, qsizetype written, int hint)
{
    // Held buffers are told apart by their data: no two live ones share it.
    WrittenBuffers &noted = emaThreadState().written;
    if (hint < 0 || hint >= kWrittenBuffers || noted.entries[size_t(hint)].held.data() != buffer.data()) {
        hint = -1;
        for (int i = 0; i < kWrittenBuffers && hint < 0; ++i) {
            if (noted.entries[size_t(i)].held.data() == buffer.data())
                hint = i;
        }
        if (hint < 0) {
            hint = noted.next;
            noted.next = (noted.next + 1) % kWrittenBuffers;
            noted.used = std::max(noted.used, hint + 1);
            noted.entries[size_t(hint)].held = buffer;
        }
    }
    WrittenBuffer &entry = noted.entries[size_t(hint)];
    entry.base = reinterpret_cast<quintptr>(entry.held.data());
    entry.end = entry.base
                + quintptr(std::clamp<qsizetype>(written, 0, entry.held.constAllocatedCapacity())) * sizeof(double);
    return hint;
}

qsizetype valuesWrittenPast(const Series &window)
{
    const WrittenBuffer *buffer = writtenBufferOf(emaThreadState().written, window);
    if (!buffer)
        return -1;
    const auto end = reinterpret_cast<quintptr>(window.constData() + window.size());
    return qsizetype((buffer->end - end) / sizeof(double));
}

namespace {

// lastEma where the chain that answered the period last has no waiting
// value for it or the pairing holds a window: out of line, so the asks that
// chain answers (nearly every bar's) save and restore no registers.
Q_NEVER_INLINE double lastEmaBeyondAnswered(EmaThreadState &state, const Series &series, qint64 period,
                                            const double *answered)
{
    EmaPairing &pairing = state.pairing;
    EmaAheadChains &ahead = state.ahead;
    // A waiting value's chain holds its buffer: a window at one of its places is of it.
    if (const double *value = answered ? answered : ahead.find(series, period)) {
        if (!pairing.window.isEmpty() && BlueprintRuntimeValues::sameData(pairing.window, series)) {
            pairing.window = Series();
            pairing.unanswered = 0;
        }
        return *value;
    }
    if (const WrittenBuffer *buffer = writtenBufferOf(state.written, series))
        return lastEmaOverWritten(pairing, ahead, series, period, *buffer);
    if (!pairing.window.isEmpty()) {
        const Series held = std::exchange(pairing.window, Series());
        const std::optional<double> waiting = std::exchange(pairing.waiting, std::nullopt);
        if (BlueprintRuntimeValues::sameData(held, series)) {
            pairing.unanswered = 0;
            if (waiting && pairing.second == period)
                return *waiting;
            pairing.notePairWith(period);
            return emaNewest(series, period);
        }
        pairing.noteUnanswered();
    }
    const bool paired = pairing.first != pairing.second && period == pairing.first;
    if (!paired) {
        pairing.lookForPair(series, period);
        return emaNewest(series, period);
    }
    pairing.window = series;
    pairing.windowPeriod = period;
    double second = 0.0;
    const double last = emaPairNewest(series, emaAlpha(period), emaAlpha(pairing.second), second);
    pairing.waiting = second;
    return last;
}

// lastEma at the thread's first ask.
Q_NEVER_INLINE double lastEmaOnNewThread(const Series &series, qint64 period)
{
    return lastEmaBeyondAnswered(madeEmaThreadState(), series, period, nullptr);
}

} // namespace

double lastEma(const Series &series, qint64 period)
{
    if (series.isEmpty())
        return 0.0;
    EmaThreadState *state = t_emaThreadState;
    if (!state) [[unlikely]]
        return lastEmaOnNewThread(series, period);
    const double *value = state->ahead.findAnswered(series, period);
    if (value && state->pairing.window.isEmpty()) [[likely]]
        return *value;
    return lastEmaBeyondAnswered(*state, series, period, value);
}

double sma(const Series &series, qint64 period)
{
    return smaOf(view(series), period);
}

double stddev(const Series &series, qint64 period)
{
    return stddevOf(view(series), period);
}

double atr(const Series &series, qint64 period)
{
    return atrOf(view(series), period);
}

double rsi(const Series &series, qint64 period)
{
    return rsiOf(view(series), period);
}

Series smaSeries(const Series &series, qint64 period)
{
    return prefixSeries(series, period, smaOf);
}

Series rollingStddevSeries(const Series &series, qint64 period)
{
    return prefixSeries(series, period, stddevOf);
}

Series atrSeries(const Series &series, qint64 period)
{
    return prefixSeries(series, period, atrOf);
}

Series rsiSeries(const Series &series, qint64 period)
{
    return prefixSeries(series, period, rsiOf);
}

Series highestSeries(const Series &series, qint64 period)
{
    return prefixSeries(series, period, highestOf);
}

Series lowestSeries(const Series &series, qint64 period)
{
    return prefixSeries(series, period, lowestOf);
}

Series kamaSeries(const Series &series, qint64 erPeriod, qint64 fastPeriod, qint64 slowPeriod)
{
    if (series.isEmpty())
        return {};
    const qint64 e = std::max<qint64>(erPeriod, 1);
    const qint64 f = std::max<qint64>(fastPeriod, 1);
    const qint64 s = std::max<qint64>(f + 1, slowPeriod);
    const double fastSC = 2.0 / double(f + 1);
    const double slowSC = 2.0 / double(s + 1);
    Series k{series.first()};
    for (qsizetype i = 1; i < series.size(); ++i) {
        const double change = std::fabs(series.at(i) - series.at(std::max<qint64>(0, i - e)));
        double volatility = 0.0;
        for (qsizetype j = std::max<qint64>(1, i - e + 1); j <= i; ++j)
            volatility += std::fabs(series.at(j) - series.at(j - 1));
        const double er = volatility > 0.0000001 ? change / volatility : 0.0;
        const double sc = std::pow(er * (fastSC - slowSC) + slowSC, 2.0);
        k.append(k.last() + sc * (series.at(i) - k.last()));
    }
    return k;
}

double vwapApprox(const Series &series, qint64 period)
{
    return vwapApproxOf(view(series), period);
}

Series vwapApproxSeries(const Series &series, qint64 period)
{
    return prefixSeries(series, period, vwapApproxOf);
}

namespace {

using LatestValue = std::pair<QLatin1StringView, double>;

QCborMap latestMap(std::span<const LatestValue> outputs)
{
    QCborMap map;
    for (const auto &[name, number] : outputs)
        map.insert(name, indicatorLatestValue(number));
    return map;
}

// An evaluation's map of newest values, made when first read (on any thread).
class LatestOutputs final : public BlueprintRuntimeLazyValue {
public:
    static constexpr size_t maxOutputs = 4;

    LatestOutputs(std::span<const LatestValue> outputs, std::shared_ptr<std::atomic<bool>> read)
        : m_read(std::move(read))
    {
        setOutputs(outputs);
    }
    // Whether the map was made; only the holder of the last reference asks.
    bool made() const { return m_made; }
    // New values for a map never made, by the holder of the last reference.
    void setOutputs(std::span<const LatestValue> outputs)
    {
        m_count = outputs.size();
        std::copy(outputs.begin(), outputs.end(), m_outputs.begin());
    }

protected:
    QCborValue make() const override
    {
        m_read->store(true, std::memory_order_relaxed);
        m_made = true;
        return latestMap(std::span(m_outputs.data(), m_count));
    }

private:
    std::array<LatestValue, maxOutputs> m_outputs;
    size_t m_count = 0;
    std::shared_ptr<std::atomic<bool>> m_read;
    mutable bool m_made = false;
};

} // namespace

// What one node's evaluations leave for its next one: its series lists and
// its map of newest values.
struct NodeOutputs {
    std::vector<QCborArray> lists;
    QCborMap latest;
    // The names of `latest`, in its order.
    std::vector<QLatin1StringView> latestNames;
    // The names the newest values were last published under, as ports.
    std::vector<QLatin1StringView> portNames;
    std::vector<QString> ports;
    // Set when a map handed over unmade was made: a reader of the maps is
    // about (a chart), so the next evaluations make theirs at once.
    std::shared_ptr<std::atomic<bool>> read = std::make_shared<std::atomic<bool>>(false);
    // Evaluations left that make their map at once.
    int eagerLeft = 0;
    // The map last handed over unmade; written over for the next one once
    // nobody else holds it (the reader dropped it), so no bar allocates one.
    std::shared_ptr<LatestOutputs> handedOver;
};

NodeOutputsPtr makeNodeOutputs()
{
    return NodeOutputsPtr(new NodeOutputs);
}

void destroyNodeOutputs(NodeOutputs *outputs)
{
    delete outputs;
}

namespace {

thread_local NodeOutputs *currentLists = nullptr;
thread_local size_t nextList = 0;
thread_local bool currentListsRead = true;
thread_local BlueprintRuntimeTypedPorts *currentTypedOutputs = nullptr;

// Whether the outputs are named `names`, in order. An evaluator names its
// outputs with the same literals every time, so most names are the very same text.
bool namedAs(std::span<const LatestValue> outputs, const std::vector<QLatin1StringView> &names)
{
    return std::equal(outputs.begin(), outputs.end(), names.cbegin(), names.cend(),
                      [](const LatestValue &output, QLatin1StringView name) {
                          return (output.first.data() == name.data() && output.first.size() == name.size())
                                 || output.first == name;
                      });
}

// The ports of the names, kept with the node so none is made per evaluation.
const std::vector<QString> &portsOf(NodeOutputs &node, std::span<const LatestValue> outputs)
{
    if (!namedAs(outputs, node.portNames)) {
        node.portNames.clear();
        node.ports.clear();
        for (const auto &output : outputs) {
            node.portNames.push_back(output.first);
            node.ports.push_back(QString(output.first));
        }
    }
    return node.ports;
}

// The node's map of these newest values, to be made when first read.
std::shared_ptr<const BlueprintRuntimeLazyValue> handOver(NodeOutputs &node, std::span<const LatestValue> values)
{
    if (node.handedOver && node.handedOver.use_count() == 1) {
        // Whoever read it last let it go (on any thread) before this one writes it.
        std::atomic_thread_fence(std::memory_order_acquire);
        LatestOutputs *kept = node.handedOver.get();
        if (kept->made()) {
            kept->~LatestOutputs();
            new (kept) LatestOutputs(values, node.read);
        } else {
            kept->setOutputs(values);
        }
    } else {
        node.handedOver = std::make_shared<LatestOutputs>(values, node.read);
    }
    return node.handedOver;
}

// The list for the next series output of the node in scope, holding the series.
QCborArray outputList(const Series &series)
{
    if (!currentLists)
        return BlueprintRuntimeValues::toCborArray(series);
    std::vector<QCborArray> &lists = currentLists->lists;
    if (nextList >= lists.size())
        lists.resize(nextList + 1);
    QCborArray &list = lists[nextList++];
    if (list.size() != series.size()) {
        list = BlueprintRuntimeValues::toCborArray(series);
        return list;
    }
    // begin() detaches first, so a list still held elsewhere keeps its values.
    auto element = list.begin();
    for (const double number : series) {
        *element = number;
        ++element;
    }
    return list;
}

} // namespace

namespace {

// The lists of the node on this thread, kept by node id.
NodeOutputs &outputsOfNode(const QString &nodeId)
{
    thread_local std::unordered_map<QString, NodeOutputs> listsByNode;
    thread_local RecentLookups<NodeOutputs> recent;
    if (NodeOutputs *found = recent.find(nodeId))
        return *found;
    // Node-based, so the lists of a node in an outer scope stay where they are.
    if (!currentLists && listsByNode.size() >= 512) {
        listsByNode.clear();
        recent.clear();
    }
    NodeOutputs *outputs = &listsByNode[nodeId];
    recent.remember(nodeId, outputs);
    return *outputs;
}

} // namespace

OutputListScope::OutputListScope(const QString &nodeId, bool read, BlueprintRuntimeTypedPorts *typedOutputs)
    : OutputListScope(outputsOfNode(nodeId), read, typedOutputs)
{
}

OutputListScope::OutputListScope(NodeOutputs &kept, bool read, BlueprintRuntimeTypedPorts *typedOutputs)
    : m_previousLists(currentLists),
      m_previousNext(nextList),
      m_previousRead(currentListsRead),
      m_previousTypedOutputs(currentTypedOutputs)
{
    currentListsRead = read;
    currentTypedOutputs = typedOutputs;
    currentLists = &kept;
    nextList = 0;
}

OutputListScope::~OutputListScope()
{
    currentLists = static_cast<NodeOutputs *>(m_previousLists);
    nextList = m_previousNext;
    currentListsRead = m_previousRead;
    currentTypedOutputs = m_previousTypedOutputs;
}

bool OutputListScope::listsRead()
{
    return currentListsRead;
}

QCborMap indicatorSeriesValue(const Series &series, double fallback)
{
    if (!currentListsRead)
        return {{QStringLiteral("value"), lastValue(series, fallback)}};
    return {{QStringLiteral("value"), lastValue(series, fallback)}, {QStringLiteral("series"), outputList(series)}};
}

QCborMap indicatorLatestValue(double value)
{
    return {{QStringLiteral("value"), value}};
}

QCborMap indicatorLatestOutputs(std::initializer_list<std::pair<QLatin1StringView, double>> outputs)
{
    return indicatorLatestOutputs(std::span<const LatestValue>(outputs.begin(), outputs.size()));
}

QCborMap indicatorLatestOutputs(std::span<const LatestValue> values)
{
    if (!currentLists)
        return latestMap(values);
    return latestOutputsOf(*currentLists, currentTypedOutputs, values, nullptr);
}

QCborMap latestOutputsOf(NodeOutputs &node, BlueprintRuntimeTypedPorts *typedOutputs,
                         std::span<const LatestValue> values, const QString *ports)
{
    // While a reader makes the maps anyway they are made at once, in place;
    // now and then one is handed over unmade again, so the maps stay unmade
    // once nobody reads them.
    constexpr int eagerEvaluations = 1024;
    if (node.eagerLeft > 0)
        --node.eagerLeft;
    else if (node.read->exchange(false, std::memory_order_relaxed))
        node.eagerLeft = eagerEvaluations;
    if (typedOutputs && values.size() <= LatestOutputs::maxOutputs && node.eagerLeft == 0) {
        if (!ports)
            ports = portsOf(node, values).data();
        for (size_t i = 0; i < values.size(); ++i)
            typedOutputs->setNumberUnderValue(ports[i], values[i].second);
        typedOutputs->setLazyOutputs(handOver(node, values));
        return {};
    }
    // A caller that names the ports has its numbers published here also when
    // the map is made (as the readers would find them under "value").
    if (typedOutputs && ports) {
        for (size_t i = 0; i < values.size(); ++i)
            typedOutputs->setNumberUnderValue(ports[i], values[i].second);
    }
    QCborMap &kept = node.latest;
    std::vector<QLatin1StringView> &names = node.latestNames;
    if (!namedAs(values, names) || kept.size() != qsizetype(values.size())) {
        kept = latestMap(values);
        names.clear();
        for (const auto &output : values)
            names.push_back(output.first);
        return kept;
    }
    // Each inner map is written through its slot (the kept map holds the
    // names in this order), in place unless someone still holds it; a held
    // map is copied before the write (as is the outer one), so earlier
    // outputs keep their values.
    const QLatin1StringView valueKey("value");
    auto slot = kept.begin();
    for (const auto &output : values)
        (slot++).value()[valueKey] = output.second;
    return kept;
}

QCborMap indicatorNumberOutput(double number)
{
    static const QString valueKey = QStringLiteral("value");
    if (currentTypedOutputs && currentTypedOutputs->setScalarOutput(valueKey, number))
        return {};
    return {{valueKey, number}};
}

} // namespace BlueprintIndicatorUtils
