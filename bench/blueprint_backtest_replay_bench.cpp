// Backtest replay throughput: each built-in template compiled and replayed in
// process through the replay core (no worker, no progress delay) over the
// same deterministic candles, in bars per second, once with a chart watching
// (the scene built every bar) and once without (chartWatching false, the
// backtest's path when no chart shows it). Two hand-written loops go first
// as baselines: a simple moving-average cross, and the trend template's rule
// (EMA21 and EMA55 over the same 240-bar windows as the template's candle
// node, evaluated every bar, entries and exits on 15-minute closes, filled at
// the next bar's open with the template's fee), so "x_slower_than_loop" shows
// what the blueprint runtime costs per bar. The bar count is the argument:
// 10k and 100k (and 1M with OMBRIX_BENCH_LONG=1) to show whether a bar's cost
// grows with the bars before it. The end prints each template's rates.
#include "core/i18n/translation.h"
#include "strategy/backtest/blueprint_backtest_replay.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/strategy/backtest_candles.h"
#include "tests/support/task_runner.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

namespace {

constexpr int kBars = 100'000;

// Bars per second of the hand-written loop, measured first in the same run:
// every template reports how many times slower it replays.
double g_loopBarsPerSecond = 0.0;

// This thread's CPU time: the rates are per core, whatever else the machine runs.
double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double barsPerSecond(qint64 bars, double startedCpuSeconds)
{
    const double seconds = threadCpuSeconds() - startedCpuSeconds;
    return seconds > 0 ? double(bars) / seconds : 0.0;
}

const BacktestCandles &candles(int count)
{
    static std::map<int, BacktestCandles> cache;
    return cache.try_emplace(count, count).first->second;
}

void BM_HandWrittenSmaCrossLoop(benchmark::State &state)
{
    const BacktestCandles &bars = candles(int(state.range(0)));
    constexpr int fast = 5, slow = 20;
    constexpr double feeRate = 2.0 / 10000;
    const double started = threadCpuSeconds();
    for (auto _ : state) {
        double fastSum = 0, slowSum = 0, position = 0, cash = 10000, fees = 0;
        int lastSignal = 0;
        const qsizetype count = bars.closes.size();
        for (qsizetype i = 0; i < count; ++i) {
            const double close = bars.closes.at(i).toDouble();
            fastSum += close;
            slowSum += close;
            if (i >= fast)
                fastSum -= bars.closes.at(i - fast).toDouble();
            if (i >= slow)
                slowSum -= bars.closes.at(i - slow).toDouble();
            if (i + 1 < slow || i + 1 >= count)
                continue;
            const int signal = fastSum / fast > slowSum / slow ? 1 : -1;
            if (signal == lastSignal)
                continue;
            lastSignal = signal;
            const double fill = bars.opens.at(i + 1).toDouble();
            const double qty = signal - position;
            const double fee = std::abs(qty) * fill * feeRate;
            cash -= qty * fill + fee;
            fees += fee;
            position = signal;
        }
        benchmark::DoNotOptimize(cash + fees + position);
    }
    g_loopBarsPerSecond = barsPerSecond(qint64(state.iterations()) * bars.timeline.size(), started);
    state.counters["bars_per_second"] = benchmark::Counter(double(state.iterations()) * double(bars.timeline.size()),
                                                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HandWrittenSmaCrossLoop)->Arg(kBars)->Unit(benchmark::kMillisecond);

// The trend template's rule written by hand over flat arrays: the EMAs over
// each bar's 240-bar window exactly as the indicator defines them (seeded
// with the window's first close), the reclaim/breakdown crosses, the entry
// and exit conditions and their edges on 15-minute closes, a 4-hour re-entry
// cooldown and an 8-hour minimum hold; market orders of 200 filled at the
// next bar's open with a 5 bps fee. No chart work.
double g_trendLoopBarsPerSecond = 0.0;

double windowedEma(const std::vector<double> &closes, qsizetype first, qsizetype last, int period)
{
    const double alpha = 2.0 / (double(period) + 1.0);
    double ema = closes[first];
    for (qsizetype i = first + 1; i <= last; ++i)
        ema = closes[i] * alpha + ema * (1.0 - alpha);
    return ema;
}

void BM_HandWrittenTrendLoop(benchmark::State &state)
{
    const BacktestCandles &bars = candles(int(state.range(0)));
    std::vector<double> opens, closes;
    std::vector<qint64> times;
    for (qsizetype i = 0; i < bars.closes.size(); ++i) {
        opens.push_back(bars.opens.at(i).toDouble());
        closes.push_back(bars.closes.at(i).toDouble());
        times.push_back(bars.times.at(i).toInteger());
    }
    constexpr qsizetype window = 240;
    constexpr qint64 barCloseMs = 15 * 60'000, cooldownMs = 4 * 3'600'000, minHoldMs = 8 * 3'600'000;
    constexpr double feeRate = 5.0 / 10000, amount = 200.0;
    qint64 orders = 0;
    const double started = threadCpuSeconds();
    for (auto _ : state) {
        double qty = 0, cash = 0, fees = 0, prevClose = 0, prevFast = 0;
        qint64 openTime = 0, lastExitTime = 0, lastBucket = -1;
        bool edgeLongEntry = false, edgeShortEntry = false, edgeLongExit = false, edgeShortExit = false;
        orders = 0;
        const qsizetype count = qsizetype(closes.size());
        for (qsizetype i = 0; i < count; ++i) {
            const qsizetype first = std::max<qsizetype>(0, i - window + 1);
            const double fast = windowedEma(closes, first, i, 21);
            const double slow = windowedEma(closes, first, i, 55);
            const double close = closes[i];
            const qint64 time = times[i];
            const bool reclaim = i > 0 && prevClose <= prevFast && close > fast;
            const bool breakdown = i > 0 && prevClose >= prevFast && close < fast;
            prevClose = close;
            prevFast = fast;
            const bool flat = std::abs(qty) <= 1e-7;
            const bool cooled = lastExitTime <= 0 || time - lastExitTime >= cooldownMs;
            const bool longEntry = flat && fast > slow && close > fast && reclaim && cooled;
            const bool shortEntry = flat && fast < slow && close < fast && breakdown && cooled;
            const bool longExit = qty > 0 && time - openTime >= minHoldMs && fast < slow && close < slow;
            const bool shortExit = qty < 0 && time - openTime >= minHoldMs && fast > slow && close > slow;
            if (longExit || shortExit)
                lastExitTime = time;
            // The bar-close event fires on the first bar of each new 15-minute bucket.
            const qint64 bucket = time / barCloseMs;
            const bool barClosed = bucket != lastBucket;
            lastBucket = bucket;
            if (!barClosed || i + 1 >= count)
                continue;
            const double fill = opens[i + 1];
            const auto fire = [](bool &previous, bool condition) {
                const bool fired = !previous && condition;
                previous = condition;
                return fired;
            };
            const bool enterLong = fire(edgeLongEntry, longEntry), enterShort = fire(edgeShortEntry, shortEntry);
            const bool exitLong = fire(edgeLongExit, longExit), exitShort = fire(edgeShortExit, shortExit);
            if (enterLong || enterShort) {
                const double size = amount / fill;
                qty = enterLong ? size : -size;
                cash -= qty * fill;
                fees += amount * feeRate;
                openTime = times[i + 1];
                ++orders;
            } else if (exitLong || exitShort) {
                cash += qty * fill;
                fees += std::abs(qty) * fill * feeRate;
                qty = 0;
                ++orders;
            }
        }
        benchmark::DoNotOptimize(cash - fees + qty);
    }
    g_trendLoopBarsPerSecond = barsPerSecond(qint64(state.iterations()) * bars.timeline.size(), started);
    state.counters["orders"] = double(orders);
    state.counters["bars_per_second"] = benchmark::Counter(double(state.iterations()) * double(bars.timeline.size()),
                                                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HandWrittenTrendLoop)->Arg(kBars)->Unit(benchmark::kMillisecond);

// Bars per second of each template by bar count, with and without a chart watching.
struct Rates {
    std::map<qint64, double> withChart, withoutChart;
    qint64 orders = 0;
};
std::map<std::string, Rates> &rates()
{
    static std::map<std::string, Rates> table;
    return table;
}

void BM_ReplayTemplate(benchmark::State &state, const QString &templateId, bool withScene)
{
    const BacktestCandles &bars = candles(int(state.range(0)));
    const std::optional<BlueprintTemplate> builtIn = BlueprintTemplateLibrary::builtIn(templateId);
    const BlueprintCompileResult compiled = BlueprintCompilerService().compile(builtIn->build());
    if (!compiled.ok) {
        state.SkipWithError("the template does not compile");
        return;
    }
    BlueprintBacktestReplayRequest request;
    request.compiled = *compiled.compiled;
    // A capital none of the templates loses over a million bars of these
    // candles: every run replays all its bars, so the rates of the three bar
    // counts compare the same work (a liquidation would end a run early).
    request.runtimeSeed = bars.runtimeSeed();
    request.runtimeSeed.insert(QStringLiteral("backtest.initialCapital"), 1e8);
    request.timeline = bars.timeline;
    request.replayBars = bars.timeline.size();
    request.emitProgress = true;
    request.progressChunkBars = 100;
    request.chartWatching = withScene;
    // A replay stops at a liquidation: only the bars it replayed count.
    qint64 replayed = 0, orders = 0;
    BlueprintBacktestReplay::Hooks hooks;
    hooks.onProgress = [&replayed, &orders](BlueprintBacktestReplayProgress progress) -> QCoro::Task<> {
        replayed = progress.processedBars;
        for (const BlueprintRuntimeExecuteResult &result : progress.results)
            orders += result.orderIntents.size();
        co_return;
    };
    qint64 total = 0;
    const double started = threadCpuSeconds();
    for (auto _ : state) {
        orders = 0;
        benchmark::DoNotOptimize(
            testing_support::runTask(BlueprintBacktestReplay::run(request, hooks), std::chrono::hours(1)));
        total += replayed;
    }
    const double rate = barsPerSecond(total, started);
    state.counters["bars_replayed"] = double(replayed);
    state.counters["orders"] = double(orders);
    state.counters["bars_per_second"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    // How many times slower than the hand-written loop of the same rule (the
    // trend template) or the moving-average loop (0 when the loop did not run).
    const double loop = templateId == u"tpl_simple_trend_trading" ? g_trendLoopBarsPerSecond : g_loopBarsPerSecond;
    state.counters["x_slower_than_loop"] = rate > 0 && loop > 0 ? loop / rate : 0.0;
    Rates &row = rates()[templateId.toStdString()];
    (withScene ? row.withChart : row.withoutChart)[state.range(0)] = rate;
    if (state.range(0) == kBars && !withScene)
        row.orders = orders;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Translation::ensureRegistered();
    const bool long_ = qEnvironmentVariableIntValue("OMBRIX_BENCH_LONG") == 1;
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        // A tenth of the bars too: equal bar rates show a bar's cost does not grow with the history.
        for (const bool chart : {false, true}) {
            const std::string name = (chart ? "BM_ReplayChartWatching/" : "BM_ReplayNoChart/")
                                     + builtIn.id.toStdString();
            auto *bench = benchmark::RegisterBenchmark(name.c_str(), BM_ReplayTemplate, builtIn.id, chart)
                              ->Arg(kBars / 10)
                              ->Arg(kBars)
                              ->Iterations(1)
                              ->Unit(benchmark::kMillisecond);
            if (long_ && !chart)
                bench->Arg(kBars * 10);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("loops: moving-average cross %.0f bars/s, trend rule %.0f bars/s\n", g_loopBarsPerSecond,
                g_trendLoopBarsPerSecond);
    for (const auto &[id, row] : rates()) {
        std::printf("%s (%lld orders without chart):", id.c_str(), static_cast<long long>(row.orders));
        for (const auto &[bars, rate] : row.withoutChart)
            std::printf(" %lld bars %.0f/s", static_cast<long long>(bars), rate);
        std::printf(" | chart watching:");
        for (const auto &[bars, rate] : row.withChart)
            std::printf(" %lld bars %.0f/s", static_cast<long long>(bars), rate);
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
