#pragma once

#include "chart/src/drawing/two_point_drawing_object.h"

// The trend line: a segment between two points, hit in data units. A drag
// that starts near one end moves only that end.
class LineObject : public TwoPointDrawingObject {
public:
    LineObject(MapperPtr mapper, double index, double price);

    MoveMode moveMode() const { return m_moveMode; }

    void paint(QPainter &painter, const ToScreen &toScreen) override;
    void paintSelection(QPainter &painter, const ToScreen &toScreen) override;
    bool hitTest(double index, double price) const override;
    void startMoving(double index, double price) override;
    void updateMoving(double index, double price) override;
    void finishMoving() override;
    std::shared_ptr<DrawingObject> copyWith(double index, double price, double startIndex,
                                            double startPrice) const override;
    QList<DrawingToolbarActionId> toolbarActions() const override;

private:
    MoveMode m_moveMode = MoveMode::none;
};

// The actions of the straight lines: colour, width, dashed, lock, delete.
QList<DrawingToolbarActionId> lineToolbarActions();
