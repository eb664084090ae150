// One bar's reads and writes of the runtime state, by text keys (hashed on
// every call) and by keys made once, over a state as large as a running
// template's; the prepared run reports its cost against the text run
// measured in the same process.
#include "strategy/model/blueprint_runtime_state.h"

#include <benchmark/benchmark.h>

#include <QCborArray>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The keys a bar touches: per-node keys, context, backtest and stats keys.
const QStringList &hotTexts()
{
    static const QStringList texts = [] {
        QStringList list;
        for (const char *node :
             {"cross_fast_slow", "cross_slow_fast", "edge_long", "edge_short", "edge_exit_long", "edge_exit_short"})
            list << QStringLiteral("logic.cross.prevA.") + QLatin1String(node)
                 << QStringLiteral("logic.cross.prevB.") + QLatin1String(node);
        for (const char *key : {"context.blueprintId", "context.runtimeMode", "context.marketType", "context.symbol",
                                "backtest.interval", "backtest.index", "stats.realizedPnl", "stats.unrealizedPnl",
                                "stats.equity", "stats.equityPeak", "stats.maxDrawdownPct", "stats.marginBalance",
                                "position.BTCUSDT.qty", "position.BTCUSDT.avgPrice", "var.exitLong", "var.exitShort"})
            list << QLatin1String(key);
        return list;
    }();
    return texts;
}

// A state holding the hot keys among as many others as a template's run.
BlueprintRuntimeState filledState()
{
    BlueprintRuntimeState state;
    for (int i = 0; i < 120; ++i)
        state.insert(QStringLiteral("node.output.") + QString::number(i), QCborArray{i, i + 1});
    for (const QString &text : hotTexts())
        state.insert(text, 1.0);
    return state;
}

constexpr int kBars = 1000;

template <class Keys>
double runBars(const Keys &keys)
{
    BlueprintRuntimeState state = filledState();
    const auto start = Clock::now();
    double sum = 0;
    for (int bar = 0; bar < kBars; ++bar) {
        for (const auto &key : keys)
            sum += state.exchange(key, double(bar)).toDouble();
        for (const auto &key : keys)
            sum += state.value(key).toDouble();
    }
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds of the bars by text keys (the median of several).
double textSeconds()
{
    static const double seconds = [] {
        const QStringList texts = hotTexts();
        std::vector<double> runs;
        for (int run = 0; run < 21; ++run)
            runs.push_back(runBars(texts));
        std::nth_element(runs.begin(), runs.begin() + 10, runs.end());
        return runs[10];
    }();
    return seconds;
}

template <class Keys>
void measure(benchmark::State &state, const Keys &keys)
{
    double seconds = 0;
    for (auto _ : state)
        seconds += runBars(keys);
    const double perIteration = seconds / double(state.iterations());
    state.counters["ns_per_lookup"] = perIteration / double(kBars * keys.size() * 2) * 1e9;
    state.counters["x_text_keys"] = perIteration / textSeconds();
}

void BM_TextKeys(benchmark::State &state)
{
    measure(state, hotTexts());
}

void BM_PreparedKeys(benchmark::State &state)
{
    std::vector<BlueprintRuntimeStateKey> keys;
    for (const QString &text : hotTexts())
        keys.emplace_back(QString(text.constData(), text.size())); // made apart from the stored keys
    measure(state, keys);
}

// The usual case: the key that looks the entry up is the one that added it.
void BM_PreparedKeysThatAddedTheEntries(benchmark::State &state)
{
    std::vector<BlueprintRuntimeStateKey> keys(hotTexts().cbegin(), hotTexts().cend());
    measure(state, keys);
}

BENCHMARK(BM_TextKeys)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreparedKeys)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreparedKeysThatAddedTheEntries)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
