#pragma once

#include "strategy/live/blueprint_runtime_live_gateway.h"
#include "strategy/model/blueprint_runtime_gateway_context.h"
#include "strategy/model/blueprint_runtime_market_snapshot.h"
#include "strategy/model/blueprint_runtime_records.h"
#include "strategy/model/blueprint_runtime_state.h"

#include <QCborMap>
#include <QCoroTask>
#include <QList>
#include <QString>

// The live matcher: the tick's intents become gateway requests after the live
// guards (confirmation, maximum order value, daily order count per local day,
// one opening per symbol and tick, no repeated close-all without a position).
// It books no fills: the exchange reports them later, and the live position
// keys are refreshed from the account snapshot every tick.
namespace BlueprintRuntimeLiveMatching {

// The local calendar day of a time, "YYYY-MM-DD".
QString liveOrderCounterDay(qint64 timeMs);
// "live.closeNoPosition." + the normalised symbol.
QString liveNoPositionCloseKey(const QString &symbol);
// The account snapshot's position of the symbol when not flat, else the
// state's position of it when not flat, else empty.
QCborMap resolveLivePositionSnapshot(const BlueprintRuntimeMarketSnapshot &snapshot, const BlueprintRuntimeState &state,
                                     const QString &symbol);
// Signed quantity of a position map: "qty", "size", "positionAmt" or
// "contracts", negative for a short side.
double resolveLivePositionQty(const QCborMap &position);
bool isShortLivePosition(const QCborMap &position, double signedQty);
// {"reason"} or {"takeProfitPrice", "stopLossPrice" (each a price or null), "positionSide"}.
QCborMap resolveLiveTpSlRequest(const QCborMap &extra, const BlueprintRuntimeMarketSnapshot &snapshot,
                                const BlueprintRuntimeState &state, const QString &symbol, double referencePrice);
// The exchange said there is no position to close.
bool isLiveNoPositionCloseResult(const BlueprintRuntimeLiveOrderResult &result);
// Plain values as they are; anything else through JSON text and back.
QCborValue jsonSafeTradingValue(const QCborValue &value);

// One outcome per processed intent, in order (dropped repeated close-alls
// give none). Intents are sent strictly one after another. `state` stays
// alive until the task completes.
QCoro::Task<BlueprintRuntimeMatchResult> matchOrderIntentsLive(BlueprintRuntimeLiveGateway &gateway,
                                                               BlueprintRuntimeGatewayContext context,
                                                               QList<BlueprintRuntimeOrderIntent> intents,
                                                               BlueprintRuntimeMarketSnapshot snapshot, qint64 nowMs,
                                                               BlueprintRuntimeState &state);

} // namespace BlueprintRuntimeLiveMatching
