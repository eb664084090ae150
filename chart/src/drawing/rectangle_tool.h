#pragma once

#include "chart/src/drawing/base_tool.h"

// A rectangle between two corners.
class RectangleTool : public BaseTool {
public:
    int requiredClicks() const override { return 2; }
};
