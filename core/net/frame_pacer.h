#pragma once

#include "framework/owned_sleeps.h"

#include <QCoroTask>
#include <QtGlobal>

#include <chrono>
#include <deque>
#include <memory>

// Keeps the frames a client sends on one socket under the exchange's message
// rate: at most `frames` in any `window`. Frames within the budget go at
// once; a later one waits on the process clock for its turn. Turns are given
// in the order they are asked for, and a frame is only ever delayed, never
// dropped. A wait still running when the pacer goes ends at once: the caller
// then finds its owner gone. UI thread only.
class FramePacer {
public:
    FramePacer(int frames, std::chrono::milliseconds window);

    // Waits until one more frame may go and counts it as sent.
    QCoro::Task<> turn();
    // Counts one more frame and says how long it must wait for its turn.
    std::chrono::milliseconds reserve();
    // When the last turn given so far comes (epoch ms; 0 before the first).
    qint64 lastTurnAtMs() const { return m_turns.empty() ? 0 : m_turns.back(); }

private:
    int m_frames;
    qint64 m_windowMs;
    std::deque<qint64> m_turns; // the last `m_frames` turns, oldest first
    std::shared_ptr<OwnedSleeps> m_sleeps = std::make_shared<OwnedSleeps>();
};
