// Backtest replay throughput: each built-in template compiled and replayed in
// process through the replay core (no worker, no progress delay) over the
// same deterministic candles, in bars per second. The baseline is a
// hand-written loop over those candles with a simple moving-average cross,
// filled at the next bar's open with the backtest taker fee, so the ratio
// shows what the blueprint runtime costs per bar ("x_slower_than_loop"; run
// the loop too, it goes first). The bar count is the argument: 100k, and
// 10k to show that a bar's cost does not grow with the bars before it. Each
// template also runs with chart nodes evaluated to nothing, and the end
// prints the ratio of the two rates (the cost of building the strategy scene).
#include "tests/strategy/backtest_candles.h"
#include "strategy/backtest/blueprint_backtest_replay.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/runtime/blueprint_runtime_extensions.h"
#include "strategy/templates/blueprint_template_library.h"
#include "core/i18n/translation.h"
#include "tests/support/task_runner.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>

namespace {

constexpr int kBars = 100'000;

// Bars per second of the hand-written loop, measured first in the same run:
// every template reports how many times slower it replays.
double g_loopBarsPerSecond = 0.0;

double barsPerSecond(qint64 bars, std::chrono::steady_clock::duration elapsed)
{
    const double seconds = std::chrono::duration<double>(elapsed).count();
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
    const auto started = std::chrono::steady_clock::now();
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
    g_loopBarsPerSecond = barsPerSecond(qint64(state.iterations()) * bars.timeline.size(), std::chrono::steady_clock::now() - started);
    state.counters["bars_per_second"] =
        benchmark::Counter(double(state.iterations()) * double(bars.timeline.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HandWrittenSmaCrossLoop)->Arg(kBars)->Unit(benchmark::kMillisecond);

// Chart nodes evaluated to nothing: the replay without its scene work.
class NoChartSceneBuilder final : public BlueprintRuntimeChartSceneBuilder {
public:
    QCborMap evaluateChartNode(const BlueprintRuntimeNodeCall &) override { return {}; }
};

// Bars per second of each template over the full bar count, with and without the scene builder.
std::map<std::string, std::pair<double, double>> &rates()
{
    static std::map<std::string, std::pair<double, double>> table;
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
    request.runtimeSeed = bars.runtimeSeed();
    request.timeline = bars.timeline;
    request.replayBars = bars.timeline.size();
    request.emitProgress = true;
    request.progressChunkBars = 100;
    // A replay stops at a liquidation: only the bars it replayed count.
    qint64 replayed = 0;
    BlueprintBacktestReplay::Hooks hooks;
    if (!withScene)
        hooks.chart = std::make_shared<NoChartSceneBuilder>();
    hooks.onProgress = [&replayed](BlueprintBacktestReplayProgress progress) -> QCoro::Task<> {
        replayed = progress.processedBars;
        co_return;
    };
    qint64 total = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(testing_support::runTask(BlueprintBacktestReplay::run(request, hooks), std::chrono::hours(1)));
        total += replayed;
    }
    const double rate = barsPerSecond(total, std::chrono::steady_clock::now() - started);
    state.counters["bars_replayed"] = double(replayed);
    state.counters["bars_per_second"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    // How many times slower than the hand-written loop (0 when the loop did not run).
    state.counters["x_slower_than_loop"] = rate > 0 && g_loopBarsPerSecond > 0 ? g_loopBarsPerSecond / rate : 0.0;
    if (state.range(0) == kBars) {
        auto &[scene, bare] = rates()[templateId.toStdString()];
        (withScene ? scene : bare) = rate;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Translation::ensureRegistered();
    for (const BlueprintTemplate &builtIn : BlueprintTemplateLibrary::builtIns()) {
        const std::string name = "BM_Replay/" + builtIn.id.toStdString();
        // A tenth of the bars too: equal bar rates show a bar's cost does not grow with the history.
        benchmark::RegisterBenchmark(name.c_str(), BM_ReplayTemplate, builtIn.id, true)
            ->Arg(kBars / 10)
            ->Arg(kBars)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        const std::string bare = "BM_ReplayNoScene/" + builtIn.id.toStdString();
        benchmark::RegisterBenchmark(bare.c_str(), BM_ReplayTemplate, builtIn.id, false)
            ->Arg(kBars)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The scene work's cost: no-scene rate over scene rate.
    for (const auto &[id, pair] : rates()) {
        if (pair.first > 0 && pair.second > 0)
            std::printf("%s: %.0f bars/s with scene, %.0f without, ratio %.2f\n", id.c_str(), pair.first, pair.second,
                        pair.second / pair.first);
    }
    benchmark::Shutdown();
    return 0;
}
