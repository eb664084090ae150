#include "chart/src/widget/controls/chart_check_widget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kBox = 16;
constexpr int kPadding = 2;

} // namespace

ChartCheckWidget::ChartCheckWidget(bool value, std::function<void(bool)> onChanged, QWidget *parent)
    : QWidget(parent), m_value(value), m_onChanged(std::move(onChanged))
{
    setFixedSize(kBox + 2 * kPadding, kBox + 2 * kPadding);
    setCursor(Qt::PointingHandCursor);
}

void ChartCheckWidget::setValue(bool value)
{
    m_value = value;
    update();
}

void ChartCheckWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(kPadding + 0.5, kPadding + 0.5, kBox - 1, kBox - 1);
    if (!m_value) {
        painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
        painter.setBrush(QColor(0x2B, 0x2B, 0x2B));
        painter.drawRoundedRect(box, 3, 3);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF, 0x57, 0x14));
    painter.drawRoundedRect(box, 3, 3);
    QPainterPath tick;
    tick.moveTo(kPadding + 4, kPadding + 8.2);
    tick.lineTo(kPadding + 6.8, kPadding + 11);
    tick.lineTo(kPadding + 12, kPadding + 5.2);
    painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
}

void ChartCheckWidget::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void ChartCheckWidget::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onChanged)
        m_onChanged(!m_value);
}
