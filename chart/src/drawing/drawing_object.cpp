#include "chart/src/drawing/drawing_object.h"

#include "chart/src/drawing/drawing_geometry.h"
#include "chart/src/renderer/chart_text_painter.h"

#include <QPainter>

#include <cmath>

namespace {

std::shared_ptr<ChartTextPainter> &installedTextPainter()
{
    static std::shared_ptr<ChartTextPainter> painter;
    return painter;
}

} // namespace

QString toString(LineStyle style)
{
    static const char *const names[] = {"solid", "dashed", "dotted"};
    return QStringLiteral("LineStyle.") + QLatin1String(names[int(style)]);
}

QString toString(MoveMode mode)
{
    static const char *const names[] = {"none", "moveStart", "moveEnd", "moveAll"};
    return QStringLiteral("MoveMode.") + QLatin1String(names[int(mode)]);
}

QString toString(DrawingToolbarActionId id)
{
    static const char *const names[] = {"color", "width", "fontSize", "dashed", "lock", "delete"};
    return QStringLiteral("DrawingToolbarActionId.") + QLatin1String(names[int(id)]);
}

void DrawingObject::startMoving(double index, double price)
{
    m_moving = true;
    m_dragStart = ChartDataPoint{index, price};
    m_dragOrigins.clear();
    for (const ChartDataPoint *anchor : movableAnchors())
        m_dragOrigins.append(*anchor);
}

void DrawingObject::updateMoving(double index, double price)
{
    if (!m_moving || !m_dragStart)
        return;
    const double dIndex = index - m_dragStart->index;
    const double dPrice = price - m_dragStart->price;
    const QList<ChartDataPoint *> anchors = movableAnchors();
    for (qsizetype i = 0; i < std::min(anchors.size(), m_dragOrigins.size()); ++i)
        *anchors.at(i) = {m_dragOrigins.at(i).index + dIndex, m_dragOrigins.at(i).price + dPrice};
}

void DrawingObject::finishMoving()
{
    m_moving = false;
    m_dragStart.reset();
    m_dragOrigins.clear();
}

ChartTextPainter &DrawingObject::textPainter()
{
    const std::shared_ptr<ChartTextPainter> &installed = installedTextPainter();
    return installed ? *installed : *ChartTextPainter::shared();
}

void DrawingObject::setTextPainter(std::shared_ptr<ChartTextPainter> painter)
{
    installedTextPainter() = std::move(painter);
}

QPointF DrawingObject::toPixel(double index, double price, const ToScreen &toScreen) const
{
    if (m_mapper)
        return m_mapper->dataToCanvas(index, price);
    return toScreen ? toScreen(index, price) : QPointF();
}

bool DrawingObject::isNearHandle(ChartDataPoint point, double index, double price, double priceTolerance)
{
    return std::abs(index - point.index) <= kHandleIndexTolerance && std::abs(price - point.price) <= priceTolerance;
}

void DrawingObject::paintHandle(QPainter &painter, QPointF centre) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0xFFFFFFFF));
    painter.drawEllipse(centre, 4, 4);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgba(baseColor), 1));
    painter.drawEllipse(centre, 4, 4);
    painter.restore();
}
