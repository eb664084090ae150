#pragma once

#include "framework/clock.h"

#include <coroutine>
#include <map>
#include <optional>
#include <utility>
#include <vector>

// A clock that only moves when the test advances it. Sleeps resume in order
// of their deadlines (ties in the order they started).
class FakeClock final : public Clock {
public:
    explicit FakeClock(qint64 startMs = 1'700'000'000'000) : m_nowMs(startMs) {}

    qint64 nowMs() const override { return m_nowMs; }
    qint64 nowMicros() const override { return m_nowMs * 1000; }
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;

    // Moves time forward, resuming every sleep whose deadline is reached.
    void advance(std::chrono::milliseconds duration);
    // The durations of every sleep started so far, in order.
    const std::vector<qint64> &sleeps() const { return m_sleeps; }
    size_t pendingCount() const { return m_pending.size(); }
    // When the earliest pending sleep ends; none while nothing sleeps.
    std::optional<qint64> nextDeadlineMs() const
    {
        return m_pending.empty() ? std::nullopt : std::optional<qint64>(m_pending.begin()->first.first);
    }

private:
    struct Awaiter {
        FakeClock *clock;
        qint64 deadline;
        bool await_ready() const noexcept { return deadline <= clock->m_nowMs; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            clock->m_pending.emplace(std::make_pair(deadline, clock->m_sequence++), handle);
        }
        void await_resume() const noexcept {}
    };

    qint64 m_nowMs;
    quint64 m_sequence = 0;
    std::map<std::pair<qint64, quint64>, std::coroutine_handle<>> m_pending;
    std::vector<qint64> m_sleeps;
};
