#include "core/net/frame_pacer.h"

#include "framework/clock.h"

#include <algorithm>

FramePacer::FramePacer(int frames, std::chrono::milliseconds window)
    : m_frames(std::max(1, frames)), m_windowMs(std::max<qint64>(0, window.count()))
{
}

std::chrono::milliseconds FramePacer::reserve()
{
    const qint64 now = Clock::current().nowMs();
    qint64 at = now;
    // The frame `m_frames` turns back must have left the window first.
    if (std::ssize(m_turns) >= m_frames)
        at = std::max(now, m_turns[m_turns.size() - static_cast<size_t>(m_frames)] + m_windowMs);
    m_turns.push_back(at);
    while (std::ssize(m_turns) > m_frames)
        m_turns.pop_front();
    return std::chrono::milliseconds(at - now);
}

QCoro::Task<> FramePacer::turn()
{
    const std::chrono::milliseconds wait = reserve();
    if (wait.count() > 0)
        co_await OwnedSleeps::sleep(m_sleeps, wait);
}
