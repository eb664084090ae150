#pragma once

#include "strategy/model/blueprint_runtime_state.h"

// The state keys read or written on every tick, each made and hashed once per
// process. The places that use one share its text, so a lookup that finds
// the entry compares no characters.
namespace BlueprintRuntimeStateNames {

inline const BlueprintRuntimeStateKey contextBlueprintId{QStringLiteral("context.blueprintId")};
inline const BlueprintRuntimeStateKey contextRuntimeMode{QStringLiteral("context.runtimeMode")};
inline const BlueprintRuntimeStateKey contextMarketType{QStringLiteral("context.marketType")};
inline const BlueprintRuntimeStateKey contextContractMode{QStringLiteral("context.contractMode")};
inline const BlueprintRuntimeStateKey contextSymbol{QStringLiteral("context.symbol")};
inline const BlueprintRuntimeStateKey contextInterval{QStringLiteral("context.interval")};
inline const BlueprintRuntimeStateKey backtestInterval{QStringLiteral("backtest.interval")};
inline const BlueprintRuntimeStateKey backtestIndex{QStringLiteral("backtest.index")};
inline const BlueprintRuntimeStateKey backtestPrimarySymbol{QStringLiteral("backtest.primarySymbol")};
inline const BlueprintRuntimeStateKey backtestInitialCapital{QStringLiteral("backtest.initialCapital")};
inline const BlueprintRuntimeStateKey backtestMargin{QStringLiteral("backtest.margin")};
inline const BlueprintRuntimeStateKey backtestLeverage{QStringLiteral("backtest.leverage")};
inline const BlueprintRuntimeStateKey statsLiquidated{QStringLiteral("stats.liquidated")};
inline const BlueprintRuntimeStateKey statsMaxDrawdown{QStringLiteral("stats.maxDrawdownPct")};

} // namespace BlueprintRuntimeStateNames
