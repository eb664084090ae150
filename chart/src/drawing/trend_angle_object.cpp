#include "chart/src/drawing/trend_angle_object.h"

#include "chart/src/drawing/drawing_geometry.h"
#include "chart/src/renderer/chart_text_painter.h"

#include <QPainter>

#include <cmath>
#include <numbers>

using namespace DrawingGeometry;

namespace {

constexpr double kGuideLength = 50;

// The arc from canvas angle 0 to -theta in 0.02-rad dashes every 0.12 rad.
void drawDashedArc(QPainter &painter, QPointF centre, double theta)
{
    const double end = -theta;
    const double direction = end < 0 ? -1 : 1;
    const double span = std::abs(end);
    const auto at = [&](double angle) { return centre + QPointF(std::cos(angle), std::sin(angle)) * kGuideLength; };
    for (double s = 0; s < span; s += 0.02 + 0.1) {
        const double from = direction * s;
        const double to = direction * std::min(s + 0.02, span);
        painter.drawLine(at(from), at(to));
    }
}

} // namespace

TrendAngleObject::TrendAngleObject(MapperPtr mapper, double index, double price)
    : TwoPointDrawingObject(std::move(mapper), index, price)
{
}

QString TrendAngleObject::angleText(double theta)
{
    return QString::number(theta * 180 / std::numbers::pi, 'f', 1) + QChar(0x00B0);
}

void TrendAngleObject::paint(QPainter &painter, const ToScreen &toScreen)
{
    const QPointF a = startPixel(toScreen);
    const QPointF b = endPixel(toScreen);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(strokePen(baseColor, strokeWidth()));
    drawStyledSegment(painter, a, b, style);

    QPen guide(withOpacity(baseColor, 0.7), 1, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(guide);
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    const double theta = std::atan2(-dy, dx);
    drawDashes(painter, a, a + QPointF(kGuideLength, 0), 1, 3);
    drawDashes(painter, a, a + QPointF(std::cos(theta), -std::sin(theta)) * kGuideLength, 1, 3);
    if (std::abs(dx) > 0.1 || std::abs(dy) > 0.1) {
        if (std::abs(theta) >= 0.001)
            drawDashedArc(painter, a, theta);
        const QPointF textAt = a + QPointF(std::cos(theta / 2), -std::sin(theta / 2)) * (kGuideLength + 5);
        textPainter().draw(painter, textAt, angleText(theta), ChartTextStyle(baseColor | 0xFF000000, 12));
    }
    painter.restore();
    if (selected || hovered)
        paintSelection(painter, toScreen);
}

bool TrendAngleObject::hitTest(double index, double price) const
{
    return hitsSegmentInData(index, price, 0.8, 0.0001, 0.03);
}

std::shared_ptr<DrawingObject> TrendAngleObject::copyWith(double index, double price, double startIndex,
                                                          double startPrice) const
{
    return copyPoints<TrendAngleObject>(index, price, startIndex, startPrice);
}
