#include "chart/src/drawing/drawing_interaction.h"

#include "chart/src/core/drawing_controller.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/drawing/base_tool.h"
#include "chart/src/drawing/measure_object.h"

#include <Qt>

DrawingInteraction::DrawingInteraction(LumtraChartController &chart, DrawingController &drawings)
    : m_chart(chart), m_drawings(drawings), m_placement(chart, drawings)
{
}

void DrawingInteraction::setMapper(DrawingObject::MapperPtr mapper)
{
    m_mapper = mapper;
    m_placement.setMapper(mapper);
    for (const DrawingObjectPtr &drawing : m_drawings.objects())
        drawing->setMapper(mapper);
    if (m_moving)
        m_moving->setMapper(mapper);
    if (m_handleDrag)
        m_handleDrag->drawing->setMapper(mapper);
}

double DrawingInteraction::handlePriceTolerance(const ChartCoordinateMapper &mapper)
{
    const ChartBounds bounds = mapper.getVisiblePriceBounds();
    const double height = bounds.max - bounds.min;
    return height > 0 ? height * 0.05 : 0.1;
}

std::optional<DrawingHit> DrawingInteraction::findAt(QPointF pointer) const
{
    if (!m_mapper)
        return std::nullopt;
    const ChartDataPoint point = m_mapper->localToData(pointer);
    const double tolerance = handlePriceTolerance(*m_mapper);
    const QList<DrawingObjectPtr> drawings = m_drawings.objects();
    for (auto it = drawings.crbegin(); it != drawings.crend(); ++it) {
        const DrawingObjectPtr &drawing = *it;
        if (!drawing->interactive())
            continue;
        const std::optional<int> handle = drawing->hitTestHandles(point.index, point.price,
                                                                  DrawingObject::kHandleIndexTolerance, tolerance,
                                                                  kHandleExtra);
        if (handle)
            return DrawingHit{drawing, *handle};
        if (drawing->hitTest(point.index, point.price))
            return DrawingHit{drawing, DrawingObject::kBodyHandle};
    }
    return std::nullopt;
}

void DrawingInteraction::hover(QPointF pointer)
{
    if (m_placement.isPlacing() || !m_drawings.objects().isEmpty()) {
        if (const std::optional<DrawingHit> hit = findAt(pointer)) {
            hit->drawing->hovered = true;
            m_drawings.setHoveredObject(hit->drawing);
        } else if (m_drawings.hoveredObject()) {
            pointerLeft();
        }
    }
    m_placement.hover(pointer);
}

void DrawingInteraction::pointerLeft()
{
    for (const DrawingObjectPtr &drawing : m_drawings.objects())
        drawing->hovered = false;
    if (const DrawingObjectPtr &hovered = m_drawings.hoveredObject())
        hovered->hovered = false;
    m_drawings.setHoveredObject(nullptr);
}

bool DrawingInteraction::isInPlottingArea(QPointF pointer) const
{
    const double x = pointer.x() - m_mapper->axisLeft();
    return x >= 0 && x <= m_mapper->chartContentWidth() && pointer.y() <= m_mapper->mainRect().bottom();
}

void DrawingInteraction::removeMeasure()
{
    for (const DrawingObjectPtr &drawing : m_drawings.objects()) {
        if (dynamic_cast<const MeasureObject *>(drawing.get())) {
            m_drawings.removeObject(drawing);
            return;
        }
    }
}

void DrawingInteraction::press(QPointF pointer, bool secondaryButton)
{
    m_handleDrag.reset();
    m_moving.reset();
    if (!m_mapper)
        return;
    if (m_chart.currentTool()) {
        m_placement.press(pointer, secondaryButton);
        return;
    }
    const ChartDataPoint point = m_mapper->localToData(pointer);
    m_pressPointer = pointer;
    m_pressData = point;
    m_drawings.hitTestData(point.index, point.price);
    if (!isInPlottingArea(pointer))
        return;
    removeMeasure();
    const std::optional<DrawingHit> hit = findAt(pointer);
    if (!hit) {
        m_drawings.hitTestData(point.index, point.price);
        return;
    }
    m_drawings.setSelectedObject(hit->drawing);
    if (hit->drawing->locked)
        return;
    if (hit->handle < DrawingObject::kBodyHandle) {
        m_handleDrag = hit;
    } else {
        m_moving = hit->drawing;
        m_drawings.startMoving(m_moving, point.index, point.price);
    }
}

bool DrawingInteraction::dragStart(QPointF pointer)
{
    if (!m_mapper)
        return false;
    if (m_chart.currentTool()) {
        if (m_placement.isPlacing() && m_chart.currentTool()->requiredClicks() > 1) {
            // The drawing being placed can be reshaped by its handles first.
            if (const std::optional<DrawingHit> hit = findAt(pointer); hit && hit->handle < DrawingObject::kBodyHandle)
                m_handleDrag = hit;
        }
        return m_handleDrag || m_placement.dragStart(pointer);
    }
    if (m_handleDrag || m_moving)
        return true;
    // A drag off every drawing moves the selected one (how freehand strokes move).
    const DrawingObjectPtr &selected = m_drawings.selectedObject();
    if (!selected || selected->locked)
        return false;
    m_moving = selected;
    m_drawings.startMoving(m_moving, m_pressData.index, m_pressData.price);
    return true;
}

bool DrawingInteraction::dragUpdate(QPointF pointer)
{
    if (!m_mapper)
        return false;
    if (m_handleDrag) {
        const ChartDataPoint point = m_mapper->localToData(pointer);
        m_handleDrag->drawing->updateHandle(m_handleDrag->handle, point.index, point.price);
        m_drawings.notifyListeners();
        return true;
    }
    if (m_moving) {
        moveBodyTo(pointer);
        return true;
    }
    return m_chart.currentTool() && m_placement.dragUpdate(pointer);
}

void DrawingInteraction::moveBodyTo(QPointF pointer)
{
    const ChartBounds bounds = m_mapper->getVisiblePriceBounds();
    const double height = m_mapper->mainRect().height();
    const double index = m_pressData.index + (pointer.x() - m_pressPointer.x()) / m_chart.barWidth();
    const double price = height > 0 ? m_pressData.price
                                          - (pointer.y() - m_pressPointer.y()) / height * (bounds.max - bounds.min)
                                    : m_pressData.price;
    m_drawings.updateMoving(m_moving, index, price);
}

void DrawingInteraction::dragEnd()
{
    if (m_moving)
        m_drawings.finishMoving(m_moving);
    m_moving.reset();
    m_handleDrag.reset();
    m_placement.dragEnd();
}

bool DrawingInteraction::doubleTap(QPointF pointer)
{
    if (!m_mapper)
        return false;
    const ChartDataPoint point = m_mapper->localToData(pointer);
    const DrawingObjectPtr hit = m_drawings.hitTestData(point.index, point.price);
    if (!hit || !opensTextEditor(*hit) || !m_placement.editText)
        return false;
    m_drawings.setSelectedObject(hit);
    m_placement.editText(hit);
    return true;
}

bool DrawingInteraction::keyPress(int key)
{
    if (key != Qt::Key_Delete && key != Qt::Key_Backspace)
        return false;
    m_drawings.deleteSelected();
    return true;
}
