#include "ui/kit/circular_spinner.h"

#include <QPainter>
#include <QVariantAnimation>

CircularSpinner::CircularSpinner(double diameter, const QColor &color, double strokeWidth, QWidget *parent)
    : QWidget(parent),
      m_diameter(diameter),
      m_color(color),
      m_strokeWidth(strokeWidth),
      m_animation(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(1000);
    m_animation->setLoopCount(-1);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void CircularSpinner::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QSize CircularSpinner::sizeHint() const
{
    return QSize(qRound(m_diameter), qRound(m_diameter));
}

void CircularSpinner::showEvent(QShowEvent *event)
{
    m_animation->start();
    QWidget::showEvent(event);
}

void CircularSpinner::hideEvent(QHideEvent *event)
{
    m_animation->stop();
    QWidget::hideEvent(event);
}

void CircularSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = m_animation->currentValue().toDouble();
    const double half = m_strokeWidth / 2.0;
    const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    painter.setPen(QPen(m_color, m_strokeWidth, Qt::SolidLine, Qt::RoundCap));
    const int start = static_cast<int>(-t * 360.0 * 16);
    painter.drawArc(box, start, 270 * 16);
}
