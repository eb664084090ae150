#pragma once

#include "chart/src/drawing/base_tool.h"

// A trend-based Fibonacci extension from three presses.
class TrendBasedFibExtensionTool : public BaseTool {
public:
    int requiredClicks() const override { return 3; }
};
