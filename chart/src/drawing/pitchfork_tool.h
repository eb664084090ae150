#pragma once

#include "chart/src/drawing/base_tool.h"

// A pitchfork from its handle and two tine points.
class PitchforkTool : public BaseTool {
public:
    int requiredClicks() const override { return 3; }
};
