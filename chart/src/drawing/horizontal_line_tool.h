#pragma once

#include "chart/src/drawing/base_tool.h"

// A horizontal line at one press.
class HorizontalLineTool : public BaseTool {
public:
    int requiredClicks() const override { return 1; }
    bool finishesOnFirstClick() const override { return true; }
    double minIndexDelta() const override { return 0.0; }
};
