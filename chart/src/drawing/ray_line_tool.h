#pragma once

#include "chart/src/drawing/base_tool.h"

// A ray from the first press through the second.
class RayLineTool : public BaseTool {
public:
    int requiredClicks() const override { return 2; }
};
