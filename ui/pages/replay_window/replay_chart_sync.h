#pragma once

#include "ui/pages/replay_window/replay_run_settings.h"
#include "ui/pages/replay_window/replay_support.h"

#include <memory>

class BlueprintController;
class LumtraChartController;
class LumtraChartStyle;

// What the backtest and debug controllers do alike to their chart and to the
// run driver: the default style, the viewport kept on the playback bar, the
// scene position of a frame, and the run settings handed over at a start.
// Widget-free.
namespace ReplayChartSync {

// The configured chart style (a plain one without configuration).
std::shared_ptr<LumtraChartStyle> defaultChartStyle();

// Scrolls so the bar at `index` is the newest of about 80 % of the viewport.
void scrollToBar(LumtraChartController &chart, const ReplayCandleCache &cache, qint64 index, bool force);

// Tells the chart the candle count changed: a new length while following
// (or a forced reset), a plain refresh otherwise. `lastLength` is the count
// the chart was last told.
void refreshViewport(LumtraChartController &chart, qint64 length, bool followLatest, bool force, qint64 &lastLength);

// The filter position of a frame at bar `index` (time `timeMs`) with the
// chart's current history (backtest or debug rule).
ReplaySceneFilter::Position scenePosition(bool backtest, qint64 index, qint64 timeMs,
                                          const LumtraChartController &chart, const ReplayCandleCache &cache);

// The run settings of the window into the run driver's execution settings:
// market type, contract mode (futures with one given), interval, capital,
// margin, leverage and fee.
void applyExecutionSettings(BlueprintController &driver, const ReplayRunSettings &settings);

} // namespace ReplayChartSync
