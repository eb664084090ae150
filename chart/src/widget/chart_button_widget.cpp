#include "chart/src/widget/chart_button_widget.h"

#include "chart/src/widget/chart_icon_widget.h"

#include <QMouseEvent>
#include <QPainter>

ChartButtonWidget::ChartButtonWidget(Options options, QWidget *parent) : QWidget(parent), m_options(std::move(options))
{
    setFixedSize(m_options.size, m_options.size);
    setToolTip(m_options.tooltip);
    setCursor(!m_options.enabled ? Qt::ForbiddenCursor : Qt::PointingHandCursor);
}

void ChartButtonWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_hovered && isActive()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 28));
        painter.drawRoundedRect(QRectF(rect()), 3, 3);
    }
    painter.setOpacity(m_options.opacity);
    const double inset = (m_options.size - m_options.iconSize) / 2.0;
    paintChartIcon(painter, m_options.icon, QRectF(inset, inset, m_options.iconSize, m_options.iconSize),
                   m_hovered && isActive() ? m_options.hoverColor : m_options.color);
    if (!m_options.enabled) {
        painter.setOpacity(1);
        painter.fillRect(rect(), QColor(255, 255, 255, 40));
    }
}

void ChartButtonWidget::mousePressEvent(QMouseEvent *event)
{
    // Every press on the button is its own, active or not.
    event->accept();
    if (event->button() != Qt::LeftButton || !isActive())
        return;
    m_pressed = true;
    if (m_options.actOnPress)
        m_options.onTap();
}

void ChartButtonWidget::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    const bool wasPressed = std::exchange(m_pressed, false);
    if (wasPressed && !m_options.actOnPress && isActive() && rect().contains(event->position().toPoint()))
        m_options.onTap();
}

void ChartButtonWidget::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void ChartButtonWidget::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}
