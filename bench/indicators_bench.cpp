// Every indicator computed over 100k candles: time per candle, and the cost
// relative to one plain pass over the candles measured in the same run.
#include "chart/src/indicators/indicator_factory.h"
#include "chart/src/indicators/indicator_math.h"
#include "chart/src/indicators/market_profile_indicator_renderer.h"
#include "chart/src/indicators/volume_profile_indicator_renderer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

constexpr qsizetype kCandles = 100'000;

// A deterministic random walk around 43,000 with hourly candles.
const KLineList &candles()
{
    static const KLineList bars = [] {
        KLineList list;
        list.reserve(kCandles);
        quint64 state = 0x9E3779B97F4A7C15ull;
        const auto next = [&state] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return double(state >> 11) / double(1ull << 53);
        };
        double price = 43'000;
        for (qsizetype i = 0; i < kCandles; ++i) {
            const double open = price;
            const double close = std::round(open * (1 + (next() - 0.5) * 0.01) * 100) / 100;
            const double high = std::max(open, close) * (1 + next() * 0.003);
            const double low = std::min(open, close) * (1 - next() * 0.003);
            list.append({open, high, low, close, 50 + next() * 1500, 1'704'067'200'000 + i * 3'600'000});
            price = close;
        }
        return list;
    }();
    return bars;
}

using Clock = std::chrono::steady_clock;

// Seconds of one plain pass over the candles (the median of several).
double plainPassSeconds()
{
    static const double seconds = [] {
        std::vector<double> runs;
        for (int run = 0; run < 21; ++run) {
            const auto start = Clock::now();
            double sum = 0;
            for (const KLineEntity &bar : candles())
                sum += bar.close + bar.volume;
            benchmark::DoNotOptimize(sum);
            runs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        std::nth_element(runs.begin(), runs.begin() + 10, runs.end());
        return runs[10];
    }();
    return seconds;
}

void report(benchmark::State &state, double seconds)
{
    const double perIteration = seconds / double(state.iterations());
    state.counters["ns_per_candle"] = perIteration / double(kCandles) * 1e9;
    state.counters["x_plain_pass"] = perIteration / plainPassSeconds();
}

// The full recomputation of one renderer's series over the whole history.
void BM_Indicator(benchmark::State &state, const QString &key)
{
    const std::shared_ptr<IndicatorRenderer> renderer = IndicatorFactory::createIndicator(key).renderer;
    const KLineList &bars = candles();
    const auto volumeProfile = std::dynamic_pointer_cast<VolumeProfileRenderer>(renderer);
    const auto marketProfile = std::dynamic_pointer_cast<MarketProfileRenderer>(renderer);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (volumeProfile) {
            benchmark::DoNotOptimize(volumeProfile->buildProfile(candleSpan(bars)));
        } else if (marketProfile) {
            benchmark::DoNotOptimize(marketProfile->buildProfile(candleSpan(bars)));
        } else {
            renderer->markDirty();
            renderer->updateData(bars);
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    report(state, seconds);
}

// A frame's cache check when nothing changed: the held list is the same.
void BM_CacheHit(benchmark::State &state)
{
    const std::shared_ptr<IndicatorRenderer> renderer = IndicatorFactory::createIndicator("MA").renderer;
    renderer->updateData(candles());
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        renderer->updateData(candles());
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    report(state, seconds);
}

// A new list object with equal candles (the owner rebuilt it): compared in
// full, no recomputation.
void BM_CacheHitOnEqualCopy(benchmark::State &state)
{
    const std::shared_ptr<IndicatorRenderer> renderer = IndicatorFactory::createIndicator("MA").renderer;
    renderer->updateData(candles());
    KLineList copy = candles();
    copy.detach();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        renderer->updateData(copy);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        copy = candles();
        copy.detach();
        state.ResumeTiming();
    }
    report(state, seconds);
}

void registerAll()
{
    for (const char *key : {"MA", "EMA", "WMA", "BOLL", "DonChian", "SuperTrend", "SAR", "VWAP", "Volume Profile",
                            "Market Profile", "VOL", "MACD", "KDJ", "RSI", "CCI", "MFI", "OBV", "ATR"}) {
        const QString name = QString::fromLatin1(key);
        benchmark::RegisterBenchmark((std::string("Indicator/") + key).c_str(), [name](benchmark::State &state) {
            BM_Indicator(state, name);
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("Cache/Hit", BM_CacheHit)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Cache/HitOnEqualCopy", BM_CacheHitOnEqualCopy)->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
