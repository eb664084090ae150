#pragma once

#include "chart/src/drawing/base_tool.h"

// A temporary measurement between two presses.
class MeasureTool : public BaseTool {
public:
    int requiredClicks() const override { return 2; }
};
