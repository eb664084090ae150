#pragma once

#include "strategy/model/blueprint_runtime_state.h"

#include <QString>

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
// Writes the "stats." keys of the bar and returns the equity; `liquidated`,
// when given, gets the liquidation flag written (so it is not looked up again).
double updateRealtimeBacktestStats(BlueprintRuntimeState &state, bool *liquidated = nullptr);

} // namespace BlueprintBacktestRunningStats
