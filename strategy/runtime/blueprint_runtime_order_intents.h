#pragma once

#include "strategy/model/blueprint_node_instance.h"
#include "strategy/model/blueprint_node_schema.h"
#include "strategy/model/blueprint_runtime_market_snapshot.h"
#include "strategy/model/blueprint_runtime_records.h"
#include "strategy/model/blueprint_runtime_state.h"
#include "strategy/runtime/blueprint_runtime_extensions.h"

#include <QCborMap>
#include <QList>
#include <QString>

// Order intents of the order and strategy nodes: side, size and reference
// price of one node's order, and the tick's collection of typed intents.
namespace BlueprintRuntimeOrderIntents {

// The intent map of an order node (the schema's id names the kind:
// "order.place_market" gives "place_market"). Order-marker references are
// not attached here.
QCborMap buildOrderIntent(const QCborMap &inputs, const BlueprintRuntimeMarketSnapshot &snapshot,
                          const BlueprintNodeInstance &node, qint64 nowMs, const QString &mode,
                          BlueprintRuntimeState &state, const BlueprintNodeSchema &schema);
// The same intent with `entries` inserted into its "extra" in turn after it
// was made (as BlueprintRuntimeTradingExtension::buildOrderIntentWithExtra),
// written where the extra's shape keeps their places.
QCborMap buildOrderIntent(const QCborMap &inputs, const BlueprintRuntimeMarketSnapshot &snapshot,
                          const BlueprintNodeInstance &node, qint64 nowMs, const QString &mode,
                          BlueprintRuntimeState &state, const BlueprintNodeSchema &schema,
                          const BlueprintRuntimeTradingExtension::ExtraEntries &entries);

// Whether the extra, or the intent's, is one buildOrderIntent made lately
// on this thread, unchanged since: it holds no order-plot references or
// templates. Told by its container, so false only means "search it".
bool madeWithoutOrderPlots(const QCborMap &extra);
bool madeWithoutOrderPlots(const QCborValue &intent);
// The same extra's shape, a number of this thread's that names one set of
// keys in one order (every extra of the shape holds them); 0 when the extra
// is not one made lately or was written since.
quint64 madeExtraShape(const QCborMap &extra);

// "intent_<node>_<time>": the node's id as it stands, then the tick's time.
QString intentIdOf(const QString &nodeId, qint64 nowMs);

// "BUY" or "SELL": a close takes the side that flattens, then the configured
// side, the side inputs, the bar's trend, else the side of the position.
QString resolveOrderSide(const QString &configuredSide, const QCborMap &inputs, const QString &kind,
                         BlueprintRuntimeState &state, const QString &symbol);
// true/false, positive/negative numbers, "buy"/"long"/"多", "sell"/"short"/"空";
// the empty text for anything else.
QString normalizeInputSide(const QCborValue &value);
// The direction of the last backtest bar, else of the last two prices; empty when flat or unknown.
QString resolveAutoSideByTrend(BlueprintRuntimeState &state, const QString &symbol);
// 1, -1 or 0 of a number, boolean or trend word.
int resolveStrategyTrendCode(const QCborValue &value);

// A percent of the capital ("percent", "percentage"), else the value itself.
double resolveOpenOrderValueByMode(const QString &qtyMode, double capital, double value);
// The capital an order may use. Futures backtests write "stats.marginBalance"
// and "stats.liquidated" on the way.
double resolveOrderAvailableCapital(bool percentMode, const BlueprintRuntimeMarketSnapshot &snapshot,
                                    const QString &mode, BlueprintRuntimeState &state);
// Configured margin plus realised and unrealised PnL.
double resolveBacktestFuturesMarginBalance(const BlueprintRuntimeState &state);

// The "intent" outputs of order and function nodes, last node first, each
// intent id once, as typed intents with status "INTENT".
QList<BlueprintRuntimeOrderIntent> collectOrderIntents(const BlueprintRuntimeNodeOutputs &outputs,
                                                       const BlueprintRuntimeSchemaMap &schemas);

} // namespace BlueprintRuntimeOrderIntents
