#pragma once

#include "chart/src/drawing/base_tool.h"

// A regression trend between two presses at any distance.
class RegressionTrendTool : public BaseTool {
public:
    int requiredClicks() const override { return 2; }
    double minIndexDelta() const override { return 0.0; }
};
