#pragma once

#include "chart/src/drawing/base_tool.h"

// An arrow from the first press to the second.
class ArrowMarkerTool : public BaseTool {
public:
    int requiredClicks() const override { return 2; }
};
