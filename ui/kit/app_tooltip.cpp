#include "ui/kit/app_tooltip.h"

#include "core/i18n/translation.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace {
QFrame *buildHint(QWidget *window, const QString &text, bool selectable, int maxWidth)
{
    auto *hint = new QFrame(window);
    hint->setObjectName(QStringLiteral("appTooltipHint"));
    hint->setStyleSheet(QStringLiteral("#appTooltipHint { background: #303030; border: 1px solid #4B4C4E;"
                                       " border-radius: 6px; }"));
    auto *layout = new QVBoxLayout(hint);
    layout->setContentsMargins(8, 6, 8, 6);
    auto *label = new QLabel(text, hint);
    label->setStyleSheet(QStringLiteral("color: white; font-size: 12px; font-weight: 500; background: transparent;"));
    label->setWordWrap(true);
    label->setMaximumWidth(maxWidth - 16);
    if (selectable)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    else
        hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label);
    hint->adjustSize();
    return hint;
}
} // namespace

AppTooltip *AppTooltip::attach(QWidget *control, const QString &message, bool selectable, int maxWidth)
{
    return new AppTooltip(control, message, selectable, maxWidth);
}

AppTooltip::AppTooltip(QWidget *control, const QString &message, bool selectable, int maxWidth)
    : QObject(control), m_control(control), m_message(message), m_selectable(selectable), m_maxWidth(maxWidth)
{
    control->setAttribute(Qt::WA_Hover);
    control->installEventFilter(this);
}

AppTooltip::~AppTooltip()
{
    m_showTimer.cancel();
    m_hideTimer.cancel();
    m_autoHideTimer.cancel();
    if (m_hint)
        m_hint->deleteLater();
}

void AppTooltip::setMessage(const QString &message)
{
    m_message = message;
}

bool AppTooltip::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_control) {
        if (type == QEvent::Enter) {
            m_overControl = true;
            m_showTimer.startSingleShot(std::chrono::milliseconds(kShowDelayMs), [this] { show(); });
        } else if (type == QEvent::Leave) {
            m_overControl = false;
            if (m_selectable) {
                scheduleHideCheck();
            } else {
                m_showTimer.cancel();
                hide();
            }
        } else if (type == QEvent::Hide) {
            m_overControl = false;
            m_showTimer.cancel();
            hide();
        }
    } else if (watched == m_hint) {
        if (type == QEvent::Enter) {
            m_overHint = true;
        } else if (type == QEvent::Leave) {
            m_overHint = false;
            scheduleHideCheck();
        }
    }
    return false;
}

void AppTooltip::show()
{
    if (m_hint || !m_control || !m_control->isVisible())
        return;
    m_hint = buildHint(m_control->window(), i18n(m_message), m_selectable, m_maxWidth);
    m_hint->installEventFilter(this);
    place();
    m_hint->show();
    m_hint->raise();
    m_autoHideTimer.startSingleShot(std::chrono::milliseconds(kAutoHideMs), [this] {
        if (m_selectable)
            hideCheck();
        else
            hide();
    });
}

void AppTooltip::place()
{
    QWidget *window = m_control->window();
    const QPoint topLeft = m_control->mapTo(window, QPoint(0, 0));
    const int gap = m_selectable ? 5 : 15;
    QPoint position(topLeft.x(), topLeft.y() + m_control->height() + gap);
    if (!m_selectable) {
        position.setX(topLeft.x() + (m_control->width() - m_hint->width()) / 2);
        if (position.y() + m_hint->height() > window->height())
            position.setY(topLeft.y() - gap - m_hint->height());
        position.setX(std::clamp(position.x(), 0, std::max(0, window->width() - m_hint->width())));
    }
    m_hint->move(position);
}

void AppTooltip::hide()
{
    m_autoHideTimer.cancel();
    m_hideTimer.cancel();
    m_overHint = false;
    if (m_hint)
        m_hint->deleteLater();
    m_hint = nullptr;
}

void AppTooltip::scheduleHideCheck()
{
    if (m_overControl || m_overHint)
        return;
    m_hideTimer.startSingleShot(std::chrono::milliseconds(kHideCheckMs), [this] { hideCheck(); });
}

void AppTooltip::hideCheck()
{
    if (!m_overControl && !m_overHint)
        hide();
}
