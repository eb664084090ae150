#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <utility>

// Folds every request made during one event-loop turn into one call at the
// turn's end. When the action runs by other means meanwhile, done() drops the
// queued call. The queued call dies with its context object.
class EndOfTurnCall {
public:
    EndOfTurnCall(QObject *context, std::function<void()> action) : m_context(context), m_action(std::move(action)) {}

    void request()
    {
        if (std::exchange(m_pending, true))
            return;
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                if (m_pending)
                    m_action();
            },
            Qt::QueuedConnection);
    }
    void done() { m_pending = false; }

private:
    QObject *m_context;
    std::function<void()> m_action;
    bool m_pending = false;
};
