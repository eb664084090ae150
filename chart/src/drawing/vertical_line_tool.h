#pragma once

#include "chart/src/drawing/base_tool.h"

// A vertical line at one press.
class VerticalLineTool : public BaseTool {
public:
    int requiredClicks() const override { return 1; }
    bool finishesOnFirstClick() const override { return true; }
    double minIndexDelta() const override { return 0.0; }
};
