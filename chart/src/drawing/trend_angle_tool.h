#pragma once

#include "chart/src/drawing/base_tool.h"

// A trend line that shows its angle.
class TrendAngleTool : public BaseTool {
public:
    int requiredClicks() const override { return 2; }
};
