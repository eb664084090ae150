#include "framework/clock_driven_timer.h"

#include "framework/async.h"
#include "framework/clock.h"

namespace {

QCoro::Task<> runTimer(std::weak_ptr<bool> running, std::chrono::milliseconds delay, bool periodic,
                       std::function<void()> callback)
{
    while (true) {
        co_await Clock::current().sleep(delay);
        const std::shared_ptr<bool> alive = running.lock();
        if (!alive || !*alive)
            co_return;
        if (!periodic)
            *alive = false;
        callback();
        if (!periodic || !*alive)
            co_return;
    }
}

} // namespace

void ClockDrivenTimer::startSingleShot(std::chrono::milliseconds delay, std::function<void()> callback)
{
    start(delay, false, std::move(callback));
}

void ClockDrivenTimer::startPeriodic(std::chrono::milliseconds interval, std::function<void()> callback)
{
    start(interval, true, std::move(callback));
}

void ClockDrivenTimer::cancel()
{
    if (m_running)
        *m_running = false;
    m_running.reset();
}

void ClockDrivenTimer::start(std::chrono::milliseconds delay, bool periodic, std::function<void()> callback)
{
    cancel();
    m_running = std::make_shared<bool>(true);
    runDetached(runTimer(m_running, delay, periodic, std::move(callback)));
}
