#pragma once

#include "chart/src/drawing/base_tool.h"

// A triangle from three presses.
class TriangleTool : public BaseTool {
public:
    int requiredClicks() const override { return 3; }
};
