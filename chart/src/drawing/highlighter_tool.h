#pragma once

#include "chart/src/drawing/base_tool.h"

// Translucent freehand strokes; stays on for the next stroke.
class HighlighterTool : public BaseTool {
public:
    int requiredClicks() const override { return 1; }
};
