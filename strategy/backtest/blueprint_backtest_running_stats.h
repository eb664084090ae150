#pragma once

#include "strategy/model/blueprint_runtime_state.h"

#include <QString>

#include <memory>

// The statistics the replay adds after every bar: open positions marked to
// the bar's close give the unrealised PnL, equity, peak, drawdown, margin
// balance and the liquidation flag that ends a futures replay. Numbers are
// read narrowly here: numbers and numeric text only, never booleans or lists.
namespace BlueprintBacktestRunningStats {

bool isSpotBacktestRuntime(const BlueprintRuntimeState &state);
double resolveBacktestConfiguredMargin(const BlueprintRuntimeState &state);
double resolveBacktestEquityBase(const BlueprintRuntimeState &state);
// The close at "backtest.index" from "backtest.close.<SYM>", else "backtest.series.<SYM>"; 0 without closes.
double resolveBacktestCurrentPrice(BlueprintRuntimeState &state, const QString &symbol);
double resolveBacktestSymbolUnrealizedPnl(BlueprintRuntimeState &state, const QString &symbol);
// Over every "position.<SYM>.qty" key.
double resolveBacktestAggregateUnrealizedPnl(BlueprintRuntimeState &state);
// The statistics of a run kept as numbers from bar to bar beside the stamps
// of the keys they were read from and written to: a bar reads a key again
// only when its stamp moved and writes a statistic only when its number
// changed. Stamps are never reused and copies share them, so one tracker
// gives any state (a run's, a copy, another run's) what a fresh one would.
class Tracker {
public:
    Tracker();
    ~Tracker();
    Tracker(const Tracker &) = delete;
    Tracker &operator=(const Tracker &) = delete;

    // Writes the "stats." keys of the bar and returns the equity; `liquidated`,
    // when given, gets the liquidation flag written (so it is not looked up again).
    double update(BlueprintRuntimeState &state, bool *liquidated = nullptr);

private:
    struct Kept;
    std::unique_ptr<Kept> m_kept;
};

// The same through a tracker of the calling thread.
double updateRealtimeBacktestStats(BlueprintRuntimeState &state, bool *liquidated = nullptr);

} // namespace BlueprintBacktestRunningStats
