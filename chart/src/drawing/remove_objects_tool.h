#pragma once

#include "chart/src/drawing/base_tool.h"

// The eraser: the next press clears every drawing.
class RemoveObjectsTool : public BaseTool {
public:
    int requiredClicks() const override { return 1; }
    bool finishesOnFirstClick() const override { return true; }
    double minIndexDelta() const override { return 0.0; }
};
