#include "ui/kit/app_toggle_switch.h"

#include "ui/kit/app_colors.h"
#include "ui/kit/color_utils.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace {
// A full-size switch is 52 x 32 with a 24 px thumb; it is drawn at half size.
constexpr double kTrackW = 26, kTrackH = 16, kThumb = 12;
} // namespace

AppToggleSwitch::AppToggleSwitch(bool value, std::function<void(bool)> onChanged, Qt::Alignment alignment,
                                 QWidget *parent)
    : QWidget(parent),
      m_value(value),
      m_onChanged(std::move(onChanged)),
      m_alignment(alignment),
      m_slide(new QVariantAnimation(this)),
      m_position(value ? 1.0 : 0.0)
{
    setMinimumSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    m_slide->setDuration(200);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_position = v.toDouble();
        update();
    });
}

void AppToggleSwitch::setValue(bool value)
{
    if (value == m_value)
        return;
    m_value = value;
    m_slide->stop();
    m_slide->setStartValue(m_position);
    m_slide->setEndValue(value ? 1.0 : 0.0);
    m_slide->start();
}

QRectF AppToggleSwitch::trackRect() const
{
    const double left = (m_alignment & Qt::AlignRight) ? width() - kTrackW : 0.0;
    return QRectF(left, (height() - kTrackH) / 2.0, kTrackW, kTrackH);
}

void AppToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = trackRect();
    const double t = m_position;
    const QColor trackOn = AppColors::withOpacity(AppColors::accent, 0.4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(*ColorUtils::lerp(QColor::fromRgba(AppColors::body), trackOn, t));
    painter.drawRoundedRect(track, kTrackH / 2, kTrackH / 2);
    const double inset = (kTrackH - kThumb) / 2;
    const double x = track.left() + inset + (track.width() - kThumb - 2 * inset) * t;
    painter.setBrush(
        *ColorUtils::lerp(QColor::fromRgba(AppColors::secondaryText), QColor::fromRgba(AppColors::accent), t));
    painter.drawEllipse(QRectF(x, track.top() + inset, kThumb, kThumb));
}

void AppToggleSwitch::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void AppToggleSwitch::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && trackRect().contains(event->position()) && m_onChanged)
        m_onChanged(!m_value);
}
