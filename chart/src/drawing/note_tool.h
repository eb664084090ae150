#pragma once

#include "chart/src/drawing/base_tool.h"

// A note pinned by two presses, opened for editing.
class NoteTool : public BaseTool {
public:
    int requiredClicks() const override { return 2; }
    double minIndexDelta() const override { return 0.0; }
};
