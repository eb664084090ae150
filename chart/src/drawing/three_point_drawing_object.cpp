#include "chart/src/drawing/three_point_drawing_object.h"

QList<ChartDataPoint *> ThreePointDrawingObject::movableAnchors()
{
    QList<ChartDataPoint *> anchors = TwoPointDrawingObject::movableAnchors();
    if (m_third)
        anchors.append(&*m_third);
    return anchors;
}
