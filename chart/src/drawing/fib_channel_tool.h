#pragma once

#include "chart/src/drawing/base_tool.h"

// A Fibonacci channel from three presses.
class FibChannelTool : public BaseTool {
public:
    int requiredClicks() const override { return 3; }
};
