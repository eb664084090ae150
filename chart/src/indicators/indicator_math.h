#pragma once

#include "chart/src/indicators/indicator_renderer.h"
#include "chart/src/indicators/price_source.h"

#include <span>

using CandleSpan = std::span<const KLineEntity>;

inline CandleSpan candleSpan(const KLineList &bars)
{
    return CandleSpan(bars.constData(), size_t(bars.size()));
}

struct BandSeries {
    IndicatorSeries lower;
    IndicatorSeries middle;
    IndicatorSeries upper;
};

struct SuperTrendSeries {
    QList<bool> trend; // true: up
    IndicatorSeries values;
};

// Where a sequential series stood after bar `after` (-1: nowhere), so that a
// live tick continues it from there with the arithmetic of a whole run and
// gets bit for bit the values a whole run gives.
struct SarRun {
    qsizetype after = -1;
    bool rising = true;
    double sar = 0;
    double extreme = 0;
    double factor = 0;
};

struct SuperTrendRun {
    qsizetype after = -1;
    double atr = 0;
    double upper = 0;
    double lower = 0;
};

struct ObvRun {
    qsizetype after = -1;
    double total = 0;
    double maSum = 0;
    int emaSeen = 0;
    double emaSum = 0;
    double ema = 0;
};

struct ObvSeriesSet {
    IndicatorSeries obv;
    IndicatorSeries ma;
    IndicatorSeries ema;
};

struct MacdSeries {
    IndicatorSeries dif;
    IndicatorSeries dea;
    IndicatorSeries macd;
};

// The EMA of seededEma fed one present value at a time: none until period
// values came, then their mean, then value x k + previous x (1 - k).
// Period 1 passes values through. A copy carries on where it stood.
class SeededEma {
public:
    explicit SeededEma(int period);

    std::optional<double> next(double value);

private:
    int m_period;
    double m_k;
    double m_sum = 0;
    int m_seen = 0;
    double m_previous = 0;
};

// Where MACD's three averages stood after bar `after` (-1: before any).
struct MacdRun {
    qsizetype after = -1;
    SeededEma fast{1};
    SeededEma slow{1};
    SeededEma signal{1};
};

// The runs after the last bar but one and after the last bar: a tick of the
// last bar continues from the first, a new bar from the second.
struct MacdRuns {
    MacdRun beforeLast;
    MacdRun last;
};

struct KdjSeries {
    IndicatorSeries k;
    IndicatorSeries d;
    IndicatorSeries j;
};

// The indicator series over a candle list, oldest first; every result has one
// entry per candle. Running sums are added and subtracted bar by bar. The
// forms with `into` write every entry of the given series, reusing their
// storage, for a cache recomputed over a long history.
class IndicatorMath {
public:
    // Simple average with a growing window at the start (bar 0 = its price).
    static IndicatorSeries movingAverage(CandleSpan bars, int period, PriceSource source);
    static void movingAverage(CandleSpan bars, int period, PriceSource source, IndicatorSeries &into);
    // price x k + previous x (1 - k), k = 2 / (period + 1); bar 0 = its price.
    static IndicatorSeries exponentialAverage(CandleSpan bars, int period, PriceSource source);
    static void exponentialAverage(CandleSpan bars, int period, PriceSource source, IndicatorSeries &into);
    // The same two continued from bar `first` on over a list whose earlier
    // bars are those the series were computed over, with the same steps as
    // a whole computation, so the values are bit for bit its own. The simple
    // average keeps its running sum after each bar in `sums`; without the
    // state a bar before `first` left, the whole list is computed.
    static void movingAverageFrom(CandleSpan bars, int period, PriceSource source, IndicatorSeries &into,
                                  QList<double> &sums, qsizetype first);
    static void exponentialAverageFrom(CandleSpan bars, int period, PriceSource source, IndicatorSeries &into,
                                       qsizetype first);
    // Linear weights 1 (oldest) .. window size (newest), growing window.
    static IndicatorSeries weightedAverage(CandleSpan bars, int period, PriceSource source);
    static void weightedAverage(CandleSpan bars, int period, PriceSource source, IndicatorSeries &into);
    // Simple average of the volume over full windows only.
    static IndicatorSeries volumeAverage(CandleSpan bars, int period);
    // Average of the present entries of a series over full windows.
    static IndicatorSeries seriesAverage(const IndicatorSeries &values, int period);
    // EMA of the present entries seeded with the mean of the first period of
    // them; absent entries stay absent. Period 1 copies; below 1 gives none.
    static IndicatorSeries seededEma(const IndicatorSeries &values, int period);

