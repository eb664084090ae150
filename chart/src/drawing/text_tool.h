#pragma once

#include "chart/src/drawing/base_tool.h"

// A text at one press, opened for editing.
class TextTool : public BaseTool {
public:
    int requiredClicks() const override { return 1; }
    bool finishesOnFirstClick() const override { return true; }
    double minIndexDelta() const override { return 0.0; }
};
