#pragma once

#include "framework/sleep_cancel.h"

#include <QCoroTask>

#include <chrono>
#include <memory>

// The source of "now" and of waits. Production code reads time and sleeps only
// through Clock::current(), so tests can swap in a clock that they advance.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowMs() const = 0;
    virtual qint64 nowMicros() const = 0;
    QCoro::Task<> sleep(std::chrono::milliseconds duration);
    // Ends after the duration, or as soon as the cancel is triggered.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration, SleepCancel &cancel) = 0;

    static Clock &current();
    // Replaces the process clock; returns the previous one. Passing nullptr
    // restores the system clock.
    static std::shared_ptr<Clock> install(std::shared_ptr<Clock> clock);
};

class SystemClock final : public Clock {
public:
    using Clock::sleep;
    qint64 nowMs() const override;
    qint64 nowMicros() const override;
    QCoro::Task<> sleep(std::chrono::milliseconds duration, SleepCancel &cancel) override;
};
