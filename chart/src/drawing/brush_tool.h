#pragma once

#include "chart/src/drawing/base_tool.h"

// Freehand strokes; stays on for the next stroke.
class BrushTool : public BaseTool {
public:
    int requiredClicks() const override { return 1; }
    double defaultStrokeWidth() const override { return 2.0; }
};
