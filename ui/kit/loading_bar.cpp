#include "ui/kit/loading_bar.h"

#include "ui/kit/app_colors.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QVariantAnimation>

namespace {
constexpr int kBarHeight = 2;
constexpr int kPeriodMs = 2000;
} // namespace

LoadingBar::LoadingBar(double segmentWidth, QWidget *parent)
    : QWidget(parent), m_segmentWidth(segmentWidth), m_controller(new QVariantAnimation(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The strip hangs below the top edge; the widget itself is only as high
    // as the strip so it can be laid over a body's top edge.
    setFixedHeight(kBarHeight);
    m_controller->setStartValue(0.0);
    m_controller->setEndValue(1.0);
    m_controller->setDuration(kPeriodMs);
    m_controller->setLoopCount(-1);
    connect(m_controller, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toDouble();
        update();
    });
}

double LoadingBar::segmentLeft(double stripWidth, double segmentWidth, double t)
{
    return -segmentWidth + (stripWidth + segmentWidth) * t;
}

int LoadingBar::stripWidth() const
{
    // A bar that no layout has sized (unbounded) spans the screen.
    if (width() > 0 && (parentWidget() || testAttribute(Qt::WA_Resized)))
        return width();
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->size().width() : 0;
}

QSize LoadingBar::sizeHint() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return QSize(screen ? screen->size().width() : 0, kBarHeight);
}

void LoadingBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const double w = stripWidth();
    const double left = segmentLeft(w, m_segmentWidth, m_progress);
    const QRectF segment(left, 0, m_segmentWidth, kBarHeight);
    QLinearGradient gradient(segment.topLeft(), segment.topRight());
    QColor accent = QColor::fromRgba(AppColors::accent);
    QColor clear = accent;
    clear.setAlpha(0);
    gradient.setColorAt(0, clear);
    gradient.setColorAt(0.5, accent);
    gradient.setColorAt(1, clear);
    painter.setClipRect(QRectF(0, 0, w, kBarHeight));
    painter.fillRect(segment, gradient);
}

void LoadingBar::showEvent(QShowEvent *event)
{
    if (m_controller->state() != QAbstractAnimation::Running)
        m_controller->start();
    QWidget::showEvent(event);
}

void LoadingBar::hideEvent(QHideEvent *event)
{
    m_controller->stop();
    QWidget::hideEvent(event);
}
