#pragma once

#include "strategy/model/blueprint_runtime_state.h"

#include <QCborMap>
#include <QList>
#include <QString>

// The risk rules that order and strategy nodes run over each intent they
// build, in the order the risk nodes are wired into "riskInputs". A result is
// {"intent": the surviving intent or null, "message": translated text}.
namespace BlueprintRuntimeRiskRules {

// The maps among the value (a list, else the value alone) whose
// "__riskDescriptor" reads true, in order.
QList<QCborMap> extractRiskDescriptors(const QCborValue &value);
// The whole chain; a rejection stops it and its message is the result's.
QCborMap applyAttachedRiskRules(const QCborMap &inputs, const QCborMap &intent, qint64 nowMs,
                                BlueprintRuntimeState &state);
// One rule by its schema id; unknown ids pass.
QCborMap applyRiskRuleWithConfig(const QCborMap &riskInputs, const QCborMap &intent, qint64 nowMs,
                                 const QCborMap &params, const QString &riskNodeId, BlueprintRuntimeState &state,
                                 const QString &riskSchemaId);
// A live, full, market close: the minimum-quantity rule lets its zero quantity pass.
bool shouldBypassMinQtyForLiveCloseAll(const QCborMap &intent, const BlueprintRuntimeState &state);

} // namespace BlueprintRuntimeRiskRules
