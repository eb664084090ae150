#pragma once

#include "framework/clock_driven_timer.h"

#include <QString>

#include <chrono>
#include <functional>

// A chart that got no candles says why and loads again by itself: after
// 5 s, the pause doubling with each failure in a row, at most 80 s. Home
// tiles and chart windows keep one each; a load that brings candles resets it.
class ChartHistoryRetry {
public:
    static constexpr std::chrono::milliseconds kFirstPause{5000};
    static constexpr std::chrono::milliseconds kPauseCap{80000};

    // The pause before the next load after `failures` failed ones in a row.
    static std::chrono::milliseconds pauseAfter(int failures);
    // What the empty chart reads while it retries: nothing came (`failure`
    // empty) or the exchange could not be reached, in the trader's language.
    static QString retryingText(const QString &platform, QString failure);

    // Counts one more failure and runs `reload` after the pause.
    void schedule(std::function<void()> reload);
    void reset();
    int failures() const { return m_failures; }
    bool isPending() const { return m_timer.isActive(); }

private:
    ClockDrivenTimer m_timer;
    int m_failures = 0;
};
