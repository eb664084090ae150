#include "ui/kit/keyboard_state_guard.h"

#include <QEvent>
#include <QVBoxLayout>

KeyboardStateGuard::KeyboardStateGuard(QWidget *child, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
}

bool KeyboardStateGuard::event(QEvent *event)
{
    if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)
        refreshViewId();
    return QWidget::event(event);
}

void KeyboardStateGuard::refreshViewId()
{
    const QWidget *top = window();
    const QVariant id = top ? top->property("ombrixViewId") : QVariant();
    m_viewId = id.isValid() ? std::optional<int>(id.toInt()) : std::nullopt;
}
