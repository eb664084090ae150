// A backtest watched by its chart, as the backtest window runs it: the
// breakout template replayed through the replay core with the chart scene
// built every bar, each progress update folded into the window's state the
// way the run driver does, and the window's controller applying the chart
// frame from that state (candles, scene filter and conversion). Beside it,
// in the same run, the baseline: the same replay over the same candles
// without a chart. Rates are bars per CPU second; at 5k and 20k bars the
// watched run should keep its rate (a bar's scene work does not grow with
// the run) and stay within a small factor of the baseline. A third row runs
// the replay as a minimised window leaves it: the scene built every bar but
// sent only whole at the end, so a chart opened later has every bar.
#include "core/i18n/translation.h"
#include "strategy/backtest/blueprint_backtest_replay.h"
#include "strategy/compiler/blueprint_compiler_service.h"
#include "strategy/editor/blueprint_controller.h"
#include "strategy/templates/blueprint_template_library.h"
#include "tests/strategy/backtest_candles.h"
#include "tests/strategy/template_replay_request.h"
#include "tests/support/task_runner.h"
#include "ui/pages/replay_window/backtest_controller.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

namespace {

constexpr int kBars = 20'000;
const QString kTemplate = QStringLiteral("tpl_breakout_trading");

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

const BacktestCandles &candles(int count)
{
    static std::map<int, BacktestCandles> cache;
    return cache.try_emplace(count, count).first->second;
}

enum class Chart { none, watched, hiddenUntilTheEnd };

// Bars per second by bar count, with the window watching, without a chart,
// and with the chart hidden until the run ends.
std::map<qint64, double> &watchedRates()
{
    static std::map<qint64, double> table;
    return table;
}
std::map<qint64, double> &hiddenRates()
{
    static std::map<qint64, double> table;
    return table;
}
std::map<qint64, double> &baselineRates()
{
    static std::map<qint64, double> table;
    return table;
}

void replay(benchmark::State &bench, Chart chart)
{
    const bool watched = chart == Chart::watched;
    const BacktestCandles &bars = candles(int(bench.range(0)));
    std::optional<BlueprintBacktestReplayRequest> compiled = templateReplayRequest(kTemplate, bars, 100);
    if (!compiled) {
        bench.SkipWithError("the template does not compile");
        return;
    }
    BlueprintBacktestReplayRequest request = *std::move(compiled);
    request.chartWatching = chart != Chart::none;

    qint64 replayed = 0;
    qint64 total = 0;
    qint64 sceneNodes = 0;
    double windowSeconds = 0;
    const double started = threadCpuSeconds();
    for (auto _ : bench) {
        // The window's state starts as the driver seeds it: the candles and settings.
        BlueprintRuntimeState windowState = BlueprintRuntimeState::fromJson(request.runtimeSeed);
        ReplayWindowArgs args;
        args.blueprintId = QStringLiteral("bench");
        args.symbol = QStringLiteral("ETHUSDT");
        BackTestController window(args);
        window.readState = [&windowState](const QString &) { return windowState; };
        BlueprintBacktestReplay::Hooks hooks;
        if (chart == Chart::hiddenUntilTheEnd)
            hooks.chartWatching = [] { return false; };
        hooks.onProgress = [&](BlueprintBacktestReplayProgress progress) -> QCoro::Task<> {
            replayed = progress.processedBars;
            BlueprintRunDriver::mergeReplayState(windowState, progress.runtimeStateDelta);
            windowState.insert(QStringLiteral("backtest.index"), progress.processedBars - 1);
            if (watched) {
                const double t0 = threadCpuSeconds();
                window.applyChartFrame();
                windowSeconds += threadCpuSeconds() - t0;
            }
            co_return;
        };
        benchmark::DoNotOptimize(
            testing_support::runTask(BlueprintBacktestReplay::run(request, hooks), std::chrono::hours(1)));
        total += replayed;
        sceneNodes = 0;
        for (const QCborValue &layer :
             windowState.value(QStringLiteral("chart.visual.scene")).toMap().value(QStringLiteral("layers")).toArray())
            sceneNodes += layer.toMap().value(QStringLiteral("nodes")).toArray().size();
    }
    const double seconds = threadCpuSeconds() - started;
    const double rate = seconds > 0 ? double(total) / seconds : 0.0;
    bench.counters["bars_replayed"] = double(replayed);
    bench.counters["bars_per_second"] = rate;
    bench.counters["scene_nodes"] = double(sceneNodes);
    bench.counters["window_share"] = seconds > 0 ? windowSeconds / seconds : 0.0;
    (chart == Chart::watched ? watchedRates()
     : chart == Chart::none  ? baselineRates()
                             : hiddenRates())[bench.range(0)] = rate;
}

void BM_BaselineReplayWithoutChart(benchmark::State &bench)
{
    replay(bench, Chart::none);
}
void BM_ReplayWatchedByChartWindow(benchmark::State &bench)
{
    replay(bench, Chart::watched);
}
void BM_ReplayWithChartWindowMinimised(benchmark::State &bench)
{
    replay(bench, Chart::hiddenUntilTheEnd);
}

BENCHMARK(BM_BaselineReplayWithoutChart)->Arg(kBars / 4)->Arg(kBars)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplayWatchedByChartWindow)->Arg(kBars / 4)->Arg(kBars)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplayWithChartWindowMinimised)->Arg(kBars / 4)->Arg(kBars)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Translation::ensureRegistered();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto &[bars, rate] : watchedRates()) {
        const double baseline = baselineRates().count(bars) ? baselineRates()[bars] : 0.0;
        const double hidden = hiddenRates().count(bars) ? hiddenRates()[bars] : 0.0;
        std::printf("%lld bars: watched %.0f bars/s, without chart %.0f bars/s, %.2fx slower watched; "
                    "minimised until the end %.0f bars/s, %.2fx slower\n",
                    static_cast<long long>(bars), rate, baseline, rate > 0 ? baseline / rate : 0.0, hidden,
                    hidden > 0 ? baseline / hidden : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
