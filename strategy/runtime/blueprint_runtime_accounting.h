#pragma once

#include "strategy/model/blueprint_runtime_state.h"

#include <QCborValue>
#include <QString>

#include <optional>

// The simulated account of paper and backtest runs, kept in the runtime
// state: one position per symbol ("position.<SYM>.qty" signed on futures,
// holdings on spot, ".avgPrice", ".openTimeMs"), the spot cash under both
// "balance.usdt" and "balance.USDT", and the realised "stats." figures. A
// quantity whose absolute value is not above kFlatQty counts as flat.
namespace BlueprintRuntimeAccounting {

inline constexpr double kFlatQty = 1e-7;

// "position.<symbol>.<field>".
QString positionKey(const QString &symbol, const char *field);

// The state keys of one symbol's position, hashed once: a fill reads and
// writes each of them several times.
struct PositionKeys {
    BlueprintRuntimeStateKey qty;
    BlueprintRuntimeStateKey avgPrice;
    BlueprintRuntimeStateKey openTimeMs;
};
// Made on a symbol's first use in this thread; a run trades few symbols.
PositionKeys positionKeys(const QString &symbol);

// "context.marketType" trimmed and lower-cased is "spot".
bool isSpotRuntimeMarket(const BlueprintRuntimeState &state);
// The answer for a market type as ticks write it ("spot", "futures"), read
// without building a text; none for any other value.
std::optional<bool> isSpotMarketAsWritten(const QCborValue &type);
// "backtest.leverage" (default 10) clamped to 1..125.
double resolveBacktestFuturesLeverage(const BlueprintRuntimeState &state);
// "context.leverage", else "risk.leverage" (default 1), clamped to 1..125.
double resolveRuntimeFuturesLeverage(const BlueprintRuntimeState &state);
// "backtest.margin" (default the initial capital, default 10000) clamped to
// 10..1e9, divided by the backtest leverage.
double resolveBacktestConfiguredMargin(const BlueprintRuntimeState &state);
// The equity before any result: the futures backtest margin, else the
// initial capital, the stored base, the cash, else 10000.
double resolveEquityBase(const BlueprintRuntimeState &state);

// Seeds both cash keys of a spot backtest from "backtest.initialCapital"
// (default 10000) when neither exists.
void ensureBacktestSpotCashState(BlueprintRuntimeState &state);
// Seeds both cash keys of a spot paper run with 10000 when neither exists,
// the equity base the paper statistics assume.
void ensurePaperSpotCashState(BlueprintRuntimeState &state);
double resolveSpotCashBalance(BlueprintRuntimeState &state);
void writeSpotCashBalance(BlueprintRuntimeState &state, double value);

// Books a fill into the symbol's position (spot: holdings and cash) and
// returns its gross realised PnL. Any side other than "BUY" sells.
double applyFillToPosition(bool spot, qint64 executionMs, BlueprintRuntimeState &state, const QString &side,
                           const QString &symbol, double fee, double fillPrice, double fillQty);
// Realised PnL, fees, equity, peak, drawdown and the win/loss count of the
// trade a fill ends (flattened or reversed).
void accumulatePerformanceStats(qint64 executionMs, BlueprintRuntimeState &state, const QString &symbol, double fee,
                                double netPnl, double qtyAfter, double qtyBefore);

} // namespace BlueprintRuntimeAccounting
