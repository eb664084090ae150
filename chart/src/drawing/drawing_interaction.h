#pragma once

#include "chart/src/drawing/drawing_placement.h"

class DrawingController;
class LumtraChartController;

// What lies under the pointer: a drawing and its handle number (99 for the body).
struct DrawingHit {
    DrawingObjectPtr drawing;
    int handle = DrawingObject::kBodyHandle;
};

// The pointer and keyboard protocol of the drawings, for the chart view to
// forward its events to: placing with the active tool, the handle search,
// hover, selection by press, handle drags and body moves, double tap and the
// Delete key. Pointer positions are in the chart view's pixels.
class DrawingInteraction {
public:
    static constexpr double kHandleExtra = 0.05;

    DrawingInteraction(LumtraChartController &chart, DrawingController &drawings);

    DrawingPlacement &placement() { return m_placement; }
    // After every layout: every drawing, the one being placed and the one
    // being dragged take the new mapper.
    void setMapper(DrawingObject::MapperPtr mapper);

    // The price window of a handle search: 5 % of the visible price range, 0.1 when it is empty.
    static double handlePriceTolerance(const ChartCoordinateMapper &mapper);
    // The topmost interactive drawing with a handle or its body under the pointer.
    std::optional<DrawingHit> findAt(QPointF pointer) const;

    void hover(QPointF pointer);
    void pointerLeft();
    // A press: places with the active tool, else selects and arms a drag.
    void press(QPointF pointer, bool secondaryButton = false);
    // A drag: true when it is for the drawings, false when it should pan the chart.
    bool dragStart(QPointF pointer);
    bool dragUpdate(QPointF pointer);
    // The end of the gesture (a drag or a plain release).
    void dragEnd();
    // True when the tap opened a text or note for editing.
    bool doubleTap(QPointF pointer);
    // Delete and Backspace delete the selected drawing.
    bool keyPress(int key);

private:
    bool isInPlottingArea(QPointF pointer) const;
    void removeMeasure();
    void moveBodyTo(QPointF pointer);

    LumtraChartController &m_chart;
    DrawingController &m_drawings;
    DrawingPlacement m_placement;
    DrawingObject::MapperPtr m_mapper;

    // The current gesture.
    std::optional<DrawingHit> m_handleDrag;
    DrawingObjectPtr m_moving;
    QPointF m_pressPointer;
    ChartDataPoint m_pressData;
};
