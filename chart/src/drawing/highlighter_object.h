#pragma once

#include "chart/src/drawing/brush_object.h"

// A broad translucent marker stroke: 8 px at opacity 0.3, hit within 12 px;
// its width is fixed.
class HighlighterObject : public FreehandObject {
public:
    using FreehandObject::FreehandObject;

    std::shared_ptr<DrawingObject> copyWith(double, double, double, double) const override
    {
        return copyStroke<HighlighterObject>();
    }
    QList<DrawingToolbarActionId> toolbarActions() const override;

protected:
    QPen strokePen() const override;
    double hitDistance() const override { return 12; }
};
