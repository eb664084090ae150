#pragma once

#include "strategy/runtime/blueprint_runtime_extensions.h"

// The chart half of the runtime: evaluates the sixteen chart node types into
// the scene document of the runtime state (BlueprintRuntimeChartScene). Holds
// no state of its own, so one builder serves any number of runs.
class BlueprintRuntimeChartNodeBuilder final : public BlueprintRuntimeChartSceneBuilder {
public:
    QCborMap evaluateChartNode(const BlueprintRuntimeNodeCall &call) override;
};
