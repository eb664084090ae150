#pragma once

#include "chart/src/drawing/base_tool.h"

// A line through both presses across the chart.
class ExtendedLineTool : public BaseTool {
public:
    int requiredClicks() const override { return 2; }
};
