#include "chart/src/drawing/pitchfork_object.h"

#include "chart/src/drawing/drawing_geometry.h"

#include <QPainter>
#include <QPolygonF>

#include <tuple>

using namespace DrawingGeometry;

const std::array<QRgb, 5> &PitchforkObject::levelColors()
{
    static const std::array<QRgb, 5> colors{0xE62196F3, 0xE64CAF50, 0xFFF44336, 0xE64CAF50, 0xE62196F3};
    return colors;
}

PitchforkObject::PitchforkObject(MapperPtr mapper, double index, double price)
    : ThreePointDrawingObject(std::move(mapper), index, price)
{
}

PitchforkObject::Fork PitchforkObject::fork() const
{
    const QPointF p1 = toCanvas(m_start);
    const QPointF p2 = toCanvas(m_end);
    const QPointF m = (p2 + toCanvas(*m_third)) / 2;
    const QPointF h = p2 - m;
    Fork result{m - p1, {}};
    for (size_t i = 0; i < kLevels.size(); ++i)
        result.origins[i] = kLevels[i] == 0 ? p1 : m + h * kLevels[i];
    return result;
}

std::optional<std::pair<QPointF, QPointF>> PitchforkObject::segmentInBounds(QPointF origin, QPointF direction) const
{
    if (!mapper() || length(direction) < 1e-6)
        return std::nullopt;
    const QRectF &r = mapper()->chartRect();
    std::optional<double> nearest;
    const auto consider = [&](double t) {
        if (t >= 0 && (!nearest || t < *nearest))
            nearest = t;
    };
    if (std::abs(direction.x()) > 1e-6)
        consider((r.right() - origin.x()) / direction.x());
    if (std::abs(direction.y()) > 1e-6) {
        consider((r.top() - origin.y()) / direction.y());
        consider((r.bottom() - origin.y()) / direction.y());
    }
    return std::pair{origin, origin + direction * nearest.value_or(1000)};
}

void PitchforkObject::paint(QPainter &painter, const ToScreen &toScreen)
{
    if (!mapper())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_third) {
        painter.setPen(strokePen(baseColor, strokeWidth()));
        painter.drawLine(toCanvas(m_start), toCanvas(m_end));
    } else if (m_step >= 2) {
        const Fork f = fork();
        std::array<std::optional<std::pair<QPointF, QPointF>>, 5> lines;
        for (size_t i = 0; i < kLevels.size(); ++i) {
            lines[i] = segmentInBounds(f.origins[i], f.direction);
            if (!lines[i])
                continue;
            painter.setPen(QPen(QColor::fromRgba(levelColors()[i]), strokeWidth(), Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(lines[i]->first, lines[i]->second);
        }
        // The outer bands, between levels -1 and -0.5 and between 0.5 and 1.
        painter.setPen(Qt::NoPen);
        for (const auto &[outer, inner, colorLevel] : {std::tuple{0, 1, 0}, std::tuple{3, 4, 3}}) {
            if (!lines[outer] || !lines[inner])
                continue;
            painter.setBrush(withOpacity(levelColors()[colorLevel], 0.1));
            painter.drawPolygon(
                QPolygonF{lines[outer]->first, lines[outer]->second, lines[inner]->second, lines[inner]->first});
        }
        painter.setPen(QPen(withOpacity(baseColor, 0.5), 1));
        painter.drawLine(toCanvas(m_end), toCanvas(*m_third));
    }
    painter.restore();
    if (selected || hovered)
        paintSelection(painter, toScreen);
}

bool PitchforkObject::hitTest(double index, double price) const
{
    if (!mapper() || !m_third)
        return false;
    const QPointF pointer = toCanvas({index, price});
    const Fork f = fork();
    for (const QPointF origin : f.origins) {
        const std::optional<double> distance = distanceToRay(pointer, origin, f.direction, -0.01);
        if (distance && *distance <= kHitDistance)
            return true;
    }
    return false;
}

std::optional<int> PitchforkObject::hitTestHandles(double index, double price, double, double priceTolerance,
                                                   double) const
{
    return thirdFirstHandle(index, price, priceTolerance, false);
}

std::shared_ptr<DrawingObject> PitchforkObject::copyWith(double index, double price, double startIndex,
                                                         double startPrice) const
{
    return copyPointsAndStep<PitchforkObject>(index, price, startIndex, startPrice);
}

QList<DrawingToolbarActionId> PitchforkObject::toolbarActions() const
{
    using Id = DrawingToolbarActionId;
    return {Id::width, Id::lock, Id::deleteAction};
}
