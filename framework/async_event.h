#pragma once

#include <QTimer>

#include <coroutine>
#include <vector>

// A one-shot event for coroutines on one event loop: `co_await event.wait()`
// suspends until set() is called (or returns at once when it already was).
// Waiters resume on the next turn of the loop, never inside set().
class AsyncEvent {
public:
    struct Awaiter {
        AsyncEvent *event;
        bool await_ready() const noexcept { return event->m_set; }
        void await_suspend(std::coroutine_handle<> handle) { event->m_waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    Awaiter wait() { return Awaiter{this}; }
    bool isSet() const { return m_set; }

    void set()
    {
        if (m_set)
            return;
        m_set = true;
        for (const std::coroutine_handle<> handle : std::exchange(m_waiters, {}))
            QTimer::singleShot(0, [handle] { handle.resume(); });
    }

private:
    bool m_set = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};
