#pragma once

#include "framework/clock_driven_timer.h"
#include "framework/reactive.h"

// Animates the dashes of flowing connection lines: one process-wide ticker
// that notifies while any flowing line is shown. It ticks more slowly as more
// lines animate, and its stopwatch is never reset, so the dash phase goes on
// where it stopped. Time comes from Clock::current().
class BlueprintDashFlowTicker {
public:
    static BlueprintDashFlowTicker &instance();

    // 33 ms below 24 animated lines, 40 below 60, 50 below 120, else 66.
    static int intervalFor(int animatedLineCount);

    void setActive(bool active, int animatedLineCount = 0);
    bool isActive() const { return m_active; }
    bool timerRunning() const { return m_timer.isActive(); }
    bool stopwatchRunning() const { return m_runningSinceMicros >= 0; }
    int intervalMs() const { return m_intervalMs; }
    // How many times the timer was (re)started; a steady ticker starts it once.
    int timerStarts() const { return m_timerStarts; }
    double elapsedSeconds() const;
    // Notified on every tick.
    const Broadcast<int> &ticks() const { return m_ticks; }

private:
    void startTimer();

    ClockDrivenTimer m_timer;
    Broadcast<int> m_ticks;
    bool m_active = false;
    int m_intervalMs = 33;
    int m_timerStarts = 0;
    int m_tickCount = 0;
    qint64 m_accumulatedMicros = 0;
    qint64 m_runningSinceMicros = -1;
};
