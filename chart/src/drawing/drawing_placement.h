#pragma once

#include "chart/src/drawing/drawing_object.h"

class BaseTool;

// Whether a drawing is a text or note that opens the in-place editor once
// placed or double-tapped.
bool opensTextEditor(const DrawingObject &drawing);

class DrawingController;
class LumtraChartController;

// Places drawings with the chart's active tool: the press, hover and drag
// steps the chart view forwards while a tool is armed. It owns the drawing
// being placed (the temporary drawing) and ends tool mode as each tool
// requires. Pointer positions are in the chart view's pixels and become data
// points through the current mapper.
class DrawingPlacement {
public:
    DrawingPlacement(LumtraChartController &chart, DrawingController &drawings);

    // The mapper of the latest layout; the drawing being placed gets it too.
    void setMapper(DrawingObject::MapperPtr mapper);
    // Called with a finished text or note, which opens for in-place editing.
    std::function<void(const DrawingObjectPtr &)> editText;

    bool isPlacing() const { return m_temporary != nullptr; }
    const DrawingObjectPtr &temporaryDrawing() const { return m_temporary; }

    // A press with the active tool; false when the press is not for placing
    // (no tool, or outside the plotting area).
    bool press(QPointF pointer, bool secondaryButton = false);
    // The point being placed follows a hovering pointer.
    void hover(QPointF pointer);
    // A drag with the active tool: freehand tools draw their stroke, two- and
    // three-press tools move the point being placed. False when the drag is
    // not for placing and should pan the chart (the chart view searches
    // handles before asking).
    bool dragStart(QPointF pointer);
    bool dragUpdate(QPointF pointer);
    void dragEnd();

private:
    const BaseTool *tool() const;
    bool isFreehandTool() const;
    ChartDataPoint toData(QPointF pointer) const;
    bool isInPlottingArea(QPointF pointer) const;
    void begin(QPointF pointer, ChartDataPoint point);
    void finish(ChartDataPoint point, double minDistance, bool force);
    void endPlacing();
    QRgb defaultColor() const;
    void switchToolOff();

    LumtraChartController &m_chart;
    DrawingController &m_drawings;
    DrawingObject::MapperPtr m_mapper;
    DrawingObjectPtr m_temporary;
    bool m_ignoreDrag = false;
};
