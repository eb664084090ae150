#pragma once

#include <QRgb>

#include <optional>

class LumtraChartStyle;

// A drawing tool: what the next presses on the chart draw. Tools are
// stateless; the chart controller holds the armed one.
class BaseTool {
public:
    virtual ~BaseTool() = default;

    // Presses that place the drawing: 1 for single presses and freehand
    // strokes, 2 for two-point drawings, 3 for three-point drawings.
    virtual int requiredClicks() const = 0;
    // The drawing is complete at its first press.
    virtual bool finishesOnFirstClick() const { return false; }
    // Least distance in bars between the two presses of a two-point drawing.
    virtual double minIndexDelta() const { return 0.1; }
    virtual double defaultStrokeWidth() const { return 1.0; }
    // The tool's own default colour; none falls back to the style's base colour.
    virtual std::optional<QRgb> resolveDefaultColor(const LumtraChartStyle &) const { return std::nullopt; }
};
