#include "common/widgets/clock_timer.h"

#include "common/framework/async.h"
#include "common/framework/clock.h"

namespace {
QCoro::Task<> fireAfter(int delayMs, std::weak_ptr<quint64> generation, quint64 expected, QPointer<QObject> owner,
                        std::function<void()> callback, bool *active)
{
    co_await Clock::current().sleep(std::chrono::milliseconds(delayMs));
    const auto alive = generation.lock();
    if (!alive || *alive != expected || !owner)
        co_return;
    *active = false;
    callback();
}
} // namespace

ClockTimer::ClockTimer(QObject *owner) : m_owner(owner), m_generation(std::make_shared<quint64>(0)) {}

ClockTimer::~ClockTimer()
{
    cancel();
}

void ClockTimer::start(int delayMs, std::function<void()> callback)
{
    cancel();
    m_active = true;
    runDetached(fireAfter(delayMs, m_generation, *m_generation, m_owner, std::move(callback), &m_active));
}

void ClockTimer::cancel()
{
    ++*m_generation;
    m_active = false;
}
