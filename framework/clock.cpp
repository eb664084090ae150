#include "framework/clock.h"

#include <QDateTime>
#include <QTimer>

#include <coroutine>

namespace {

// Resumes the sleeper at the timer's timeout or at the cancel, whichever comes first.
struct TimeoutOrCancel {
    QTimer *timer;
    SleepCancel *cancel;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> sleeper)
    {
        QObject::connect(timer, &QTimer::timeout, timer, [cancel = cancel, sleeper] {
            cancel->setWake({});
            sleeper.resume();
        });
        cancel->setWake([timer = timer, sleeper] {
            timer->stop();
            sleeper.resume();
        });
    }
    void await_resume() const noexcept {}
};

std::shared_ptr<Clock> &slot()
{
    static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}
} // namespace

QCoro::Task<> Clock::sleep(std::chrono::milliseconds duration)
{
    SleepCancel never;
    co_await sleep(duration, never);
}

Clock &Clock::current()
{
    return *slot();
}

std::shared_ptr<Clock> Clock::install(std::shared_ptr<Clock> clock)
{
    auto previous = slot();
    slot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
    return previous;
}

qint64 SystemClock::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 SystemClock::nowMicros() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

QCoro::Task<> SystemClock::sleep(std::chrono::milliseconds duration, SleepCancel &cancel)
{
    if (duration.count() <= 0 || cancel.isCancelled())
        co_return;
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await TimeoutOrCancel{&timer, &cancel};
}
