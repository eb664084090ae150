#pragma once

#include "chart/src/drawing/base_tool.h"

// A Fibonacci retracement between two presses.
class FibRetracementTool : public BaseTool {
public:
    int requiredClicks() const override { return 2; }
};
