#pragma once

#include "chart/src/drawing/base_tool.h"

// A price note between two presses.
class PriceNoteTool : public BaseTool {
public:
    int requiredClicks() const override { return 2; }
    double minIndexDelta() const override { return 0.0; }
};
