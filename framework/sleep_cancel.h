#pragma once

#include <functional>
#include <utility>

// Lets whoever started a sleep end it early: a sleep given a SleepCancel
// returns inside cancel() (or at once when it already was cancelled), so no
// coroutine is left waiting out a delay nobody needs any more.
class SleepCancel {
public:
    bool isCancelled() const { return m_cancelled; }

    void cancel()
    {
        m_cancelled = true;
        if (std::function<void()> wake = std::exchange(m_wake, {}))
            wake();
    }

    // For clocks: how to end the sleep in progress; cleared when it ends.
    void setWake(std::function<void()> wake) { m_wake = std::move(wake); }

private:
    bool m_cancelled = false;
    std::function<void()> m_wake;
};
