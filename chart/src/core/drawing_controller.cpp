#include "chart/src/core/drawing_controller.h"

#include <typeinfo>

void DrawingController::setHoveredObject(DrawingObjectPtr drawing)
{
    if (drawing == m_hoveredObject)
        return;
    m_hoveredObject = std::move(drawing);
    notifyListeners();
}

void DrawingController::addObject(DrawingObjectPtr drawing)
{
    m_objects.append(std::move(drawing));
    notifyListeners();
}

void DrawingController::removeObject(const DrawingObjectPtr &drawing)
{
    const qsizetype index = m_objects.indexOf(drawing);
    if (index >= 0)
        m_objects.removeAt(index);
    if (drawing && drawing == m_selectedObject)
        m_selectedObject.reset();
    notifyListeners();
}

void DrawingController::deleteSelected()
{
    if (!m_selectedObject)
        return;
    const qsizetype index = m_objects.indexOf(m_selectedObject);
    if (index >= 0)
        m_objects.removeAt(index);
    m_selectedObject.reset();
    notifyListeners();
}

void DrawingController::clear()
{
    m_objects.clear();
    m_selectedObject.reset();
    notifyListeners();
}

DrawingObjectPtr DrawingController::hitTestData(double index, double price)
{
    // A copy: a drawing's hit test may reach the controller and change the list.
    const QList<DrawingObjectPtr> drawings = m_objects;
    DrawingObjectPtr hit;
    for (auto it = drawings.crbegin(); it != drawings.crend(); ++it) {
        if ((*it)->hitTest(index, price)) {
            hit = *it;
            break;
        }
    }
    const bool changed = hit ? !(hit == m_selectedObject && hit->selected) : m_selectedObject != nullptr;
    for (const DrawingObjectPtr &drawing : std::as_const(m_objects))
        drawing->selected = drawing == hit;
    if (hit)
        hit->selected = true;
    m_selectedObject = hit;
    if (changed)
        notifyListeners();
    return hit;
}

void DrawingController::setSelectedObject(DrawingObjectPtr drawing)
{
    m_selectedObject = std::move(drawing);
    for (const DrawingObjectPtr &object : std::as_const(m_objects))
        object->selected = object == m_selectedObject;
    if (m_selectedObject)
        m_selectedObject->selected = true;
    notifyListeners();
}

void DrawingController::startMoving(const DrawingObjectPtr &drawing, double index, double price)
{
    drawing->startMoving(index, price);
    setSelectedObject(drawing);
}

void DrawingController::updateMoving(const DrawingObjectPtr &drawing, double index, double price)
{
    drawing->updateMoving(index, price);
    notifyListeners();
}

void DrawingController::finishMoving(const DrawingObjectPtr &drawing)
{
    drawing->finishMoving();
    notifyListeners();
}

const DrawingToolStyle *DrawingController::styleFor(const DrawingObject &drawing) const
{
    const std::type_index type(typeid(drawing));
    for (const auto &[storedType, style] : m_toolStyles) {
        if (storedType == type)
            return &style;
    }
    return nullptr;
}

void DrawingController::applyStyleToObject(DrawingObject &drawing, QRgb color, double strokeWidth)
{
    if (const DrawingToolStyle *style = styleFor(drawing)) {
        drawing.baseColor = style->color;
        drawing.setStrokeWidth(style->strokeWidth);
        drawing.style = style->style;
        return;
    }
    drawing.baseColor = color;
    drawing.setStrokeWidth(strokeWidth);
    rememberStyleFromObject(drawing);
}

void DrawingController::rememberStyleFromObject(const DrawingObject &drawing)
{
    const std::type_index type(typeid(drawing));
    const DrawingToolStyle style = DrawingToolStyle::fromObject(drawing);
    for (auto &[storedType, stored] : m_toolStyles) {
        if (storedType == type) {
            stored = style;
            return;
        }
    }
    m_toolStyles.emplace_back(type, style);
}
