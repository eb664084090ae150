#pragma once

#include "chart/src/core/chart_refresh_scheduler.h"

#include <functional>
#include <utility>

// Manual time and one pending callback, for the chart's gesture timers.
class ManualClock final : public ChartRefreshScheduler {
public:
    qint64 now = 1'000'000;
    std::function<void()> pending;
    qint64 due = 0;

    qint64 nowMicros() const override { return now; }
    void schedule(qint64 delayMicros, std::function<void()> callback) override
    {
        due = now + delayMicros;
        pending = std::move(callback);
    }
    void cancel() override { pending = {}; }
    void advance(qint64 micros)
    {
        now += micros;
        if (pending && due <= now)
            std::exchange(pending, {})();
    }
};
