#pragma once

#include "chart/src/drawing/base_tool.h"

// Fibonacci time zones between two presses.
class FibTimeZoneTool : public BaseTool {
public:
    int requiredClicks() const override { return 2; }
};
