#pragma once

#include "chart/src/core/chart_change_notifier.h"
#include "chart/src/drawing/drawing_object.h"

#include <QList>

#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

// The style last used for one drawing class.
struct DrawingToolStyle {
    QRgb color = 0;
    double strokeWidth = 1;
    LineStyle style = LineStyle::solid;

    static DrawingToolStyle fromObject(const DrawingObject &drawing)
    {
        return {drawing.baseColor, drawing.strokeWidth(), drawing.style};
    }
};

// The drawings of one chart in paint order (the last on top), the selected
// and hovered drawing and one remembered style per drawing class. Memory
// only: a new chart starts empty.
class DrawingController : public ChartChangeNotifier {
public:
    // A copy of the drawing list, oldest (bottom) first.
    QList<DrawingObjectPtr> objects() const { return m_objects; }
    const DrawingObjectPtr &selectedObject() const { return m_selectedObject; }
    const DrawingObjectPtr &hoveredObject() const { return m_hoveredObject; }
    // Notifies only when the hovered drawing changes.
    void setHoveredObject(DrawingObjectPtr drawing);

    void addObject(DrawingObjectPtr drawing);
    void removeObject(const DrawingObjectPtr &drawing);
    void deleteSelected();
    void clear();
    // Selects the topmost drawing whose body is hit, or clears the selection.
    DrawingObjectPtr hitTestData(double index, double price);
    void setSelectedObject(DrawingObjectPtr drawing);
    void startMoving(const DrawingObjectPtr &drawing, double index, double price);
    void updateMoving(const DrawingObjectPtr &drawing, double index, double price);
    void finishMoving(const DrawingObjectPtr &drawing);
    // A new drawing takes its class's remembered style; the first drawing of
    // a class takes the given colour and width, which are then remembered.
    void applyStyleToObject(DrawingObject &drawing, QRgb color, double strokeWidth);
    void rememberStyleFromObject(const DrawingObject &drawing);

private:
    const DrawingToolStyle *styleFor(const DrawingObject &drawing) const;

    QList<DrawingObjectPtr> m_objects;
    DrawingObjectPtr m_selectedObject;
    DrawingObjectPtr m_hoveredObject;
    std::vector<std::pair<std::type_index, DrawingToolStyle>> m_toolStyles;
};
