#pragma once

#include "strategy/model/blueprint_runtime_market_snapshot.h"
#include "strategy/model/blueprint_runtime_records.h"
#include "strategy/model/blueprint_runtime_state.h"

#include <QCborMap>
#include <QList>
#include <QString>

// The simulated matcher of paper and backtest ticks. It keeps no order book:
// each intent fills, or not, in its own tick against the next bar's open
// (backtest) or the last price with slippage (paper), and every fill is
// booked into the simulated account (BlueprintRuntimeAccounting).
namespace BlueprintRuntimeMatching {

// {"slippageBps", "makerFeeBps", "takerFeeBps"} from the metadata's
// "execution" map; "feeBps" stands in for both fees; backtests default to
// 3/1/2, other modes to 5/2/4; clamped to 150, 80 and 120.
QCborMap resolveExecutionConfig(const QCborMap &metadata, const QString &mode);
// "limit" when the text (trimmed, any case) is "limit", else "market".
QString normalizeCloseOrderType(const QCborValue &value);
// Open of the bar after "backtest.index", else of that bar, else the fallback.
double resolveBacktestMarketExecutionPrice(BlueprintRuntimeState &state, const QString &symbol, double fallback);
// Time of the bar after "backtest.index", else that bar's time plus the
// interval, else nowMs.
qint64 resolveBacktestExecutionTimeMs(qint64 nowMs, BlueprintRuntimeState &state, const QString &symbol);
// Writes "balance", "equity", "realizedPnl", "totalFees", "marketType" and
// "leverage" of the current account into the map.
void attachOrderAccountingSnapshot(QCborMap &extra, const BlueprintRuntimeState &state);

// The keys of an outcome's extra the matching made lately on this thread,
// unchanged since: a serial of this thread's that names one set of keys in
// one order (0 when the extra is not one such), and a map of those keys in
// that order, every value null.
struct MadeOutcomeLayout {
    quint64 serial = 0;
    QCborMap keys;
};
MadeOutcomeLayout madeOutcomeLayout(const QCborMap &extra);

// One outcome per intent, in order, with the summed net PnL of the fills;
// `mode` is "backtest" or treated as paper.
BlueprintRuntimeMatchResult matchOrderIntents(const QCborMap &executionConfig,
                                              const QList<BlueprintRuntimeOrderIntent> &intents,
                                              const BlueprintRuntimeMarketSnapshot &snapshot, qint64 nowMs,
                                              const QString &mode, BlueprintRuntimeState &state);

} // namespace BlueprintRuntimeMatching
