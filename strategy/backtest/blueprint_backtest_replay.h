#pragma once

#include "strategy/backtest/blueprint_backtest_replay_messages.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

class BlueprintRuntimeChartSceneBuilder;

// The replay itself, on whatever thread awaits it: one backtest tick per bar
// through a fresh runtime service with the simulated trading extension, the
// running statistics after every bar, kept results compacted and batched
// into progress messages, and a stop at the liquidation bar. Bars run in
// slices of about kSlice; the worker thread adds its event-loop turn, the
// pause gate and the stop check between two slices, and the messages;
// benchmarks call it directly.
namespace BlueprintBacktestReplay {

// How long bars run before the hooks get their turn: long enough that a bar
// costs no turn of an event loop, short enough that a pause or stop waits for
// no more than a frame.
inline constexpr std::chrono::milliseconds kSlice{15};

// A run over this many bars or more leaves enough freed memory behind to be
// worth handing back to the system when it goes (releaseFreedHeap walks the
// whole heap, about half a millisecond); what a shorter run freed is reused by
// the next one, so a short run costs the same whatever runs came before.
inline constexpr qint64 kBarsWorthReleasing = 50'000;

struct Hooks {
    // Awaited before the first bar, after each progress message and whenever
    // a slice has run its time (the worker's turn of its event loop, pause
    // gate and stop check; a throw ends the replay).
    std::function<QCoro::Task<>()> betweenSlices;
    // How long a slice runs; none: every bar is a slice of its own.
    std::chrono::steady_clock::duration slice = kSlice;
    // Called with each progress message; awaited (the worker's frame delay).
    std::function<QCoro::Task<>(BlueprintBacktestReplayProgress)> onProgress;
    // The chart half of the ticks; none: the scene builder of the chart nodes.
    std::shared_ptr<BlueprintRuntimeChartSceneBuilder> chart;
    // Whether a chart shows the run now, asked before every bar; none: the
    // request's `chartWatching` throughout. Bars run while no chart shows
    // the run build no scene; a chart shown again while bars remain has the
    // bars so far replayed once more from the seed with the scene, and gets
    // it whole. A run that ends with bars no chart saw says so in its
    // response (`sceneMissing`): the scene is built only for a chart that
    // shows it later.
    std::function<bool()> chartWatching;
    // What the receiver handed back of the messages before, taken as a
    // message's scene is read and let go of while its points are made (see
    // BlueprintRuntimeChartScene::flushHeldWrites); none: nothing is.
    std::function<QList<QList<QCborValue>>()> takeSpent;
};

// Throws std::out_of_range for a bar index outside the timeline, and what a tick throws.
QCoro::Task<BlueprintBacktestReplayResponse> run(BlueprintBacktestReplayRequest request, Hooks hooks = {});

} // namespace BlueprintBacktestReplay