    // Close average +- multiplier x population deviation, growing window.
    static BandSeries bollinger(CandleSpan bars, int period, double multiplier);
    static void bollinger(CandleSpan bars, int period, double multiplier, BandSeries &into);
    static IndicatorSeries highestHigh(CandleSpan bars, int period);
    static void highestHigh(CandleSpan bars, int period, IndicatorSeries &into);
    static IndicatorSeries lowestLow(CandleSpan bars, int period);
    static void lowestLow(CandleSpan bars, int period, IndicatorSeries &into);

    static double trueRange(CandleSpan bars, qsizetype i);
    // Running mean of the true ranges up to period, then Wilder smoothing.
    static IndicatorSeries runningAtr(CandleSpan bars, int period);
    // Absent before period - 1; seeded with the mean of the first period true
    // ranges, then Wilder smoothing.
    static IndicatorSeries wilderAtr(CandleSpan bars, int period);
    static SuperTrendSeries superTrend(CandleSpan bars, int period, double multiplier);
    static IndicatorSeries parabolicSar(CandleSpan bars, double step, double maxStep);
    // Rolling volume-weighted typical price.
    static IndicatorSeries vwap(CandleSpan bars, int period);

    static MacdSeries macd(CandleSpan bars, int shortPeriod, int longPeriod, int signalPeriod, PriceSource source);
    static void macd(CandleSpan bars, int shortPeriod, int longPeriod, int signalPeriod, PriceSource source,
                     MacdSeries &into);
    // The same continued over bars [from, n) with the entries before `from`
    // kept, from `run`, the state after bar from - 1, with the arithmetic of
    // a whole computation, so the values are bit for bit its own; a run that
    // does not end there starts the series over.
    static MacdRuns continueMacd(CandleSpan bars, int shortPeriod, int longPeriod, int signalPeriod, PriceSource source,
                                 qsizetype from, const MacdRun &run, MacdSeries &into);
    static KdjSeries kdj(CandleSpan bars, int period, int ma1, int ma2);
    static void kdj(CandleSpan bars, int period, int ma1, int ma2, KdjSeries &into);
    static IndicatorSeries rsi(CandleSpan bars, int period);
    static void rsi(CandleSpan bars, int period, IndicatorSeries &into);
    // One line per period, computed together.
    static void rsi(CandleSpan bars, const QList<int> &periods, QList<IndicatorSeries> &into);
    static IndicatorSeries mfi(CandleSpan bars, int period);
    static void mfi(CandleSpan bars, int period, IndicatorSeries &into);
    // One line per period, from money flows computed once.
    static void mfi(CandleSpan bars, const QList<int> &periods, QList<IndicatorSeries> &into);
    static IndicatorSeries cci(CandleSpan bars, int period);
    static IndicatorSeries onBalanceVolume(CandleSpan bars);

    // The three sequential series continued over bars [from, n): the entries
    // before `from` are kept and `run` is the state after bar from - 1; a run
    // that does not end there starts the series over. Each returns the state
    // after bar n - 2, from which the next tick of the last bar continues.
    static SarRun continueParabolicSar(CandleSpan bars, double step, double maxStep, qsizetype from, SarRun run,
                                       IndicatorSeries &series);
    static SuperTrendRun continueSuperTrend(CandleSpan bars, int period, double multiplier, qsizetype from,
                                            SuperTrendRun run, SuperTrendSeries &series);
    // OBV with seriesAverage (maPeriod) and seededEma (emaPeriod) of it.
    static ObvRun continueObv(CandleSpan bars, int maPeriod, int emaPeriod, qsizetype from, ObvRun run,
                              ObvSeriesSet &series);

    // (max, min) of the present entries of [start, start + count) of the
    // given series, or none.
    static std::optional<ChartBounds> rangeOf(std::initializer_list<const IndicatorSeries *> series, qint64 start,
                                              qint64 count);
};
