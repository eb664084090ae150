#include "chart/src/drawing/measure_object.h"

#include "chart/src/drawing/drawing_geometry.h"
#include "chart/src/kline_style/lumtra_chart_style.h"
#include "chart/src/renderer/chart_text_painter.h"
#include "chart/src/utils/math_utils.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

using namespace DrawingGeometry;

namespace {

constexpr double kFontSize = 12;

// An open arrowhead at the tip pointing along angle: 6-px barbs at 30°.
void drawArrow(QPainter &painter, QPointF tip, double angle)
{
    constexpr double barb = std::numbers::pi / 6;
    QPainterPath path;
    path.moveTo(tip - QPointF(std::cos(angle - barb), std::sin(angle - barb)) * 6);
    path.lineTo(tip);
    path.lineTo(tip - QPointF(std::cos(angle + barb), std::sin(angle + barb)) * 6);
    painter.drawPath(path);
}

// The label box below the measurement (above it near the pane's bottom), kept inside the pane.
QRectF labelBox(const QRectF &r, QSizeF text, const QRectF &pane)
{
    double y = r.bottom() + 8;
    if (y + text.height() + 12 > pane.bottom())
        y = r.top() - text.height() - 8;
    QRectF box(r.center().x() - text.width() / 2 - 8, y - 6, text.width() + 16, text.height() + 12);
    if (box.left() < pane.left())
        box.translate(pane.left() - box.left(), 0);
    else if (box.right() > pane.right())
        box.translate(pane.right() - box.right(), 0);
    if (box.top() < pane.top())
        box.translate(0, pane.top() - box.top());
    else if (box.bottom() > pane.bottom())
        box.translate(0, pane.bottom() - box.bottom());
    return box;
}

} // namespace

MeasureObject::MeasureObject(MapperPtr mapper, double index, double price)
    : TwoPointDrawingObject(std::move(mapper), index, price)
{
}

QString MeasureObject::formatDuration(qint64 milliseconds)
{
    const qint64 ms = milliseconds < 0 ? -milliseconds : milliseconds;
    const qint64 parts[] = {ms / 86'400'000, ms % 86'400'000 / 3'600'000, ms % 3'600'000 / 60'000};
    const char units[] = {'d', 'h', 'm'};
    QStringList text;
    for (int i = 0; i < 3; ++i) {
        if (parts[i] > 0)
            text.append(QString::number(parts[i]) + QLatin1Char(units[i]));
    }
    return text.isEmpty() ? QStringLiteral("0m") : text.join(u' ');
}

qint64 MeasureObject::bars() const
{
    return qint64(std::round(m_end.index - m_start.index));
}

QString MeasureObject::labelText() const
{
    const double change = m_end.price - m_start.price;
    const double percent = m_start.price == 0 ? 0 : change / m_start.price * 100;
    const int precision = mapper() ? mapper()->style().pricePrecision() : 2;
    const qint64 duration = mapper() ? mapper()->getDurationForIndexCount(
                                qint64(std::round(std::abs(m_end.index - m_start.index))))
                                     : 0;
    return MathUtils::groupedDecimal(precision, change) + QStringLiteral(" (") + QString::number(percent, 'f', 2)
           + QStringLiteral("%)\n") + QString::number(bars()) + QStringLiteral(" bars, ") + formatDuration(duration);
}

void MeasureObject::paint(QPainter &painter, const ToScreen &)
{
    if (!mapper())
        return;
    const QRectF r = QRectF(toCanvas(m_start), toCanvas(m_end)).normalized();
    const QPointF c = r.center();
    const QRgb rgb = color();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(r, withOpacity(rgb, 0.1));
    painter.setPen(QPen(QColor::fromRgba(rgb), 1));
    painter.drawLine(QPointF(r.left(), c.y()), QPointF(r.right(), c.y()));
    painter.drawLine(QPointF(c.x(), r.top()), QPointF(c.x(), r.bottom()));
    painter.setPen(QPen(QColor::fromRgba(rgb), 1.5));
    drawArrow(painter, {r.left(), c.y()}, std::numbers::pi);
    drawArrow(painter, {r.right(), c.y()}, 0);
    drawArrow(painter, {c.x(), r.top()}, -std::numbers::pi / 2);
    drawArrow(painter, {c.x(), r.bottom()}, std::numbers::pi / 2);

    const QString text = labelText();
    const ChartTextStyle textStyle(rgb, kFontSize);
    const QRectF box = labelBox(r, textPainter().measure(text, textStyle), mapper()->mainRect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(0xFF2A2E39, 0.8));
    painter.drawRoundedRect(box, 4, 4);
    textPainter().draw(painter, box.topLeft() + QPointF(8, 6), text, textStyle);
    painter.restore();
}

bool MeasureObject::hitTest(double index, double price) const
{
    return index >= std::min(m_start.index, m_end.index) && index <= std::max(m_start.index, m_end.index)
           && price >= std::min(m_start.price, m_end.price) && price <= std::max(m_start.price, m_end.price);
}

std::shared_ptr<DrawingObject> MeasureObject::copyWith(double index, double price, double startIndex,
                                                       double startPrice) const
{
    return copyPoints<MeasureObject>(index, price, startIndex, startPrice);
}
