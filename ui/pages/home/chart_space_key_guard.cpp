#include "ui/pages/home/chart_space_key_guard.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QVBoxLayout>

ChartSpaceKeyGuard::ChartSpaceKeyGuard(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child)
{
    setObjectName(QStringLiteral("chartSpaceKeyGuard"));
    setFocusPolicy(Qt::ClickFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    watch(child);
}

bool ChartSpaceKeyGuard::holdsFocus() const
{
    // The window's focus widget: the one its key events go to while it is active.
    const QWidget *focused = window()->focusWidget();
    return focused && (focused == this || isAncestorOf(focused));
}

// Every widget inside is watched, including those the chart adds later
// (the chart view itself, the quick-trade panel).
void ChartSpaceKeyGuard::watch(QObject *object)
{
    if (!object->isWidgetType())
        return;
    object->installEventFilter(this);
    for (QObject *child : object->children())
        watch(child);
}

bool ChartSpaceKeyGuard::swallowsSpace(QObject *receiver, QEvent *event) const
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return false;
    // Key events reach the guard and the widgets inside only while the focus is inside.
    if (static_cast<QKeyEvent *>(event)->key() != Qt::Key_Space)
        return false;
    // A text field takes the space as text, as it would anywhere else.
    const auto *widget = qobject_cast<const QWidget *>(receiver);
    return !(widget && widget->testAttribute(Qt::WA_InputMethodEnabled));
}

bool ChartSpaceKeyGuard::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded:
        watch(static_cast<QChildEvent *>(event)->child());
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (!holdsFocus())
            setFocus(Qt::MouseFocusReason);
        break;
    default:
        if (swallowsSpace(watched, event)) {
            // Accepting the override keeps a Space shortcut from firing; the
            // key press that follows is dropped.
            event->accept();
            return event->type() != QEvent::ShortcutOverride;
        }
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool ChartSpaceKeyGuard::event(QEvent *event)
{
    if (swallowsSpace(this, event)) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}
