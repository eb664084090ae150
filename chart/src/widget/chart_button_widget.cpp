#include "chart/src/widget/chart_button_widget.h"

#include "chart/src/widget/chart_icon_widget.h"
#include "chart/src/widget/controls/utils_tip.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

ChartButtonWidget::ChartButtonWidget(Options options, QWidget *parent) : QWidget(parent), m_options(std::move(options))
{
    if (m_options.type == Type::icon)
        setFixedSize(m_options.size, m_options.size);
    else
        setFixedSize(m_options.fixedSize);
    if (!m_options.tooltip.isEmpty())
        new UtilsTip(this, m_options.tooltip);
    setEnabledState(m_options.enabled);
}

ChartButtonWidget *ChartButtonWidget::primary(const QString &text, std::function<void()> onTap, QSize size,
                                              double borderRadius, QWidget *parent)
{
    return new ChartButtonWidget({.type = Type::primary,
                                  .onTap = std::move(onTap),
                                  .text = text,
                                  .fixedSize = size,
                                  .borderRadius = borderRadius},
                                 parent);
}

ChartButtonWidget *ChartButtonWidget::secondary(const QString &text, std::function<void()> onTap, QSize size,
                                                double borderRadius, QWidget *parent)
{
    return new ChartButtonWidget({.type = Type::secondary,
                                  .onTap = std::move(onTap),
                                  .text = text,
                                  .fixedSize = size,
                                  .borderRadius = borderRadius},
                                 parent);
}

void ChartButtonWidget::setEnabledState(bool enabled)
{
    m_options.enabled = enabled;
    setCursor(!enabled ? Qt::ForbiddenCursor : Qt::PointingHandCursor);
    update();
}

void ChartButtonWidget::paintTextKind(QPainter &painter)
{
    const bool primary = m_options.type == Type::primary;
    const double radius = m_options.borderRadius;
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.save();
    painter.setClipPath(shape);
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, primary ? QColor(0xFF, 0x66, 0x1A) : QColor(0x44, 0x44, 0x44));
    fill.setColorAt(1, primary ? QColor(0xFF, 0x47, 0x05) : QColor(0x30, 0x30, 0x30));
    painter.fillPath(shape, fill);
    // Inset shadows without blur: a dark line along the top, a light one along the bottom.
    painter.fillRect(QRectF(0, 0, width(), 0.49), QColor(0, 0, 0, 0x80));
    painter.fillRect(QRectF(0, height() - 0.49, width(), 0.49), QColor(255, 255, 255, 0x0C));
    if (!primary) {
        painter.setPen(QPen(QColor(0x4D, 0x4D, 0x4D), 0.97 * 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape); // half of the stroke lies inside the clip
    }
    if (m_hovered && isActive())
        painter.fillPath(shape, QColor(255, 255, 255, 20));
    painter.restore();
    if (m_options.border) {
        painter.setPen(QPen(m_options.borderColor, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    }
    QFont font = painter.font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, m_options.text);
}

void ChartButtonWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_options.type != Type::icon) {
        paintTextKind(painter);
    } else if (m_hovered && isActive()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 28));
        painter.drawRoundedRect(QRectF(rect()), 3, 3);
    }
    if (m_options.type == Type::icon) {
        painter.setOpacity(m_options.opacity);
        const double inset = (m_options.size - m_options.iconSize) / 2.0;
        paintChartIcon(painter, m_options.icon, QRectF(inset, inset, m_options.iconSize, m_options.iconSize),
                       m_hovered && isActive() ? m_options.hoverColor : m_options.color);
    }
    if (!m_options.enabled) {
        painter.setOpacity(1);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_options.borderRadius, m_options.borderRadius);
        painter.fillPath(shape, QColor(255, 255, 255, 77)); // 30 %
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
