#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

class QTimer;

// Wall-clock time and a single pending callback for the chart controller's
// repaint throttle; tests substitute a manual one.
class ChartRefreshScheduler {
public:
    virtual ~ChartRefreshScheduler() = default;

    // Microseconds since the Unix epoch.
    virtual qint64 nowMicros() const = 0;
    // Runs callback once after delayMicros; replaces a pending callback.
    virtual void schedule(qint64 delayMicros, std::function<void()> callback) = 0;
    virtual void cancel() = 0;
};

// The real clock and a precise single-shot Qt timer on the current thread.
class QtChartRefreshScheduler final : public ChartRefreshScheduler {
public:
    QtChartRefreshScheduler();
    ~QtChartRefreshScheduler() override;

    qint64 nowMicros() const override;
    void schedule(qint64 delayMicros, std::function<void()> callback) override;
    void cancel() override;

private:
    std::unique_ptr<QTimer> m_timer;
    std::function<void()> m_callback;
};
