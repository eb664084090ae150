// Cost of applying one backtest playback frame in the backtest window: the
// real controller's apply path (candle cache append, scene filter for the
// visible history, conversion, revision bumps) on a run of 100,000 bars
// with a 6,000-point strategy plot, moving two bars per frame as the 60 ms
// tick does. Beside it, in the same loop, copying the visible candles alone
// (the history the filter keeps, 720 bars): "vs_copy" should stay within
// about 3, whatever the run's length.

#include "chart/src/core/chart_candles.h"
#include "chart/src/visuals/runtime_scene_converter.h"
#include "ui/pages/replay_window/backtest_controller.h"

#include <QCborArray>
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace {

constexpr int kBars = 100'000;
constexpr int kScenePoints = 6000;

BlueprintRuntimeState runState()
{
    BlueprintRuntimeState state;
    QCborArray times, opens, highs, lows, closes;
    for (int i = 0; i < kBars; ++i) {
        const double price = 30000 + 400 * std::sin(i / 15.0);
        times.append(1'600'000'000'000 + qint64(i) * 60'000);
        opens.append(price - 2);
        highs.append(price + 10);
        lows.append(price - 10);
        closes.append(price);
    }
    state.insert(QStringLiteral("backtest.primarySymbol"), QStringLiteral("BTCUSDT"));
    state.insert(QStringLiteral("backtest.time.BTCUSDT"), times);
    state.insert(QStringLiteral("backtest.open.BTCUSDT"), opens);
    state.insert(QStringLiteral("backtest.high.BTCUSDT"), highs);
    state.insert(QStringLiteral("backtest.low.BTCUSDT"), lows);
    state.insert(QStringLiteral("backtest.close.BTCUSDT"), closes);
    state.insert(QStringLiteral("backtest.startIndex"), 0);
    QCborArray points;
    const int first = kBars - kScenePoints;
    for (int i = 0; i < kScenePoints; ++i)
        points.append(QCborMap{{QStringLiteral("anchor"), QCborMap{{QStringLiteral("type"), QStringLiteral("index")},
                                                                   {QStringLiteral("value"), first + i}}},
                               {QStringLiteral("value"), 30000.0 + i % 50}});
    const QCborMap plot{{QStringLiteral("id"), QStringLiteral("ma")},
                        {QStringLiteral("kind"), QStringLiteral("plot")},
                        {QStringLiteral("color"), QStringLiteral("#FF5714")},
                        {QStringLiteral("points"), points}};
    state.insert(QStringLiteral("chart.visual.scene"),
                 QCborMap{{QStringLiteral("version"), 1},
                          {QStringLiteral("layers"),
                           QCborArray{QCborMap{{QStringLiteral("id"), QStringLiteral("main")},
                                               {QStringLiteral("nodes"), QCborArray{plot}}}}}});
    return state;
}

void playbackFrame(benchmark::State &bench)
{
    const BlueprintRuntimeState base = runState();
    BlueprintRuntimeState current = base;
    ReplayWindowArgs args;
    args.blueprintId = QStringLiteral("bench");
    args.symbol = QStringLiteral("BTCUSDT");
    BackTestController controller(args);
    controller.readState = [&current](const QString &) { return current; };
    qint64 index = kBars - kScenePoints;
    current.insert(QStringLiteral("backtest.index"), index);
    controller.applyChartFrame(true);
    const KLineList &source = controller.chartData()->bars();
    double frameNs = 0;
    double copyNs = 0;
    for (auto _ : bench) {
        index = index + 2 < kBars ? index + 2 : kBars - kScenePoints;
        current.insert(QStringLiteral("backtest.index"), index);
        const auto t0 = std::chrono::steady_clock::now();
        controller.applyChartFrame();
        const auto t1 = std::chrono::steady_clock::now();
        KLineList visible(source.end() - std::min<qsizetype>(720, source.size()), source.end());
        benchmark::DoNotOptimize(visible.data());
        const auto t2 = std::chrono::steady_clock::now();
        frameNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        copyNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    // Where a frame's time goes: reading a new scene once (each time the
    // runtime changes it), the first frame after it (converting each item
    // once), and a later frame two bars on, which only cuts the item lists
    // and copies what it keeps.
    ReplaySceneFilter::Position position;
    position.index = index;
    position.historyBars = 720;
    position.windowIndex = index - 720;
    const QCborMap scene = base.value(QStringLiteral("chart.visual.scene")).toMap();
    ReplaySceneFilter::SceneIndex sceneIndex;
    const auto f0 = std::chrono::steady_clock::now();
    sceneIndex.reset(scene);
    const auto f1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(sceneIndex.build(position, source).scene.get());
    const auto f2 = std::chrono::steady_clock::now();
    position.index += 2;
    position.windowIndex += 2;
    const auto f3 = std::chrono::steady_clock::now();
    const SceneBuildResult built = sceneIndex.build(position, source);
    const auto f4 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(built.scene.get());
    bench.counters["index_us"] = benchmark::Counter(std::chrono::duration<double, std::micro>(f1 - f0).count());
    bench.counters["first_build_us"] = benchmark::Counter(std::chrono::duration<double, std::micro>(f2 - f1).count());
    bench.counters["build_us"] = benchmark::Counter(std::chrono::duration<double, std::micro>(f4 - f3).count());
    bench.counters["frame_us"] = benchmark::Counter(frameNs / 1000.0 / double(bench.iterations()));
    bench.counters["copy_us"] = benchmark::Counter(copyNs / 1000.0 / double(bench.iterations()));
    bench.counters["vs_copy"] = benchmark::Counter(copyNs > 0 ? frameNs / copyNs : 0.0);
    bench.counters["revision"] = benchmark::Counter(controller.playbackRevision());
}
BENCHMARK(playbackFrame)->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
