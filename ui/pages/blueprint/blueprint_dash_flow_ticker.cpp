#include "ui/pages/blueprint/blueprint_dash_flow_ticker.h"

#include "framework/clock.h"

BlueprintDashFlowTicker &BlueprintDashFlowTicker::instance()
{
    static BlueprintDashFlowTicker ticker;
    return ticker;
}

int BlueprintDashFlowTicker::intervalFor(int animatedLineCount)
{
    if (animatedLineCount < 24)
        return 33;
    if (animatedLineCount < 60)
        return 40;
    if (animatedLineCount < 120)
        return 50;
    return 66;
}

double BlueprintDashFlowTicker::elapsedSeconds() const
{
    qint64 micros = m_accumulatedMicros;
    if (m_runningSinceMicros >= 0)
        micros += Clock::current().nowMicros() - m_runningSinceMicros;
    return micros / 1'000'000.0;
}

void BlueprintDashFlowTicker::startTimer()
{
    ++m_timerStarts;
    m_timer.startPeriodic(std::chrono::milliseconds(m_intervalMs), [this] { m_ticks.publish(++m_tickCount); });
}

void BlueprintDashFlowTicker::setActive(bool active, int animatedLineCount)
{
    const int interval = intervalFor(animatedLineCount);
    const bool changed = interval != m_intervalMs;
    m_intervalMs = interval;
    if (active == m_active && !changed)
        return;
    m_active = active;
    if (active) {
        if (m_runningSinceMicros < 0)
            m_runningSinceMicros = Clock::current().nowMicros();
        if (changed)
            m_timer.cancel();
        if (!m_timer.isActive())
            startTimer();
        return;
    }
    m_timer.cancel();
    if (m_runningSinceMicros >= 0) {
        m_accumulatedMicros += Clock::current().nowMicros() - m_runningSinceMicros;
        m_runningSinceMicros = -1;
    }
}
