#pragma once

#include "chart/src/drawing/base_tool.h"
#include "chart/src/drawing/drawing_object.h"

#include <QList>

#include <typeindex>

// Turns a tool and a data point into the drawing that tool places.
class ToolManager {
public:
    using Factory = std::function<DrawingObjectPtr(double index, double price, DrawingObject::MapperPtr mapper)>;

    // A new drawing at (index, price) for the tool's class; a tool without a
    // factory gets a trend line, so a press never fails.
    static DrawingObjectPtr createObject(DrawingObject::MapperPtr mapper, const BaseTool &tool, double index,
                                         double price);
    // The tool classes with a factory, in table order.
    static QList<std::type_index> registeredTools();
};
