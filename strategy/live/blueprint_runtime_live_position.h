#pragma once

#include "strategy/model/blueprint_runtime_market_snapshot.h"
#include "strategy/model/blueprint_runtime_state.h"

#include <QCborMap>
#include <QString>

// In live mode each tick copies the exchange's position of the blueprint's
// symbol (the account snapshot's "position") into the state's position keys,
// and queues a position event when it changed, so order nodes, matchers and
// position-update sources see what the exchange reports.
namespace BlueprintRuntimeLivePosition {

// The live position step of a tick; does nothing outside live mode, without
// a position, or for a position of another symbol.
void appendLivePositionSnapshotEvent(const BlueprintRuntimeMarketSnapshot &snapshot, qint64 nowMs, const QString &mode,
                                     BlueprintRuntimeState &state);
// Writes "position.<SYM>.qty", ".avgPrice" and ".openTimeMs" (kept while the
// position stays open) and clears the live matcher's close marker.
void syncLivePositionSnapshotToRuntimeState(qint64 nowMs, BlueprintRuntimeState &state, const QString &symbol,
                                            double avgPrice, double qty);
// Signed quantity from "size"/"qty"/"positionAmt"/"contracts" and
// "side"/"positionSide"; 0 for dust at or below 1e-7.
double signedLivePositionQty(const QCborMap &position);

} // namespace BlueprintRuntimeLivePosition
