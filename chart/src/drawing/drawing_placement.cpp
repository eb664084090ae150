#include "chart/src/drawing/drawing_placement.h"

#include "chart/src/core/drawing_controller.h"
#include "chart/src/core/lumtra_chart_controller.h"
#include "chart/src/drawing/brush_tool.h"
#include "chart/src/drawing/highlighter_tool.h"
#include "chart/src/drawing/measure_object.h"
#include "chart/src/drawing/price_note_object.h"
#include "chart/src/drawing/remove_objects_tool.h"
#include "chart/src/drawing/tool_manager.h"
#include "chart/src/kline_style/lumtra_chart_style.h"

#include <cmath>

bool opensTextEditor(const DrawingObject &drawing)
{
    return dynamic_cast<const EditableTextObject *>(&drawing) && !dynamic_cast<const PriceNoteObject *>(&drawing);
}

DrawingPlacement::DrawingPlacement(LumtraChartController &chart, DrawingController &drawings)
    : m_chart(chart), m_drawings(drawings)
{
}

void DrawingPlacement::setMapper(DrawingObject::MapperPtr mapper)
{
    m_mapper = std::move(mapper);
    if (m_temporary)
        m_temporary->setMapper(m_mapper);
}

const BaseTool *DrawingPlacement::tool() const
{
    return m_chart.currentTool().get();
}

bool DrawingPlacement::isFreehandTool() const
{
    return dynamic_cast<const BrushTool *>(tool()) || dynamic_cast<const HighlighterTool *>(tool());
}

ChartDataPoint DrawingPlacement::toData(QPointF pointer) const
{
    return m_mapper ? m_mapper->localToData(pointer) : ChartDataPoint{};
}

bool DrawingPlacement::isInPlottingArea(QPointF pointer) const
{
    if (!m_mapper)
        return false;
    const double x = pointer.x() - m_mapper->axisLeft();
    return x >= 0 && x <= m_mapper->chartContentWidth() && pointer.y() <= m_mapper->mainRect().bottom();
}

bool DrawingPlacement::press(QPointF pointer, bool secondaryButton)
{
    const BaseTool *active = tool();
    if (!active)
        return false;
    if (secondaryButton && isFreehandTool()) {
        // A right press drops the stroke being drawn.
        if (m_temporary) {
            m_drawings.removeObject(m_temporary);
            endPlacing();
            m_drawings.setSelectedObject(nullptr);
        }
        m_ignoreDrag = true;
        return true;
    }
    const bool placingMeasure = dynamic_cast<const MeasureObject *>(m_temporary.get()) != nullptr;
    if (!placingMeasure && !isInPlottingArea(pointer))
        return false;
    if (dynamic_cast<const RemoveObjectsTool *>(active)) {
        m_drawings.clear();
        switchToolOff();
        return true;
    }
    const ChartDataPoint point = toData(pointer);
    if (!m_temporary) {
        begin(pointer, point);
        return true;
    }
    if (active->requiredClicks() == 2) {
        finish(point, active->minIndexDelta(), false);
        return true;
    }
    m_temporary->update(point.index, point.price);
    m_temporary->nextStep();
    m_drawings.notifyListeners();
    if (m_temporary->step() < active->requiredClicks())
        return true;
    endPlacing();
    m_drawings.setSelectedObject(nullptr);
    if (!isFreehandTool())
        switchToolOff();
    return true;
}

void DrawingPlacement::hover(QPointF pointer)
{
    if (!m_temporary)
        return;
    const ChartDataPoint point = toData(pointer);
    m_temporary->update(point.index, point.price);
    m_drawings.notifyListeners();
}

bool DrawingPlacement::dragStart(QPointF pointer)
{
    const BaseTool *active = tool();
    if (!active || m_ignoreDrag)
        return m_ignoreDrag;
    if (active->requiredClicks() == 1 && !m_temporary) {
        if (!isInPlottingArea(pointer))
            return false;
        begin(pointer, toData(pointer));
    }
    return m_temporary != nullptr;
}

bool DrawingPlacement::dragUpdate(QPointF pointer)
{
    if (m_ignoreDrag)
        return true;
    if (!m_temporary || !tool())
        return false;
    const ChartDataPoint point = toData(pointer);
    m_temporary->update(point.index, point.price);
    m_drawings.notifyListeners();
    return true;
}

void DrawingPlacement::dragEnd()
{
    m_ignoreDrag = false;
    const BaseTool *active = tool();
    if (m_temporary && active && active->requiredClicks() == 1) {
        // The stroke stays as drawn; the tool stays on for the next one.
        endPlacing();
        m_drawings.notifyListeners();
    }
}

void DrawingPlacement::begin(QPointF pointer, ChartDataPoint point)
{
    const BaseTool &active = *tool();
    DrawingObjectPtr drawing = ToolManager::createObject(m_mapper, active, point.index, point.price);
    m_drawings.applyStyleToObject(*drawing, defaultColor(), active.defaultStrokeWidth());
    drawing->selected = true;
    m_drawings.addObject(drawing);
    if (active.requiredClicks() == 1)
        m_drawings.setSelectedObject(drawing);
    m_temporary = drawing;
    m_drawings.notifyListeners();
    if (!m_chart.crosshairBlocked() && m_mapper)
        m_chart.showCrosshair(pointer, int(std::trunc(point.index)), int(m_mapper->bars().size()));
    if (active.finishesOnFirstClick())
        finish(point, 0, true);
}

void DrawingPlacement::finish(ChartDataPoint point, double minDistance, bool force)
{
    const BaseTool *active = tool();
    if (!m_temporary || !(force || (active && active->requiredClicks() == 2)))
        return;
    const DrawingObjectPtr temporary = m_temporary;
    m_drawings.removeObject(temporary);
    if (force || std::abs(point.index - temporary->startIndex()) >= minDistance) {
        DrawingObjectPtr drawing = temporary->copyWith(point.index, point.price, temporary->startIndex(),
                                                       temporary->startPrice());
        m_drawings.applyStyleToObject(*drawing, defaultColor(), active ? active->defaultStrokeWidth() : 1);
        drawing->selected = true;
        m_drawings.addObject(drawing);
        m_drawings.setSelectedObject(drawing);
        if (editText && opensTextEditor(*drawing))
            editText(drawing);
    }
    endPlacing();
    m_drawings.notifyListeners();
    if (!isFreehandTool())
        switchToolOff();
}

void DrawingPlacement::endPlacing()
{
    m_temporary.reset();
}

QRgb DrawingPlacement::defaultColor() const
{
    const LumtraChartStyle *style = m_mapper ? &m_mapper->style() : nullptr;
    if (!style)
        return LumtraChartStyle().baseColor();
    if (const BaseTool *active = tool())
        return active->resolveDefaultColor(*style).value_or(style->baseColor());
    return style->baseColor();
}

void DrawingPlacement::switchToolOff()
{
    m_chart.setTool(nullptr);
}
