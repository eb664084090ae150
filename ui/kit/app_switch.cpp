#include "ui/kit/app_switch.h"

#include "ui/kit/accent_track.h"
#include "ui/kit/app_colors.h"
#include "ui/kit/text_widget.h"

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace {
constexpr int kPad = 3;
constexpr int kSegment = 60;
constexpr double kTrackRadius = 26;

TextWidget *segmentLabel(const QString &text, QWidget *parent)
{
    TextWidget::Options style;
    style.weight = 600;
    style.softWrap = false;
    style.textAlign = Qt::AlignHCenter;
    auto *label = new TextWidget(text, style, parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}
} // namespace

AppSwitch::AppSwitch(bool value, const QString &leftLabel, const QString &rightLabel, std::function<void()> onLeftTap,
                     std::function<void()> onRightTap, QWidget *parent)
    : QWidget(parent),
      m_value(value),
      m_onLeftTap(std::move(onLeftTap)),
      m_onRightTap(std::move(onRightTap)),
      m_left(segmentLabel(leftLabel, this)),
      m_right(segmentLabel(rightLabel, this)),
      m_slide(new QVariantAnimation(this)),
      m_thumbLeft(value ? 0 : kSegment)
{
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    m_left->setGeometry(kPad, kPad, kSegment, 20);
    m_right->setGeometry(kPad + kSegment, kPad, kSegment, 20);
    m_slide->setDuration(180);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_thumbLeft = v.toDouble();
        update();
    });
    refreshLabels();
}

void AppSwitch::setValue(bool value)
{
    if (value == m_value)
        return;
    m_value = value;
    m_slide->stop();
    m_slide->setStartValue(m_thumbLeft);
    m_slide->setEndValue(value ? 0.0 : double(kSegment));
    m_slide->start();
    refreshLabels();
}

void AppSwitch::refreshLabels()
{
    m_left->setColor(m_value ? QColor(Qt::white) : QColor::fromRgba(AppColors::text));
    m_right->setColor(m_value ? QColor::fromRgba(AppColors::text) : QColor(Qt::white));
}

void AppSwitch::paintTrackAhead()
{
    const double ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QImage image(kSize * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    AccentTrack::paintTrack(painter, QRectF(QPointF(), kSize), kTrackRadius);
}

void AppSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    AccentTrack::paintTrack(painter, rect(), kTrackRadius);
    AccentTrack::paintThumb(painter, QRectF(kPad + m_thumbLeft, kPad, kSegment, 20), kTrackRadius);
}

void AppSwitch::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}

void AppSwitch::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    const double x = event->position().x() - kPad;
    if (x < kSegment) {
        if (m_onLeftTap)
            m_onLeftTap();
    } else if (m_onRightTap) {
        m_onRightTap();
    }
}
