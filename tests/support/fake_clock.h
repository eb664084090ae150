#pragma once

#include "framework/clock.h"

#include <coroutine>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A clock that only moves when the test advances it. Sleeps resume in order
// of their deadlines (ties in the order they started).
class FakeClock final : public Clock {
public:
    using Clock::sleep;

    explicit FakeClock(qint64 startMs = 1'700'000'000'000) : m_nowMs(startMs) {}

    qint64 nowMs() const override { return m_nowMs; }
    qint64 nowMicros() const override { return m_nowMs * 1000; }
    QCoro::Task<> sleep(std::chrono::milliseconds duration, SleepCancel &cancel) override;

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
    using PendingKey = std::pair<qint64, quint64>;

    // A cancelled sleep leaves the queue and resumes at once, time unmoved;
    // once the clock is gone (a test ended under a request), nothing resumes.
    struct Awaiter {
        FakeClock *clock;
        qint64 deadline;
        SleepCancel *cancel;
        bool await_ready() const noexcept { return deadline <= clock->m_nowMs; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            const PendingKey key(deadline, clock->m_sequence++);
            clock->m_pending.emplace(key, handle);
            cancel->setWake([clock = clock, alive = std::weak_ptr<bool>(clock->m_alive), key] {
                if (alive.expired())
                    return;
                auto node = clock->m_pending.extract(key);
                if (!node.empty())
                    node.mapped().resume();
            });
        }
        void await_resume() const { cancel->setWake({}); }
    };

    const std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    qint64 m_nowMs;
    quint64 m_sequence = 0;
    std::map<PendingKey, std::coroutine_handle<>> m_pending;
    std::vector<qint64> m_sleeps;
};
