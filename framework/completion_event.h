#pragma once

#include <coroutine>
#include <vector>

// A one-time event that coroutines await; complete() resumes every waiter in
// order. Awaiting a completed event does not suspend. Hold it in a shared_ptr
// when the completer may outlive the waiters' owner.
class CompletionEvent {
public:
    bool isComplete() const { return m_complete; }

    void complete()
    {
        if (m_complete)
            return;
        m_complete = true;
        const std::vector<std::coroutine_handle<>> waiters = std::move(m_waiters);
        m_waiters.clear();
        for (std::coroutine_handle<> waiter : waiters)
            waiter.resume();
    }

    auto operator co_await() noexcept
    {
        struct Awaiter {
            CompletionEvent *event;
            bool await_ready() const noexcept { return event->m_complete; }
            void await_suspend(std::coroutine_handle<> handle) { event->m_waiters.push_back(handle); }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

private:
    bool m_complete = false;
    std::vector<std::coroutine_handle<>> m_waiters;
};
