#pragma once

#include "chart/src/drawing/base_tool.h"

// A trend line between two presses.
class LineTool : public BaseTool {
public:
    int requiredClicks() const override { return 2; }
};
