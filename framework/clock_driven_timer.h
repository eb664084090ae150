#pragma once

#include <chrono>
#include <functional>
#include <memory>

// A one-shot or periodic timer that waits through Clock::current(), so tests
// drive it with a FakeClock. Cancelling (or destroying the timer) guarantees
// the callback does not run again; the callback may cancel or restart its own
// timer. A cancelled timer's wait ends inside cancel(), so nothing of it is
// left waiting out the delay.
class ClockDrivenTimer {
public:
    ClockDrivenTimer() = default;
    ClockDrivenTimer(const ClockDrivenTimer &) = delete;
    ClockDrivenTimer &operator=(const ClockDrivenTimer &) = delete;
    ~ClockDrivenTimer() { cancel(); }

    void startSingleShot(std::chrono::milliseconds delay, std::function<void()> callback);
    void startPeriodic(std::chrono::milliseconds interval, std::function<void()> callback);
    void cancel();
    bool isActive() const;

    struct Run; // one start's state, shared with its waiting coroutine

private:
    void start(std::chrono::milliseconds delay, bool periodic, std::function<void()> callback);

    std::shared_ptr<Run> m_run;
};
