#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

// Synthetic input for widget tests (sent straight to the widget under test).
namespace ui_events {

inline void mouse(QWidget *widget, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
                  Qt::MouseButtons buttons = Qt::LeftButton)
{
    const QPointF global = widget->mapToGlobal(QPointF(pos));
    QMouseEvent event(type, QPointF(pos), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// An event at a global position, as the pointer is seen while the widget moves.
inline void atGlobal(QWidget *widget, QEvent::Type type, QPoint global, Qt::MouseButton button = Qt::LeftButton)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, QPointF(widget->mapFromGlobal(global)), QPointF(global),
                      type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void press(QWidget *widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    mouse(widget, QEvent::MouseButtonPress, pos, button, button);
}

inline void release(QWidget *widget, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
{
    mouse(widget, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

inline void move(QWidget *widget, QPoint pos, Qt::MouseButtons buttons = Qt::LeftButton)
{
    mouse(widget, QEvent::MouseMove, pos, Qt::NoButton, buttons);
}

inline void click(QWidget *widget, QPoint pos = QPoint(-1, -1), Qt::MouseButton button = Qt::LeftButton)
{
    if (pos == QPoint(-1, -1))
        pos = widget->rect().center();
    press(widget, pos, button);
    release(widget, pos, button);
}

// A press delivered the way the window system does: to the deepest widget
// under a window position, through the application's event filters.
inline QWidget *pressAt(QWidget *window, QPoint windowPos, Qt::MouseButton button = Qt::LeftButton)
{
    QWidget *target = window->childAt(windowPos);
    if (!target)
        target = window;
    press(target, target->mapFrom(window, windowPos), button);
    return target;
}

inline void clickAt(QWidget *window, QPoint windowPos)
{
    QWidget *target = pressAt(window, windowPos);
    release(target, target->mapFrom(window, windowPos));
}

inline void hover(QWidget *widget, bool enter)
{
    QEvent event(enter ? QEvent::Enter : QEvent::Leave);
    QApplication::sendEvent(widget, &event);
    if (widget->testAttribute(Qt::WA_Hover)) {
        QHoverEvent hoverEvent(enter ? QEvent::HoverEnter : QEvent::HoverLeave, QPointF(1, 1), QPointF(1, 1),
                               QPointF(-1, -1));
        QApplication::sendEvent(widget, &hoverEvent);
    }
}

inline void key(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(widget, &event);
}

} // namespace ui_events
