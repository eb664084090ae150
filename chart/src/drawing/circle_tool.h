#pragma once

#include "chart/src/drawing/base_tool.h"

// A circle from its centre to a point of its rim.
class CircleTool : public BaseTool {
public:
    int requiredClicks() const override { return 2; }
};
