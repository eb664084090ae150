#pragma once

#include "strategy/model/blueprint_connection.h"
#include "strategy/runtime/blueprint_runtime_extensions.h"

#include <memory>

// The chart half of the runtime: evaluates the sixteen chart node types into
// the scene document of the runtime state (BlueprintRuntimeChartScene). Holds
// no state of its own, so one builder serves any number of runs.
class BlueprintRuntimeChartNodeBuilder final : public BlueprintRuntimeChartSceneBuilder {
public:
    QCborMap evaluateChartNode(const BlueprintRuntimeNodeCall &call) override;
    // A chart node's preparation for its plan (BlueprintRuntimeChartNodes::NodePreparation):
    // its evaluator found and its ports resolved once. Null for a type no evaluator draws.
    static std::shared_ptr<const BlueprintRuntimeNodePreparation> prepare(const BlueprintNodeInstance &node,
                                                                          const BlueprintNodeSchema &schema,
                                                                          const QList<BlueprintConnection> &incoming);
};
