#include "framework/clock_driven_timer.h"

#include "framework/async.h"
#include "framework/clock.h"
#include "framework/sleep_cancel.h"

struct ClockDrivenTimer::Run {
    bool active = true;
    SleepCancel wait;
};

namespace {

QCoro::Task<> runTimer(std::shared_ptr<ClockDrivenTimer::Run> run, std::chrono::milliseconds delay, bool periodic,
                       std::function<void()> callback)
{
    while (true) {
        co_await Clock::current().sleep(delay, run->wait);
        if (!run->active)
            co_return;
        if (!periodic)
            run->active = false;
        callback();
        if (!periodic || !run->active)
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

bool ClockDrivenTimer::isActive() const
{
    return m_run && m_run->active;
}

void ClockDrivenTimer::cancel()
{
    const std::shared_ptr<Run> run = std::move(m_run);
    if (!run)
        return;
    run->active = false;
    run->wait.cancel();
}

void ClockDrivenTimer::start(std::chrono::milliseconds delay, bool periodic, std::function<void()> callback)
{
    cancel();
    m_run = std::make_shared<Run>();
    runDetached(runTimer(m_run, delay, periodic, std::move(callback)));
}
