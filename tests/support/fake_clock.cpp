#include "tests/support/fake_clock.h"

QCoro::Task<> FakeClock::sleep(std::chrono::milliseconds duration, SleepCancel &cancel)
{
    m_sleeps.push_back(duration.count());
    if (cancel.isCancelled())
        co_return;
    co_await Awaiter{this, m_nowMs + duration.count(), &cancel};
}

void FakeClock::advance(std::chrono::milliseconds duration)
{
    const qint64 target = m_nowMs + duration.count();
    while (!m_pending.empty() && m_pending.begin()->first.first <= target) {
        auto node = m_pending.extract(m_pending.begin());
        m_nowMs = node.key().first;
        node.mapped().resume();
    }
    m_nowMs = target;
}
