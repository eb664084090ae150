#include "chart/src/drawing/line_object.h"

#include "chart/src/drawing/drawing_geometry.h"

#include <QPainter>

#include <cmath>

using namespace DrawingGeometry;

QList<DrawingToolbarActionId> lineToolbarActions()
{
    using Id = DrawingToolbarActionId;
    return {Id::color, Id::width, Id::dashed, Id::lock, Id::deleteAction};
}

LineObject::LineObject(MapperPtr mapper, double index, double price)
    : TwoPointDrawingObject(std::move(mapper), index, price)
{
}

void LineObject::paint(QPainter &painter, const ToScreen &toScreen)
{
    const QPointF a = startPixel(toScreen);
    const QPointF b = endPixel(toScreen);
    if (length(b - a) <= 0.001)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(strokePen(baseColor, strokeWidth()));
    drawStyledSegment(painter, a, b, style);
    painter.restore();
    if (selected || hovered)
        paintSelection(painter, toScreen);
}

void LineObject::paintSelection(QPainter &painter, const ToScreen &toScreen)
{
    paintEndHandles(painter, toScreen, true);
}

bool LineObject::hitTest(double index, double price) const
{
    return hitsSegmentInData(index, price, 2, 0.02, 0.06);
}

void LineObject::startMoving(double index, double price)
{
    DrawingObject::startMoving(index, price);
    const double tolerance = 0.01 + 0.03 * std::abs(m_end.price - m_start.price);
    const auto near = [&](ChartDataPoint point) {
        return std::abs(index - point.index) <= 0.8 && std::abs(price - point.price) <= tolerance;
    };
    const bool nearStart = near(m_start);
    const bool nearEnd = near(m_end);
    if (nearStart != nearEnd) {
        m_moveMode = nearStart ? MoveMode::moveStart : MoveMode::moveEnd;
        m_dragStart.reset();
        m_dragOrigins.clear();
    } else {
        m_moveMode = MoveMode::moveAll;
    }
}

void LineObject::updateMoving(double index, double price)
{
    if (!m_moving)
        return;
    switch (m_moveMode) {
    case MoveMode::moveStart:
        setStart(index, price);
        break;
    case MoveMode::moveEnd:
        setEnd(index, price);
        break;
    case MoveMode::moveAll:
        DrawingObject::updateMoving(index, price);
        break;
    case MoveMode::none:
        break;
    }
}

void LineObject::finishMoving()
{
    DrawingObject::finishMoving();
    m_moveMode = MoveMode::none;
}

std::shared_ptr<DrawingObject> LineObject::copyWith(double index, double price, double startIndex,
                                                    double startPrice) const
{
    return copyPoints<LineObject>(index, price, startIndex, startPrice);
}

QList<DrawingToolbarActionId> LineObject::toolbarActions() const
{
    return lineToolbarActions();
}
