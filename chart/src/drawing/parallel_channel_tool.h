#pragma once

#include "chart/src/drawing/base_tool.h"

// A parallel channel: base line, then its parallel.
class ParallelChannelTool : public BaseTool {
public:
    int requiredClicks() const override { return 3; }
};
