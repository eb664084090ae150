#pragma once

#include "chart/src/drawing/base_tool.h"
#include "chart/src/kline_style/lumtra_chart_style.h"

// A down arrow mark at one press, in the style's down colour.
class ArrowMarkDownTool : public BaseTool {
public:
    int requiredClicks() const override { return 1; }
    bool finishesOnFirstClick() const override { return true; }
    double minIndexDelta() const override { return 0.0; }
    double defaultStrokeWidth() const override { return 2.0; }
    std::optional<QRgb> resolveDefaultColor(const LumtraChartStyle &style) const override { return style.downColor(); }
};
