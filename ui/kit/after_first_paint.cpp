#include "ui/kit/after_first_paint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

void AfterFirstPaint::run(QWidget *widget, std::function<void()> step)
{
    new AfterFirstPaint(widget, std::move(step));
}

AfterFirstPaint::AfterFirstPaint(QWidget *widget, std::function<void()> step) : QObject(widget), m_step(std::move(step))
{
    widget->installEventFilter(this);
}

bool AfterFirstPaint::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        // The frame being painted is flushed before the event loop's next turn.
        QTimer::singleShot(0, watched, std::move(m_step));
        deleteLater();
    }
    return false;
}
